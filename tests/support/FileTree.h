/*
 * Walks a folder depth first with the ANSI Win32 file calls: copying makes the target folder
 * before its contents, removal empties a folder before deleting it.
 */
#pragma once
// Copying and removing a folder with everything under it, for test folders.

#include <windows.h>

#include <string>

namespace nexil {
namespace test {

// Copies the files and folders under `from` into `to`, which it creates.
inline bool CopyTree(const std::string& from, const std::string& to)
{
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        const std::string name = found.cFileName;
        // These entries name the folder itself and its parent; following them would recurse
        // without end.
        if (name == "." || name == "..")
            continue;
        // The copy stands before `&& ok`, so one failure makes the result false but the remaining
        // entries are still copied.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from + "\\" + name, to + "\\" + name) && ok;
        else
            ok = CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return ok;
}

// Reports nothing: on a missing folder the calls just fail, so it can also run before the folder
// was ever made.
inline void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + "\\" + name);
            else
                DeleteFileA((folder + "\\" + name).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

} // namespace test
} // namespace nexil
