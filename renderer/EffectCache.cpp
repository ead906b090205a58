/*
 * Derives a SHA-256 key from an effect's source, includes, macros and flags, and packs or checks
 * the cache files named after it. EffectCacheKeyOf streams its inputs through one Sha256Stream,
 * while FollowIncludes walks the include tree with IncludedNames and the caller's reader.
 * EncodeCacheFile and DecodeCacheFile share one byte layout, so a change to one needs the same
 * change in the other. Nothing here touches the disk or keeps state between calls; file access is
 * the caller's.
 */
#include "renderer/EffectCache.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace effectcache {
namespace {

// SHA-256's round constants, in round order. A changed digit would alter the digests, and with
// them the cache file names.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Rotates right. n must lie between 1 and 31, since a shift by 32 is undefined; the callers use 2
// to 25.
uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Incremental SHA-256. Bytes gather in block_ and are compressed at 64, so used_ is below 64
// whenever Add returns. One object serves one message: Finish adds padding to the same state.
class Sha256Stream {
public:
    void Add(const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        total_ += size;
        while (size > 0) {
            // Take what still fits. 100 bytes into an empty block go in as 64, which are
            // compressed, and 36, which wait.
            const size_t take = std::min(size, sizeof block_ - used_);
            std::memcpy(block_ + used_, bytes, take);
            used_ += take;
            bytes += take;
            size -= take;
            if (used_ == sizeof block_) {
                Compress();
                used_ = 0;
            }
        }
    }

    // Eight bytes, low byte first, whatever the width of size_t, so 32-bit and 64-bit builds get
    // the same key.
    void AddWord(uint64_t value)
    {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        Add(bytes, sizeof bytes);
    }

    // A length before the bytes, so neighbouring fields cannot run together.
    void AddField(const std::string& text)
    {
        AddWord(text.size());
        Add(text.data(), text.size());
    }

