// Text kept out of plain sight in the program's image: the bytes are mixed
// with a position-dependent key when the program is compiled and restored
// only when the text is needed.
#pragma once

#include <cstddef>
#include <string>

namespace nexil {

constexpr char ScrambleKey(size_t position)
{
    return static_cast<char>((0x5A + 0x1F * position) & 0xFF);
}

template <size_t N>
struct ScrambledText {
    char bytes[N];

    // The original text (without the terminator).
    std::string Reveal() const
    {
        std::string text(N - 1, '\0');
        for (size_t i = 0; i + 1 < N; ++i)
            text[i] = static_cast<char>(bytes[i] ^ ScrambleKey(i));
        return text;
    }
};

// Used on literals in constexpr variables, so only the mixed bytes are stored.
template <size_t N>
constexpr ScrambledText<N> Scramble(const char (&text)[N])
{
    ScrambledText<N> scrambled{};
    for (size_t i = 0; i < N; ++i)
        scrambled.bytes[i] = static_cast<char>(text[i] ^ ScrambleKey(i));
    return scrambled;
}

} // namespace nexil
