#pragma once
// The widescreen service, registered as "IWidescreen": the game's build,
// resolution and window mode, the game's 2D interface switch, and the game
// camera's parameters.

#include "sdk/IObject.h"

namespace PluginSDK {

// The game camera as the renderer needs it. Matrices are row-major 4x4 in
// Direct3D's layout (m11 first). The projection part is filled when the
// game sets its 3D projection; position and rotation by the renderer's
// scene hook.
struct GameCamera {
    float nearDistance;
    float farDistance;
    float fieldOfViewY;  // degrees
    float aspect;
    float projection[16];
    float inverseProjection[16];
    float position[3];
    float rotation[3];
};

static_assert(sizeof(GameCamera) == 4 * (4 + 16 + 16 + 3 + 3), "plain floats, no padding");

struct IWidescreen : IObject {
    virtual void PLUGINSDK_CALL GetGameVersion(uint8_t* major, uint8_t* minor, uint8_t* build) = 0;  // 4
    // "%4.2f.%d" of major + minor / 100 and build; the snprintf result.
    virtual int32_t PLUGINSDK_CALL GetGameVersionString(char* buffer, int32_t size) = 0;            // 5
    virtual void PLUGINSDK_CALL GetGameResolution(int32_t* width, int32_t* height) = 0;             // 6
    virtual bool PLUGINSDK_CALL IsFullScreen() = 0;                                                 // 7
    virtual void PLUGINSDK_CALL SetGameInterfaceVisible(bool visible) = 0;                          // 8
    virtual GameCamera* PLUGINSDK_CALL GetCamera() = 0;                                             // 9

protected:
    ~IWidescreen() = default;
};

static_assert(sizeof(IWidescreen) == sizeof(void*), "an interface is its table pointer only");

}  // namespace PluginSDK
