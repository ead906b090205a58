// Fuzzes render.json reading. Beyond not crashing: after normalising, the
// list invariants and ranges hold, and the written text is a fixed point.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "renderer/RendererConfig.h"

namespace {
// Aborting is how a broken rule reaches the fuzzer as a crash. Unlike assert, it still works when
// NDEBUG is defined.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RendererConfig config;
    // The result is ignored on purpose: normalising must establish the rules even after a failed
    // read.
    config.ReadJsonText(std::string(reinterpret_cast<const char*>(data), size));
    config.Normalize();
    // The emptiness test comes first so that the first light is not touched in an empty list.
    Require(!config.lights.empty() && config.lights[0].lightType == RendererConfig::Directional);
    Require((config.global.ambientColor >> 24) == 0xFF);
    Require(config.global.hollowThreshold >= 0.0f && config.global.hollowThreshold <= 0.5f);
    for (const RendererConfig::Light& light : config.lights) {
        Require(light.pcfRow >= 0 && light.pcfRow <= 7);
        Require(light.godRays.sampleCount >= 3 && light.godRays.sampleCount <= 100);
        // A NaN fails both comparisons, so it aborts too.
        Require(light.shadowStrength >= 0.0f && light.shadowStrength <= 1.0f);
        Require(light.godRays.decay >= 0.95f && light.godRays.decay <= 1.05f);
        Require(light.brightness >= 0.01f && light.range >= 0.01f && light.normalOffset >= 0.0f);
        Require(light.colorFullRange[3] == 1.0f);
    }
    // Texts are compared, not the two configs, so rounding in the first write is allowed but
    // further drift is not.
    const std::string saved = config.ToJsonText();
    RendererConfig again;
    Require(again.ReadJsonText(saved));
    again.Normalize();
    Require(again.ToJsonText() == saved);
    return 0;
}
