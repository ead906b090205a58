/*
 * Pure calculations on names, sizes and rectangles; no function keeps state or depends on another
 * being called first.
 */
#include "video/VideoRules.h"

#include <cctype>
#include <cwchar>

namespace video {

bool IsMvVideoName(const wchar_t* name)
{
    if (!name)
        return false;
    // The length test below keeps name + length - 3 from pointing before the string; ".mv" alone
    // passes.
    const std::size_t length = std::wcslen(name);
    // The last occurrence ends the name exactly when the name ends with it.
    return length >= 3 && std::wcscmp(name + length - 3, L".mv") == 0;
}

std::uint32_t NextPowerOfTwo(std::uint32_t value)
{
    // Above 2^31 the shift would push the only bit out, leaving 0 and an endless loop. Otherwise
    // 640 gives 1024, and 1024 stays.
    if (value > 0x80000000u)
        return value;
    std::uint32_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

std::uint32_t PictureHeight(std::uint32_t requested)
{
    const std::int32_t signedHeight = static_cast<std::int32_t>(requested);
    // Unsigned subtraction avoids signed overflow: 0xFFFFFE20 (-480) gives 480.
    return signedHeight < 0 ? 0u - requested : requested;
}

bool KeepsOriginalAspect(const char* modeName)
{
    static const char kOriginal[] = "ratio_original";
    if (!modeName)
        return false;
    // sizeof counts the terminator, so longer names fail there, and shorter ones stop at their own
    // end.
    for (std::size_t i = 0; i < sizeof(kOriginal); ++i)
        if (std::tolower(static_cast<unsigned char>(modeName[i])) != kOriginal[i])
            return false;
    return true;
}

VideoRect VideoDestination(std::uint32_t width, std::uint32_t height, long aspectX, long aspectY, bool keepAspect)
{
    VideoRect r = {0, 0, width, height};
    // A top-down picture's size arrives with a negative height; its aspect
    // is that of the magnitudes.
    aspectX = aspectX < 0 ? -aspectX : aspectX;
    aspectY = aspectY < 0 ? -aspectY : aspectY;
    // Filling needs no arithmetic, which could only lose a pixel to rounding.
    if (!keepAspect || aspectX <= 0 || aspectY <= 0 || height == 0)
        return r;
    const float screen = static_cast<float>(width) / static_cast<float>(height);
    const float aspect = static_cast<float>(aspectX) / static_cast<float>(aspectY);
    // Wider than the screen means bars above and below: 2:1 on 1000x800 gives g = 500, top 150,
    // bottom 650.
    if (aspect > screen) {
        std::uint32_t g = static_cast<std::uint32_t>(static_cast<float>(width) / aspect);
        // Without this limit, a g rounded too high would wrap the unsigned subtraction.
        g = g > height ? height : g;
        r.top = (height - g) / 2;
        r.bottom = r.top + g;
    } else {
        // Bars at the sides: 1:1 on 1600x800 gives g = 800, left 400, right 1200.
        std::uint32_t g = static_cast<std::uint32_t>(aspect * static_cast<float>(height));
        g = g > width ? width : g;
        r.left = (width - g) / 2;
        r.right = r.left + g;
    }
    return r;
}

WindowPlace VideoWindowPlace(std::int32_t width, std::int32_t height)
{
    // Zero height gives ratio 0, avoiding the division; the place is then zero wide at x = width /
    // 2.
    const float ratio = height ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    const long wide = static_cast<long>(static_cast<float>(height) * ratio);
    return {(width - wide) / 2, 0, wide, height};
}

} // namespace video
