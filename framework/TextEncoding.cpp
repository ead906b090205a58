/*
 * Converts text between UTF-8 and UTF-16, and checks, repairs and trims UTF-8. Each conversion
 * loop decodes one code point and appends it in the target form. The converters from UTF-8, the
 * check and the repair share one decoder, so they agree on what is well formed. Ill-formed input
 * becomes U+FFFD and the loop goes on. Nothing is kept between calls.
 */
#include "framework/TextEncoding.h"

#include <cstdint>
#include <cstring>

namespace nexil {
namespace {

const char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i] following the Unicode definition of
// well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
// An ill-formed sequence consumes its maximal valid prefix, at least one byte.
char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t& i)
{
    // The caller must make sure that i < length; on return i stands after the bytes consumed. E2
    // 82 AC starts with cp = 2, which becomes 0x82 and then 0x20AC.
    const unsigned char lead = text[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int trailing = 0;
    char32_t cp = 0;
    // Bounds for the second byte only. E0 needs at least A0 and F0 at least 90, or the form would
    // be overlong; ED stops at 9F, before the surrogates, and F4 at 8F, so nothing passes
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        ++i;
        return kReplacement;
    }
    ++i;
    for (int k = 0; k < trailing; ++k) {
        // The offending byte is left for the next call: E2 41 gives U+FFFD and then the letter A.
        if (i >= length || text[i] < low || text[i] > high)
            return kReplacement;
        cp = (cp << 6) | (text[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
        ++i;
    }
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
        // DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

} // namespace

std::u16string Utf8ToUtf16(const char* text, size_t length)
{
    std::u16string out;
    if (!text)
        return out;
    // Enough for the whole result: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(length);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
        AppendUtf16(out, DecodeUtf8(bytes, length, i));
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    return Utf8ToUtf16(text.data(), text.size());
}

std::string Utf16ToUtf8(const char16_t* text, size_t length)
{
    std::string out;
    if (!text)
        return out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = kReplacement; // lone surrogate
        }
        AppendUtf8(out, unit);
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    return Utf16ToUtf8(text.data(), text.size());
}

bool IsValidUtf8(const char* text, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        // The lead byte is tested along with the length because a cut-off sequence such as F0 9F
        // 98 also consumes three bytes.
        const size_t start = i;
        const char32_t cp = DecodeUtf8(bytes, length, i);
        // U+FFFD itself is three bytes long; a replacement from an ill-formed
        // sequence consumed something else.
        if (cp == kReplacement && !(i - start == 3 && bytes[start] == 0xEF))
            return false;
    }
    return true;
}

std::string SanitizeUtf8(const char* text, size_t length)
{
    if (IsValidUtf8(text, length))
        return std::string(text, length);
    std::string out;
    out.reserve(length + 8);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
        AppendUtf8(out, DecodeUtf8(bytes, length, i));
    return out;
}

size_t Utf8PrefixLength(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    // text[cut] is the first byte left out, and it exists because the size exceeds the limit. For
    // 61 E2 82 AC and a limit of 3, cut goes from 3 to 1, dropping the whole three-byte character.
    size_t cut = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace nexil
