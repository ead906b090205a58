/*
 * Pure decisions that start-up and the interceptions act on, computed from their arguments without
 * touching process state. The window rules build on each other: the class name is first told apart
 * from an atom, then compared, and the style rewritten for a match. The file scan and the layer
 * search are independent of these.
 */
#include "startup/StartupRules.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace startup {

const char kGameWindowClass[] = "Tq8MWFRAM";
const char kScriptEngineMarker[] = "int GetSpeed";
const char kHighDpiAwareLayer[] = "HIGHDPIAWARE";

namespace {
constexpr uint32_t kMaximizeBox = 0x00010000;
constexpr uint32_t kClipChildrenAndSiblings = 0x06000000;
} // namespace

bool IsClassNameString(const void* className)
{
    return reinterpret_cast<uintptr_t>(className) > 0xFFFF;
}

bool IsGameMainWindow(const void* className, uint32_t style)
{
    // A style of 0 is refused even with the right class name. The atom check must come before
    // strcmp reads the name.
    return IsClassNameString(className) && style != 0 &&
        std::strcmp(static_cast<const char*>(className), kGameWindowClass) == 0;
}

uint32_t MainWindowStyle(uint32_t style)
{
    // The exclusive or flips the box both ways: 0x00CA0000 becomes 0x06CB0000, while 0x00CF0000
    // loses it and becomes 0x06CE0000.
    return (style ^ kMaximizeBox) | kClipChildrenAndSiblings;
}

bool ScriptEngineHasMarker(std::FILE* file)
{
    // Read in pieces; the overlap keeps a marker that straddles two pieces.
    const size_t markerLength = sizeof(kScriptEngineMarker) - 1;
    const size_t pieceSize = 1 << 20;
    std::vector<char> buffer(pieceSize + markerLength);
    size_t carried = 0;
    size_t total = 0;
    while (total < kScriptEngineScanSize) {
        const size_t want = std::min(pieceSize, kScriptEngineScanSize - total);
        const size_t got = std::fread(buffer.data() + carried, 1, want, file);
        if (got == 0)
            break;
        total += got;
        const size_t filled = carried + got;
        for (size_t i = 0; i + markerLength <= filled; ++i)
            if (std::memcmp(buffer.data() + i, kScriptEngineMarker, markerLength) == 0)
                return true;
        // Carries 11 bytes, one less than the 12-byte marker, so no complete marker is ever
        // searched twice.
        carried = std::min(filled, markerLength - 1);
        std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
    }
    return false;
}

int EffectiveDpi(int scaledWidth, int physicalWidth)
{
    // Avoids dividing by zero and answers with the unscaled 96. Otherwise a scaled width of 1280
    // on 1920 physical pixels gives 144.
    if (scaledWidth == 0)
        return 96;
    return static_cast<int>(static_cast<float>(physicalWidth) * 96.0f / static_cast<float>(scaledWidth));
}

bool HasLayer(const std::string& layers, const char* layer)
{
    size_t start = 0;
    // With `<=` the last piece is also examined, even an empty one; `end + 1` then passes the size
    // and ends the loop.
    while (start <= layers.size()) {
        size_t end = layers.find(' ', start);
        if (end == std::string::npos)
            end = layers.size();
        if (layers.compare(start, end - start, layer) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace startup
