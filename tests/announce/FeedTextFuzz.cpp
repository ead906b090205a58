// Fuzzes the feed's parse path: the input is split into TXT records at each
// '|' (a '#' inside a record starts a second string), joined, decoded and
// read. Beyond not crashing: a failed join leaves no text, a joined text stays
// within the byte limit, and whatever was read is valid UTF-8 that reads the
// same when written out and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "announce/FeedDocument.h"

namespace {

bool ValidUtf8(const std::string& s)
{
    try {
        (void)nexil::Json(s).dump();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '|')
            records.push_back(std::vector<std::string>(1));
        else if (c == '#')
            records.back().push_back(std::string());
        else
            records.back().back() += c;
    }
    auto lookup = [&records](const std::string& name) {
        announce::TxtAnswer answer;
        const std::string prefix = "l_";
        const size_t dot = name.find('.');
        const int index = std::atoi(name.substr(prefix.size(), dot - prefix.size()).c_str());
        if (index >= 1 && size_t(index) <= records.size()) {
            answer.found = true;
            answer.strings = records[index - 1];
        }
        return answer;
    };
    std::vector<uint8_t> text;
    if (!announce::FetchRecordText(lookup, "l", "d", text)) {
        if (!text.empty())
            std::abort();
        return 0;
    }
    if (text.size() > announce::FeedLimits::kMaxTextBytes + 1 || text.back() != 0)
        std::abort();
    announce::DonateConfig config;
    if (!announce::ParseFeedText(text, config))
        return 0;
    if (!ValidUtf8(config.announcement) || !ValidUtf8(config.donateImage))
        std::abort();
    for (const announce::DonateConfig::Friend& f : config.friends) {
        if (!ValidUtf8(f.name) || !ValidUtf8(f.url))
            std::abort();
    }
    nexil::JsonOutputArchive out;
    config.Serialize(out);
    announce::DonateConfig again;
    if (!announce::ReadDonateConfig(out.Root().dump(), again))
        std::abort();
    nexil::JsonOutputArchive out2;
    again.Serialize(out2);
    if (out2.Root() != out.Root())
        std::abort();
    return 0;
}
