#pragma once
// Conversions between the text forms that cross the framework: UTF-8 (how
// values hold text), UTF-16 (wide Windows text) and the system code page.
// Invalid input never fails: each ill-formed sequence becomes U+FFFD.

#include <cstddef>
#include <string>

namespace nexil {

std::u16string Utf8ToUtf16(const char* text, size_t length);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const char16_t* text, size_t length);
std::string Utf16ToUtf8(const std::u16string& text);

// Replaces every ill-formed UTF-8 sequence by U+FFFD; well-formed text is
// returned unchanged.
std::string SanitizeUtf8(const char* text, size_t length);
bool IsValidUtf8(const char* text, size_t length);

// Length of the longest prefix of `text` (at most `limit` bytes) that does
// not end inside a multi-byte character.
size_t Utf8PrefixLength(const std::string& text, size_t limit);

// The system's current code page: Windows' ANSI code page; elsewhere
// ISO 8859-1, where code points above U+00FF become '?'.
std::u16string AnsiToUtf16(const char* text, size_t length);
std::string Utf16ToAnsi(const std::u16string& text);

} // namespace nexil
