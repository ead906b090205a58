// A widescreen service that reports a fixed game size, for tests of what
// reads it (the device context, components drawing over a frame).
#pragma once

#include "sdk/IWidescreen.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

#include <cstdint>
#include <cstring>

namespace testsupport {

// A game of the given size, windowed unless asked otherwise.
class FixedWidescreen final : public PluginSDK::ObjectImpl<PluginSDK::IWidescreen> {
public:
    FixedWidescreen(int32_t width, int32_t height, bool fullScreen = false)
        : width_(width), height_(height), fullScreen_(fullScreen)
    {
    }
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override
    {
        if (name && (std::strcmp(name, "IWidescreen") == 0 || std::strcmp(name, "IObject") == 0))
            return Answer(static_cast<PluginSDK::IWidescreen*>(this), out);
        return 0;
    }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "FixedWidescreen"; }
    void PLUGINSDK_CALL GetGameVersion(uint8_t* major, uint8_t* minor, uint8_t* build) override
    {
        *major = *minor = *build = 0;
    }
    int32_t PLUGINSDK_CALL GetGameVersionString(char* buffer, int32_t size) override
    {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    void PLUGINSDK_CALL GetGameResolution(int32_t* width, int32_t* height) override
    {
        *width = width_;
        *height = height_;
    }
    bool PLUGINSDK_CALL IsFullScreen() override { return fullScreen_; }
    void PLUGINSDK_CALL SetGameInterfaceVisible(bool) override {}
    PluginSDK::GameCamera* PLUGINSDK_CALL GetCamera() override { return nullptr; }

private:
    int32_t width_, height_;
    bool fullScreen_;
};

} // namespace testsupport
