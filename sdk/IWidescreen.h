#pragma once
// The widescreen service, registered as "IWidescreen": the game's build,
// resolution and window mode, the game's 2D interface switch, and the game
// camera's parameters.

#include <cstddef>
#include <cstdint>

#include "sdk/IObject.h"

namespace PluginSDK {

// The game camera as the renderer, the shadow cascades and the script bridge
// need it. Matrices are row-major 4x4 in Direct3D's layout (m11 first). The
// projection part is filled when the game sets its 3D projection; position
// and rotation by the renderer's scene hook, which then marks the view dirty.
// The cached view is rebuilt from position and rotation by whoever reads it
// while viewDirty is set; likewise the projection from the parameters when
// projectionDirty is set and projectionDefined is clear. Flags are bytes
// (0 or 1) so the layout is the same for every compiler.
struct GameCamera {
    float nearDistance;          //   0
    float farDistance;           //   4
    float fieldOfViewY;          //   8, degrees
    float aspect;                //  12, width / height
    float projection[16];        //  16
    float inverseProjection[16]; //  80
    float position[3];           // 144
    float rotation[4];           // 156, quaternion x, y, z, w
    float orthographicHeight;    // 172, height of the view volume when orthographic
    float zoom;                  // 176, divides the perspective extents
    float view[16];              // 180, cached; see viewDirty
    uint8_t orthographic;        // 244, 1: orthographic projection
    uint8_t projectionDefined;   // 245, 1: projection set as a matrix, not from the parameters
    uint8_t viewDirty;           // 246, 1: view must be rebuilt from position and rotation
    uint8_t projectionDirty;     // 247, 1: projection must be rebuilt from the parameters
};

static_assert(sizeof(GameCamera) == 248, "fixed record: plug-ins are built against this layout");
static_assert(offsetof(GameCamera, projection) == 16 && offsetof(GameCamera, inverseProjection) == 80,
              "projection part");
static_assert(offsetof(GameCamera, position) == 144 && offsetof(GameCamera, rotation) == 156, "placement");
static_assert(offsetof(GameCamera, orthographicHeight) == 172 && offsetof(GameCamera, zoom) == 176 &&
                  offsetof(GameCamera, view) == 180,
              "extents and cached view");
static_assert(offsetof(GameCamera, orthographic) == 244 && offsetof(GameCamera, projectionDefined) == 245 &&
                  offsetof(GameCamera, viewDirty) == 246 && offsetof(GameCamera, projectionDirty) == 247,
              "flags");

struct IWidescreen : IObject {
    virtual void PLUGINSDK_CALL GetGameVersion(uint8_t* major, uint8_t* minor, uint8_t* build) = 0; // 4
    // "%4.2f.%d" of major + minor / 100 and build; the snprintf result.
    virtual int32_t PLUGINSDK_CALL GetGameVersionString(char* buffer, int32_t size) = 0; // 5
    virtual void PLUGINSDK_CALL GetGameResolution(int32_t* width, int32_t* height) = 0;  // 6
    virtual bool PLUGINSDK_CALL IsFullScreen() = 0;                                      // 7
    virtual void PLUGINSDK_CALL SetGameInterfaceVisible(bool visible) = 0;               // 8
    virtual GameCamera* PLUGINSDK_CALL GetCamera() = 0;                                  // 9

protected:
    ~IWidescreen() = default;
};

static_assert(sizeof(IWidescreen) == sizeof(void*), "an interface is its table pointer only");

} // namespace PluginSDK
