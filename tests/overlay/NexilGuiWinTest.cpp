// The settings window's platform side on the test bed: the font lists come
// from the system's TrueType families without "@" names, and the overlay's
// Chinese face is found and draws Chinese glyphs.
#include <windows.h>

#include <gtest/gtest.h>

#include <imgui.h>

#include <set>
#include <string>

#include "d3d9/OverlayLibrary.h"
#include "overlay/win/NexilGuiWin.h"

namespace {

// One entry as the system reports it. The same name may occur more than once.
struct Family {
    std::wstring name;
    bool trueType;
};

// `data` carries the pointer to the result vector through the system call. The type is a set of
// flags, so the TrueType bit is tested alone. Returning 1 continues the enumeration; zero would
// end it after the first font.
int CALLBACK Collect(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data)
{
    reinterpret_cast<std::vector<Family>*>(data)->push_back({font->lfFaceName, (type & TRUETYPE_FONTTYPE) != 0});
    return 1;
}

// The first call only measures. With a length of -1 the count includes the terminator, so "Arial"
// gives 6 and the string gets 5 characters; the second call's terminator falls on the string's
// own. An empty name (1) or a failed conversion (0) gives an empty string.
std::string Utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The default character set with an empty face name asks for every family. A family can be
// reported once per character set it supports, so the list may hold duplicates.
std::vector<Family> AllFamilies()
{
    std::vector<Family> families;
    HDC dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    LOGFONTW query = {};
    query.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &query, &Collect, reinterpret_cast<LPARAM>(&families), 0);
    DeleteDC(dc);
    return families;
}

TEST(TrueTypeFaces, EveryTrueTypeFamilyButTheVerticalOnes)
{
    const std::set<std::string> listed = EnumerateTrueTypeFaces();
    ASSERT_FALSE(listed.empty());
    size_t vertical = 0, trueType = 0;
    for (const Family& family : AllFamilies()) {
        const std::string name = Utf8(family.name);
        // The rule is written out again here, over a separate enumeration, so the product's list
        // is not checked against itself.
        const bool expected = family.trueType && !name.empty() && name[0] != '@';
        EXPECT_EQ(listed.count(name) != 0, expected) << name << (family.trueType ? " (TrueType)" : "");
        // Counts entries and not distinct names, so the totals are only compared with zero.
        vertical += !name.empty() && name[0] == '@';
        trueType += expected;
    }
    EXPECT_EQ(listed.size(), std::set<std::string>(listed.begin(), listed.end()).size());
    EXPECT_GT(trueType, 0u);
    // The bed's Chinese face comes with vertical variants: the rule is met.
    EXPECT_GT(vertical, 0u) << "no \"@\" family on the test bed to leave out";
}

TEST(ChineseFace, TheOverlayFindsAFaceThatDrawsChinese)
{
    std::string path = overlay_library::FindFontFile("Microsoft YaHei");
    if (path.empty())
        path = overlay_library::FindFontFile("SimSun");
    ASSERT_FALSE(path.empty()) << "neither face is in the registry's font list";
    // A font list entry alone does not prove that the file is there.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without this range the atlas would hold only the default Latin glyphs, and every lookup
    // below would fail.
    ImFont* font = io.Fonts->AddFontFromFileTTF(path.c_str(), 16.0f, nullptr, io.Fonts->GetGlyphRangesChineseFull());
    ASSERT_NE(font, nullptr) << path;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels builds the atlas. Glyphs can be looked up only after that; the pixels
    // themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_TRUE(io.Fonts->IsBuilt());
    // Characters of the window's title, menu and pages.
    for (ImWchar c : {0x56FE, 0x50CF, 0x589E, 0x5F3A, 0x4FDD, 0x5B58, 0x8BBE, 0x7F6E, 0x8FDE, 0x62DB}) {
        // The plain lookup would return the fallback glyph for a missing character and hide the
        // gap.
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << std::hex << c;
        EXPECT_TRUE(glyph->Visible) << std::hex << c;
    }
    ImGui::DestroyContext();
}

} // namespace
