/*
 * Reads a file whole into a string, and writes a string out as a whole file, with UTF-8 paths
 * widened for the Win32 calls. A read gives everything up to the end of the file or, on failure,
 * an empty string. A write goes to a neighbouring file with .tmp added and is renamed over the
 * target only after the flush and close succeed, so a write that breaks off midway leaves the
 * target alone.
 */
#include <windows.h>

#include "framework/FileIO.h"
#include "framework/TextEncoding.h"

namespace nexil {
namespace {

std::wstring Wide(const std::string& utf8)
{
    const std::u16string wide = Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

} // namespace

bool ReadFileBytes(const std::string& utf8Path, std::string& bytes)
{
    bytes.clear();
    HANDLE file = CreateFileW(Wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        // Tested before appending, so a file of exactly kMaxReadSize bytes still passes.
        if (bytes.size() + read > kMaxReadSize) {
            ok = false;
            break;
        }
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    if (!ok)
        bytes.clear();
    return ok;
}

bool WriteFileReplacing(const std::string& utf8Path, const std::string& bytes)
{
    const std::wstring target = Wide(utf8Path);
    const std::wstring temporary = target + L".tmp";
    HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    // The call stands left of && so that it runs even after a failed write. The same holds for the
    // close below: the file was opened without sharing and could not be deleted while the handle
    // is open.
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    if (ok)
        ok = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

} // namespace nexil
