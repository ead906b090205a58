// The system code page on Windows: the process's ANSI code page.
#include <windows.h>

#include "framework/TextEncoding.h"

namespace nexil {

// Converts in two passes: a call without a buffer returns the units needed, then a second fills a
// string of that size. The length is explicit, so embedded nulls are converted and no terminator
// is added. Lengths that do not fit the API's int give an empty string.
std::u16string AnsiToUtf16(const char* text, size_t length)
{
    std::u16string out;
    if (!text || length == 0 || length > 0x7FFFFFFF)
        return out;
    const int bytes = static_cast<int>(length);
    const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, bytes, nullptr, 0);
    if (units <= 0)
        return out;
    out.resize(static_cast<size_t>(units));
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, bytes, reinterpret_cast<wchar_t*>(&out[0]), units);
    return out;
}

// Uses the same two passes. A character the code page lacks is replaced by a similar or default
// one, and the caller is not told.
std::string Utf16ToAnsi(const std::u16string& text)
{
    std::string out;
    if (text.empty() || text.size() > 0x7FFFFFFF)
        return out;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return out;
    out.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide, units, &out[0], bytes, nullptr, nullptr);
    return out;
}

} // namespace nexil
