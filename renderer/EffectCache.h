// Compiled effects kept beside their sources, found by a key over everything
// that decides the compiler's output: the source bytes, the bytes of every
// file it includes, the macros in order and the compile flags. The loader
// and the effect packer both name cache files through EffectCacheKeyOf, so
// the build's files and the loader's look-ups cannot disagree.
//
// A cache file holds a header naming its key and the digest of the compiled
// binary that follows; a file whose header, size or digest does not fit is
// not handed to D3DX.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace effectcache {

using Digest = std::array<uint8_t, 32>;

// SHA-256 of a byte string.
Digest Sha256(const void* data, size_t size);
std::string HexOf(const Digest& digest);

// Reads an included file by the name the #include directive gives; false when
// it cannot be opened.
using IncludeReader = std::function<bool(const std::string& name, std::string* bytes)>;

// The names of the files `text` includes, in the order of the directives.
std::vector<std::string> IncludedNames(const std::string& text);

struct EffectMacro {
    std::string name;
    std::string value;
};

// Key of a compile. Includes are followed through the files they include
// (each name once); one that cannot be read counts as missing, which is part
// of the key too.
Digest EffectCacheKeyOf(const std::string& source, const IncludeReader& readInclude,
                        const std::vector<EffectMacro>& macros, uint32_t flags);

// Where the cache lies under the asset folder, and the file of a key in it.
constexpr const char* kCacheFolder = "shaders\\cache";
std::string CacheFileName(const Digest& key);

// The cache file for a compiled effect binary.
std::vector<uint8_t> EncodeCacheFile(const Digest& key, const uint8_t* binary, size_t size);

// The compiled binary inside a cache file, when the file is whole, was made
// for `key` and holds an effect binary; otherwise false.
bool DecodeCacheFile(const uint8_t* file, size_t size, const Digest& key, const uint8_t** binary, size_t* binarySize);

// First word of every compiled effect binary.
constexpr uint32_t kEffectBinaryTag = 0xFEFF0901;

} // namespace effectcache
