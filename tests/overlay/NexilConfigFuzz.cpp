// Fuzzes config.json reading. Beyond not crashing: whatever is read, the
// saved text reads back to the same record (the text is a fixed point).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "overlay/NexilConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NexilConfig config;
    config.FromJsonText(std::string(reinterpret_cast<const char*>(data), size));
    if (config.main.maxFPS < 30 || config.main.maxFPS > 999 || config.main.videoMode < 0 || config.main.videoMode > 1 ||
        config.main.smaaLevel < 0 || config.main.smaaLevel > 3)
        std::abort();
    for (float fraction : config.combo.position) {
        if (!(fraction >= 0.0f && fraction <= 1.0f))
            std::abort();
    }
    const std::string saved = config.ToJsonText();
    NexilConfig again;
    if (!again.FromJsonText(saved) || again.ToJsonText() != saved)
        std::abort();
    return 0;
}
