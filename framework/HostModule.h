#pragma once
// What the context learns about the host executable: its full file name and
// its section table. Read from the running process on Windows, supplied by
// tests elsewhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nexil {

struct HostSection {
    std::string name;        // at most 8 bytes, cut at the first zero
    void* address = nullptr; // module base + virtual address
    uint32_t size = 0;       // raw data size
};

struct HostModule {
    std::u16string executablePath;
    std::vector<HostSection> sections;
};

// Reads the section headers of a mapped PE image at `base` (as many as its
// file header declares, after the optional header). Returns false, with
// `sections` empty, when the headers are not those of a PE image.
bool ReadSectionTable(const void* base, std::vector<HostSection>& sections);

// The directory part of a Windows file name: everything before the last
// backslash (empty when there is none).
std::u16string DirectoryOf(const std::u16string& fileName);

#if defined(_WIN32)
// The running process's executable.
HostModule ReadRunningHostModule();
#endif

} // namespace nexil
