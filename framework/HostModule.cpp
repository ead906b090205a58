/*
 * Walks the headers of a PE image in memory to list its sections, and cuts directories out of
 * Windows paths. Numbers are put together byte by byte, so alignment and the machine's byte order
 * do not matter.
 */
#include "framework/HostModule.h"

#include <cstring>

namespace nexil {
namespace {

uint16_t Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p)
{
    // Each byte is widened to unsigned first: a top byte of 0x80 or more shifted by 24 would not
    // fit an int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}

// Offsets of the image headers.
const size_t kDosNewHeaderOffset = 0x3C; // e_lfanew
const size_t kFileHeaderSize = 20;       // after the 4-byte signature
const size_t kSectionHeaderSize = 40;

} // namespace

bool ReadSectionTable(const void* base, std::vector<HostSection>& sections)
{
    sections.clear();
    if (!base)
        return false;
    const unsigned char* image = static_cast<const unsigned char*>(base);
    if (image[0] != 'M' || image[1] != 'Z')
        return false;
    const uint32_t peOffset = Read32(image + kDosNewHeaderOffset);
    if (peOffset == 0 || peOffset > 0x10000000)
        return false;
    const unsigned char* pe = image + peOffset;
    if (std::memcmp(pe, "PE\0\0", 4) != 0)
        return false;
    const unsigned char* fileHeader = pe + 4;
    const uint16_t sectionCount = Read16(fileHeader + 2);
    const uint16_t optionalHeaderSize = Read16(fileHeader + 16);
    // The optional header's size varies between images, so it is read, not assumed: with 240 bytes
    // the table starts 4 + 20 + 240 = 264 bytes after the signature's start.
    const unsigned char* table = fileHeader + kFileHeaderSize + optionalHeaderSize;
    sections.reserve(sectionCount);
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const unsigned char* header = table + i * kSectionHeaderSize;
        HostSection section;
        const char* name = reinterpret_cast<const char*>(header);
        // An 8-byte name fills its field with no terminating zero, hence the bounded length.
        section.name.assign(name, strnlen(name, 8));
        section.address = const_cast<unsigned char*>(image) + Read32(header + 12); // VirtualAddress
        section.size = Read32(header + 16);                                        // SizeOfRawData
        sections.push_back(section);
    }
    return true;
}

std::u16string DirectoryOf(const std::u16string& fileName)
{
    const size_t slash = fileName.rfind(u'\\');
    // The backslash itself is dropped: "C:\Games\a.exe" gives "C:\Games".
    return slash == std::u16string::npos ? std::u16string() : fileName.substr(0, slash);
}

} // namespace nexil
