/*
 * Makes a uniquely named folder in the test's temporary directory, works on files inside it and
 * deletes the whole tree on destruction. Paths are held as UTF-8 and turned into UTF-16 just
 * before each Windows file call, while other systems get the bytes as they are. Names passed to
 * the methods are relative to the folder.
 */
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "framework/TextEncoding.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nexil {
namespace test {
namespace {

// Tells apart the folders of one process; atomic, so threads making folders at once draw different
// numbers.
std::atomic<int> g_serial{0};

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8)
{
    // wchar_t is 16 bits on Windows, so the units copy one to one and surrogate pairs survive.
    const std::u16string w = Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}
#endif

void RemoveTree(const std::string& path)
{
#if defined(_WIN32)
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((Wide(path) + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::u16string name16(name.begin(), name.end());
            const std::string child = path + "\\" + Utf16ToUtf8(name16);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(Wide(child).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(Wide(path).c_str());
#else
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat info;
            // A child that stat cannot read, such as a link to nothing, is unlinked like a file.
            if (stat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
#endif
}

} // namespace

char ScratchFolder::Separator()
{
#if defined(_WIN32)
    return '\\';
#else
    return '/';
#endif
}

ScratchFolder::ScratchFolder(const std::string& utf8Name)
{
    std::string base = ::testing::TempDir();
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
#if defined(_WIN32)
    const std::string unique = std::to_string(GetCurrentProcessId());
#else
    const std::string unique = std::to_string(getpid());
#endif
    // With the name "a" in process 120, the first folder ends in "a 120-0" and the next in "a
    // 120-1".
    m_path = base + Separator() + utf8Name + " " + unique + "-" + std::to_string(g_serial++);
    // Process numbers get reused, so a folder left by an earlier process may already have this
    // path.
    RemoveTree(m_path);
    MakeFolder("");
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(m_path);
}

void ScratchFolder::Write(const std::string& name, const std::string& bytes) const
{
#if defined(_WIN32)
    FILE* file = _wfopen(Wide(File(name)).c_str(), L"wb");
#else
    FILE* file = std::fopen(File(name).c_str(), "wb");
#endif
    // ASSERT_NE fails the test and returns, so fwrite is not reached with a null file; it compiles
    // only in a function returning void.
    ASSERT_NE(file, nullptr) << File(name);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

bool ScratchFolder::Exists(const std::string& name) const
{
#if defined(_WIN32)
    return GetFileAttributesW(Wide(File(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    return stat(File(name).c_str(), &info) == 0;
#endif
}

void ScratchFolder::MakeFolder(const std::string& name) const
{
    // The constructor passes "" for the folder itself; another name makes one level, whose parent
    // must exist.
    const std::string path = name.empty() ? m_path : File(name);
#if defined(_WIN32)
    CreateDirectoryW(Wide(path).c_str(), nullptr);
#else
    mkdir(path.c_str(), 0755);
#endif
}

void ScratchFolder::RemoveFolder(const std::string& name) const
{
    RemoveTree(File(name));
}

} // namespace test
} // namespace nexil
