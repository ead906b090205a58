// The module's build recognition over the stand-in game images as they lie
// on disk: each image's .text section, read from the file, selects its own
// build; the image with two routines selects the first in search order; the
// stand-in host, which holds none, selects nothing.
#include "game/VersionDetection.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string BinFolder()
{
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// The raw bytes of an image's .text section; empty when there is none.
std::vector<uint8_t> TextSection(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return {};
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image.data(), sizeof(dos));
    IMAGE_NT_HEADERS32 nt;
    if (static_cast<size_t>(dos.e_lfanew) + sizeof(nt) > image.size())
        return {};
    std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof(nt));
    const size_t first = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
        nt.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        if (first + (i + 1) * sizeof(s) > image.size())
            return {};
        std::memcpy(&s, image.data() + first + i * sizeof(s), sizeof(s));
        if (std::strncmp(reinterpret_cast<const char*>(s.Name), ".text", IMAGE_SIZEOF_SHORT_NAME) != 0)
            continue;
        const size_t size = s.SizeOfRawData < s.Misc.VirtualSize ? s.SizeOfRawData : s.Misc.VirtualSize;
        if (s.PointerToRawData + size > image.size())
            return {};
        return std::vector<uint8_t>(image.begin() + s.PointerToRawData, image.begin() + s.PointerToRawData + size);
    }
    return {};
}

struct ImageCase {
    const char* file;
    const char* patcher; // null: no known build
};

TEST(StandInGameDetection, EachImageSelectsItsBuild)
{
    const ImageCase cases[] = {
        {"standin_game_1081.exe", "CGamePatcher1081"},
        {"standin_game_1083.exe", "CGamePatcher1083"},
        {"standin_game_9081.exe", "CGamePatcher9081"},
        {"standin_game_10716.exe", "CGamePatcher10716"},
        {"standin_game_90716.exe", "CGamePatcher90716"},
        {"standin_game_two_routines.exe", "CGamePatcher90716"},
        {"standin_host.exe", nullptr},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> text = TextSection(BinFolder() + c.file);
        ASSERT_GT(text.size(), 30u);
        const KnownBuild* found = FindKnownBuild(text.data(), text.size());
        if (c.patcher) {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->name, c.patcher);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

} // namespace
