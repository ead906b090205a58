/*
 * Turns numbered TXT records into a DonateConfig, and reads from JSON which domain and label to
 * ask. FetchRecordText joins the records through a lookup the caller supplies, then ParseFeedText
 * decodes the joined Base64 and reads the JSON inside. Failures, exceptions from the JSON code
 * included, come back as false. BoundedBuffer applies the same kind of size limit to downloaded
 * bytes.
 */
#include "announce/FeedDocument.h"

#include <cctype>

#include "framework/FileIO.h"

namespace announce {

std::string RecordName(const std::string& label, int index, const std::string& domain)
{
    return label + "_" + std::to_string(index) + "." + domain;
}

bool IsNeverResolving(const std::string& domain)
{
    std::string name;
    // tolower is undefined for negative values, hence the detour through unsigned char.
    for (char c : domain)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A trailing dot only marks a name as absolute, so "feed.invalid." has to match as well.
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    const std::string tld = "invalid";
    if (name == tld)
        return true;
    // The dot makes it a whole label: "feed.invalid" has one at index 4 and matches, while
    // "notinvalid" has 't' at index 2 and does not.
    return name.size() > tld.size() && name.compare(name.size() - tld.size(), tld.size(), tld) == 0 &&
           name[name.size() - tld.size() - 1] == '.';
}

bool FetchRecordText(const TxtLookup& lookup, const std::string& label, const std::string& domain,
                     std::vector<uint8_t>& text)
{
    text.clear();
    // Runs one past the limit, because only a missing record shows the end: a feed of 64 passes
    // when number 65 is not found and is refused when it is.
    for (int index = 1; index <= FeedLimits::kMaxRecords + 1; ++index) {
        const TxtAnswer answer = lookup(RecordName(label, index, domain));
        if (!answer.found) {
            if (index == 1)
                return false;
            // Zero is outside the Base64 alphabet, so decoding stops here. It comes on top of
            // kMaxTextBytes, making 8193 bytes at most.
            text.push_back(0);
            return true;
        }
        // With 8000 bytes joined, a string of 192 still fits the 8192 limit and one of 193 refuses
        // the feed.
        if (index > FeedLimits::kMaxRecords || answer.strings.size() != 1 ||
            text.size() + answer.strings[0].size() > FeedLimits::kMaxTextBytes)
            break;
        text.insert(text.end(), answer.strings[0].begin(), answer.strings[0].end());
    }
    text.clear();
    return false;
}

namespace {

int Base64Value(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string DecodeBase64(const uint8_t* data, size_t size)
{
    std::string out;
    // Three bytes for each full group and up to two for the last: 7 characters reserve 5.
    out.reserve(size / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < size; ++i) {
        const int value = Base64Value(data[i]);
        if (value < 0)
            break;
        // Holds at most four 6-bit values, 24 bits. Groups may straddle two records, since the
        // text was joined beforehand.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // The unused low bits are shifted out. "TQ" gives 19 and 16, so 1232, and 1232 >> 4 is 77,
    // 'M'. "TWE" gives 79236, whose shifts by 10 and 2 yield 'M' and 'a'.
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

bool ReadDonateConfig(const std::string& json, DonateConfig& config)
{
    try {
        nexil::Json root;
        if (!nexil::ParseJsonLenient(json, root) || !root.is_object())
            return false;
        nexil::JsonInputArchive ar(root);
        // An exception in here gives false without restoring `config`, so use it only after true.
        config.Serialize(ar);
        return true;
    } catch (...) {
        return false;
    }
}

bool ParseFeedText(const std::vector<uint8_t>& text, DonateConfig& config)
{
    return ReadDonateConfig(DecodeBase64(text.data(), text.size()), config);
}

namespace {

bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostLabel(const std::string& label)
{
    // The test for empty comes first, because front() and back() need at least one character.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (char c : label)
        if (!IsAsciiAlnum(c) && c != '-')
            return false;
    return true;
}

bool IsDomainName(std::string name)
{
    // Removes only one dot, so "a.." keeps an empty last label and is refused.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty() || name.size() > 253)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        if (!IsHostLabel(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

bool IsRecordLabel(const std::string& label)
{
    if (label.empty() || label.size() > 63)
        return false;
    for (char c : label)
        if (!IsAsciiAlnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

} // namespace

bool ReadFeedSource(const std::string& json, FeedSource& source)
{
    try {
        nexil::Json root;
        if (!nexil::ParseJsonLenient(json, root) || !root.is_object())
            return false;
        const auto domain = root.find("domain");
        // Each key is judged alone: a bad domain does not keep a good label from being taken.
        if (domain != root.end() && domain->is_string() && IsDomainName(domain->get<std::string>()))
            source.domain = domain->get<std::string>();
        const auto label = root.find("label");
        if (label != root.end() && label->is_string() && IsRecordLabel(label->get<std::string>()))
            source.label = label->get<std::string>();
        return true;
    } catch (...) {
        return false;
    }
}

bool LoadFeedSource(const std::string& path, FeedSource& source)
{
    const size_t kMaxBytes = 64 * 1024;
    std::string text;
    try {
        if (!nexil::ReadFileBytes(path, text) || text.size() > kMaxBytes)
            return false;
    } catch (...) {
        return false;
    }
    return ReadFeedSource(text, source);
}

bool BoundedBuffer::Append(const void* data, size_t size)
{
    // Compares with the room left, since adding the sizes could wrap; the middle test keeps the
    // subtraction from going below zero. The flag is sticky: after one refusal a smaller block is
    // refused too, so the data never has a gap.
    if (overflowed_ || bytes_.size() > limit_ || size > limit_ - bytes_.size()) {
        overflowed_ = true;
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return true;
}

} // namespace announce
