#pragma once
// The announcement document and the pure steps that turn TXT records into
// it: joining the records, Base64 and the JSON reading. No platform calls, so
// it builds and is fuzzed natively; the worker supplies the DNS lookup.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Serialization.h"

namespace announce {

// The feed comes from the network: everything it can make us hold is bounded.
struct FeedLimits {
    // Records donateConfig_1 .. _N; a feed with more is refused whole.
    static constexpr int kMaxRecords = 64;
    // Joined record text (Base64), 6 KiB of document; below what the record
    // limit allows (64 strings of up to 255 bytes), so either can be met.
    static constexpr size_t kMaxTextBytes = 8 * 1024;
    // Image download; the transfer is stopped beyond it.
    static constexpr size_t kMaxImageBytes = 4 * 1024 * 1024;
};

struct DonateConfig {
    struct Friend {
        std::string name;
        std::string url;

        template <class Archive>
        void Serialize(Archive& ar)
        {
            ar("name", name);
            ar("url", url);
        }
    };

    std::string donateImage;
    std::vector<Friend> friends;
    std::string announcement;

    template <class Archive>
    void Serialize(Archive& ar)
    {
        ar("donateImage", donateImage);
        ar("friends", friends);
        ar("announcement", announcement);
    }

    void Clear()
    {
        donateImage.clear();
        friends.clear();
        announcement.clear();
    }
};

// "label_n.domain", the name of the n-th record.
std::string RecordName(const std::string& label, int index, const std::string& domain);

// Names under the reserved top-level domain "invalid" never resolve; they are
// answered here and never leave the machine.
bool IsNeverResolving(const std::string& domain);

// What one TXT query gave: nothing (name missing, or the query failed) or the
// strings of its first record.
struct TxtAnswer {
    bool found = false;
    std::vector<std::string> strings;
};
typedef std::function<TxtAnswer(const std::string& name)> TxtLookup;

// Queries label_1, label_2, ... until one is missing and appends each
// record's single string to `text`, then one zero byte. Fails when the first
// record is missing, a record carries other than one string, or the feed
// passes the record or byte limit; `text` is then emptied.
bool FetchRecordText(const TxtLookup& lookup, const std::string& label, const std::string& domain,
                     std::vector<uint8_t>& text);

// Standard Base64, decoded up to the first '=' or byte outside the alphabet;
// a final group of 2 or 3 characters gives 1 or 2 bytes (1 character: none).
std::string DecodeBase64(const uint8_t* data, size_t size);

// Reads `json` into `config`, forgivingly (missing or mistyped keys stay
// empty, invalid UTF-8 is replaced). True when a root object was read.
bool ReadDonateConfig(const std::string& json, DonateConfig& config);

// Decode and read in one: the worker's parse step.
bool ParseFeedText(const std::vector<uint8_t>& text, DonateConfig& config);

// Where the feed comes from: the domain that carries its records and their
// label. A build names its own (FeedSettings); a game folder may name another
// in "nexil_assets\\feed.json", {"domain": "...", "label": "..."}.
struct FeedSource {
    std::string domain;
    std::string label;
};

// Takes from `json` each key whose value is a usable name: a domain of DNS
// labels (letters, digits, inner hyphens; 1-63 bytes each, 253 in all, one
// final dot allowed), a label of letters, digits, '_' and '-' (1-63 bytes).
// Other keys and values leave `source` as it was. True when a root object
// was read.
bool ReadFeedSource(const std::string& json, FeedSource& source);

// The same from a file; a missing file, or one over 64 KiB, leaves `source`
// as it was and gives false.
bool LoadFeedSource(const std::string& path, FeedSource& source);

// Bytes received from a download, refusing a block that would pass `limit`.
class BoundedBuffer {
public:
    explicit BoundedBuffer(std::vector<uint8_t>& bytes, size_t limit) : bytes_(bytes), limit_(limit) {}

    bool Append(const void* data, size_t size);
    bool Overflowed() const { return overflowed_; }

private:
    std::vector<uint8_t>& bytes_;
    size_t limit_;
    bool overflowed_ = false;
};

} // namespace announce
