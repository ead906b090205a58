/*
 * Moves whole files through the C library's buffered streams; a write fills a sibling ".tmp" file
 * and renames it over the target once complete.
 */
#include <cstdio>

#include "framework/FileIO.h"

namespace nexil {

bool ReadFileBytes(const std::string& utf8Path, std::string& bytes)
{
    bytes.clear();
    std::FILE* file = std::fopen(utf8Path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = true;
    char buffer[16384];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), file);
        if (n == 0)
            break;
        // Tested before appending, so `bytes` stays within the limit; a file of exactly that size
        // still passes.
        if (bytes.size() + n > kMaxReadSize) {
            ok = false;
            break;
        }
        bytes.append(buffer, n);
    }
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    if (!ok)
        bytes.clear();
    return ok;
}

bool WriteFileReplacing(const std::string& utf8Path, const std::string& bytes)
{
    const std::string temporary = utf8Path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    // The call stands before `&& ok`, so the file is closed even after a failed write, and an
    // error reported at closing still prevents the rename.
    ok = std::fclose(file) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), utf8Path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace nexil