    Digest Finish()
    {
        // Taken before the padding, because Add counts padding bytes in total_ too.
        const uint64_t bits = total_ * 8;
        const uint8_t one = 0x80, zero = 0;
        Add(&one, 1);
        // Zeros up to byte 56 leave room for the eight length bytes. A 3-byte message needs 52
        // zeros; a 60-byte one fills its block with 3, then needs 56 in a second block.
        while (used_ != 56)
            Add(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        // These eight bytes complete the block, so Add runs the last Compress before state_ is
        // read.
        Add(length, sizeof length);
        Digest out;
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b)
                out[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(state_[i] >> (24 - 8 * b));
        return out;
    }

private:
    void Compress()
    {
        uint32_t w[64];
        // Words are read high byte first: 61 62 63 80 becomes 0x61626380.
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
                static_cast<uint32_t>(block_[4 * i + 2]) << 8 | static_cast<uint32_t>(block_[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The rounds' result is added to the old state, modulo 2^32, which chains each block to
        // those before it.
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
        state_[5] += f;
        state_[6] += g;
        state_[7] += h;
    }

    uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t used_ = 0;
    uint64_t total_ = 0;
};

// Newline is left out because IncludedNames splits lines on it. Plain comparisons also accept
// bytes above 127, which isspace may not when char is signed.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Cache file: tag, key, binary size, binary digest, binary.
constexpr char kFileTag[8] = {'N', 'X', 'F', 'X', 'O', '1', 0, 0};
// 8 + 32 + 4 + 32 = 76 bytes; the binary starts at this offset.
constexpr size_t kHeaderSize = sizeof kFileTag + 32 + 4 + 32;

void FollowIncludes(const std::string& text, const IncludeReader& readInclude, std::set<std::string>* seen,
                    Sha256Stream* hash)
{
    for (const std::string& name : IncludedNames(text)) {
        // Marked as seen before the file is read, so files that include each other end the
        // recursion. Names are compared as written.
        if (!seen->insert(name).second)
            continue;
        std::string bytes;
        const bool present = readInclude && readInclude(name, &bytes);
        hash->AddField(name);
        // A missing file still leaves its name and a 0, so the key changes once the file appears.
        hash->AddWord(present ? 1 : 0);
        if (!present)
            continue;
        hash->AddField(bytes);
        FollowIncludes(bytes, readInclude, seen, hash);
    }
}

} // namespace

Digest Sha256(const void* data, size_t size)
{
    Sha256Stream stream;
    stream.Add(data, size);
    return stream.Finish();
}

// Two lowercase digits per byte, high half first: 0x3f gives "3f", and a digest gives 64
// characters.
std::string HexOf(const Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::vector<std::string> IncludedNames(const std::string& text)
{
    // Directive lines only: `#`, optional blanks, `include`, then "name" or
    // <name>. Conditional includes are counted whether or not they are taken,
    // which can only make the key change more often than needed.
    std::vector<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        size_t i = at;
        while (i < end && IsSpace(text[i]))
            ++i;
        if (i < end && text[i] == '#') {
            ++i;
            while (i < end && IsSpace(text[i]))
                ++i;
            // compare stops at the end of the text, so a `#` at the very end is harmless.
            if (text.compare(i, 7, "include") == 0) {
                i += 7;
                while (i < end && IsSpace(text[i]))
                    ++i;
                if (i < end && (text[i] == '"' || text[i] == '<')) {
                    const char close = text[i] == '"' ? '"' : '>';
                    const size_t closing = text.find(close, i + 1);
                    // The closing mark must be on the same line and the name not empty. In
                    // `#include "a.fxh"` the quotes are at 9 and 15, which gives the five
                    // characters from 10.
                    if (closing != std::string::npos && closing < end && closing > i + 1)
                        names.push_back(text.substr(i + 1, closing - i - 1));
                }
            }
        }
        at = end + 1;
    }
    return names;
}

Digest EffectCacheKeyOf(const std::string& source, const IncludeReader& readInclude,
                        const std::vector<EffectMacro>& macros, uint32_t flags)
{
    Sha256Stream hash;
    // A label for the key's make-up; changing it gives every compile a new key, so older cache
    // files are no longer found.
    hash.AddField("compiled effect, key 1");
    hash.AddField(source);
    std::set<std::string> seen;
    FollowIncludes(source, readInclude, &seen, &hash);
    // The count comes first, so the macro list has a definite end before the flags.
    hash.AddWord(macros.size());
    for (const EffectMacro& m : macros) {
        hash.AddField(m.name);
        hash.AddField(m.value);
    }
    hash.AddWord(flags);
    return hash.Finish();
}

std::string CacheFileName(const Digest& key)
{
    return HexOf(key) + ".fxo";
}

std::vector<uint8_t> EncodeCacheFile(const Digest& key, const uint8_t* binary, size_t size)
{
    std::vector<uint8_t> file(kFileTag, kFileTag + sizeof kFileTag);
    file.insert(file.end(), key.begin(), key.end());
    // The size as 32 bits, low byte first: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * i)));
    const Digest digest = Sha256(binary, size);
    file.insert(file.end(), digest.begin(), digest.end());
    file.insert(file.end(), binary, binary + size);
    return file;
}

// On success *binary points into `file`, so the caller must keep that buffer while using it. On
// false both outputs are untouched.
bool DecodeCacheFile(const uint8_t* file, size_t size, const Digest& key, const uint8_t** binary, size_t* binarySize)
{
    // The extra 4 bytes cover the effect tag read below, so a file under 80 bytes is refused.
    if (!file || size < kHeaderSize + 4 || std::memcmp(file, kFileTag, sizeof kFileTag) != 0)
        return false;
    const uint8_t* at = file + sizeof kFileTag;
    if (std::memcmp(at, key.data(), key.size()) != 0)
        return false;
    at += key.size();
    const uint32_t length = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
        static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    at += 4;
    // The size must match exactly: a 1076-byte file must state 1000. Both cut-off files and
    // trailing bytes fail here, before the payload is hashed.
    if (length != size - kHeaderSize)
        return false;
    const uint8_t* payload = file + kHeaderSize;
    const Digest digest = Sha256(payload, length);
    if (std::memcmp(at, digest.data(), digest.size()) != 0)
        return false;
    // Low byte first, so a payload starting 01 09 FF FE gives 0xFEFF0901.
    const uint32_t tag = static_cast<uint32_t>(payload[0]) | static_cast<uint32_t>(payload[1]) << 8 |
        static_cast<uint32_t>(payload[2]) << 16 | static_cast<uint32_t>(payload[3]) << 24;
    if (tag != kEffectBinaryTag)
        return false;
    *binary = payload;
    *binarySize = length;
    return true;
}

} // namespace effectcache
