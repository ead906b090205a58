#pragma once
// Whole-file reading and writing by UTF-8 path. On Windows the paths go
// through the wide-character file functions, so any path works, whether or
// not the system code page can spell it.

#include <cstddef>
#include <string>

namespace nexil {

// Files larger than this are not settings files; reading them fails.
const size_t kMaxReadSize = 64u << 20;

bool ReadFileBytes(const std::string& utf8Path, std::string& bytes);

// Writes `bytes` to a temporary file beside `utf8Path` and then replaces the
// file in one step: a failure at any point leaves the old file as it was.
bool WriteFileReplacing(const std::string& utf8Path, const std::string& bytes);

} // namespace nexil
