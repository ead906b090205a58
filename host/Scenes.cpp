/*
 * Maps scene names to the functions that make the scenes. A caller looks a name up with FindScene,
 * or walks the table from Scenes to list names and descriptions, and then calls the entry's `make`
 * to get a scene it owns. Looking up or listing creates no scene. The table is constant and lives
 * as long as the program, so pointers into it stay valid.
 */
#include "host/Scene.h"

#include <cstdio>
#include <cstring>

namespace host {

// These declarations must stay outside the unnamed namespace below: inside it they would name
// functions local to this source, and the definitions elsewhere would not link. A new scene needs
// a declaration here and a line in the table.
std::unique_ptr<Scene> MakeBlankScene();
std::unique_ptr<Scene> MakeScene2DScreens();
std::unique_ptr<Scene> MakeScene2DSprites200();
// The Fault variants repeat a base scene with one thing changed, so a comparison with the base
// picture has a known difference to find.
std::unique_ptr<Scene> MakeScene2DFaultSpriteKey();
std::unique_ptr<Scene> MakeScene2DFaultFill();
std::unique_ptr<Scene> MakeScene2DFaultShift();
std::unique_ptr<Scene> MakeScene2DFaultText();
std::unique_ptr<Scene> MakeScene2DFaultSprite();
std::unique_ptr<Scene> MakeScene2DFaultEdge();
std::unique_ptr<Scene> MakeScene2DFaultClip();
// Differs from the 2D screen in the first frame only, so a comparison of later frames is not
// expected to show it.
std::unique_ptr<Scene> MakeScene2DFaultFirstFrame();
std::unique_ptr<Scene> MakeScene3DLit();
std::unique_ptr<Scene> MakeScene3DLitFaultLight();
std::unique_ptr<Scene> MakeScene3DBlend();
std::unique_ptr<Scene> MakeScene3DBlendFaultKey();
std::unique_ptr<Scene> MakeScene3DFog();
std::unique_ptr<Scene> MakeScene3DFogFaultFog();
std::unique_ptr<Scene> MakeScene3DHud();
std::unique_ptr<Scene> MakeScene3DHudFaultKey();
std::unique_ptr<Scene> MakeScene3DAmbient();
// The three ambient variants change reflection, light fading and texture filtering separately, so
// a difference points to one cause.
std::unique_ptr<Scene> MakeScene3DAmbientFaultAmbient();
std::unique_ptr<Scene> MakeScene3DAmbientFaultAttenuation();
std::unique_ptr<Scene> MakeScene3DAmbientFaultFilter();
std::unique_ptr<Scene> MakeInputScene();
std::unique_ptr<Scene> MakeInputStepsScene();
std::unique_ptr<Scene> MakeVideoScene();
// Plays intro.MV where the video scene plays intro.mv. The names differ in letter case alone, so
// that case must be kept.
std::unique_ptr<Scene> MakeVideoSceneOtherName();

namespace {

// One line per scene.
const SceneEntry kScenes[] = {
    {"blank", "window and DirectDraw object only; nothing is drawn", MakeBlankScene},
    {"2d", "2D screens: flip chain, clipper, Lock-filled pictures, keyed sprites, scaled Blt, fills, GetDC text",
     MakeScene2DScreens},
    {"2d-sprites200", "the 2D screen with 200 colour-keyed sprites a frame", MakeScene2DSprites200},
    {"2d-fault-key", "the 2D screen with the sprites' colour key left off (comparison check)",
     MakeScene2DFaultSpriteKey},
    {"2d-fault-fill", "the 2D screen with one fill colour changed (comparison check)", MakeScene2DFaultFill},
    {"2d-fault-shift", "the 2D screen with the scaled picture 16 pixels aside (comparison check)",
     MakeScene2DFaultShift},
    {"2d-fault-text", "the 2D screen with one character of the GetDC text changed (region check)",
     MakeScene2DFaultText},
    {"2d-fault-sprite", "the 2D screen with the lone keyed sprite one pixel aside (region check)",
     MakeScene2DFaultSprite},
    {"2d-fault-edge", "the 2D screen with the scaled picture one pixel narrower (region check)", MakeScene2DFaultEdge},
    {"2d-fault-clip", "the 2D screen with the edge-cut sprite one source column off (region check)",
     MakeScene2DFaultClip},
    {"2d-fault-first", "the 2D screen with the sprites' colour key off in the first frame only (first-frame check)",
     MakeScene2DFaultFirstFrame},
    {"3d-lit", "3D: textured ground and 100 boxes, unlit vertices, sun and two point lights, materials",
     MakeScene3DLit},
    {"3d-lit-fault-light", "3d-lit with one point light's colour changed (comparison check)", MakeScene3DLitFaultLight},
    {"3d-blend", "3D: texture-map blend modes, colour-keyed texture, alpha blending, pre-transformed vertices",
     MakeScene3DBlend},
    {"3d-blend-fault-key", "3d-blend with colour keying left off (comparison check)", MakeScene3DBlendFaultKey},
    {"3d-fog", "3D: linear fog through the light states, mip-mapped texture, pre-lit vertices", MakeScene3DFog},
    {"3d-fog-fault-fog", "3d-fog with the fog ending nearer (comparison check)", MakeScene3DFogFaultFog},
    {"3d-hud", "3D with 2D over it: lit boxes, then fills and colour-keyed BltFast icons on the back buffer",
     MakeScene3DHud},
    {"3d-hud-fault-key", "3d-hud with the icons' colour key left off (comparison check)", MakeScene3DHudFaultKey},
    {"3d-ambient", "3D: material ambient under a sun, attenuated point lights, a bilinearly magnified texture",
     MakeScene3DAmbient},
    {"3d-ambient-fault-ambient", "3d-ambient with less ambient reflection (region check)",
     MakeScene3DAmbientFaultAmbient},
    {"3d-ambient-fault-atten", "3d-ambient with one point light fading faster (region check)",
     MakeScene3DAmbientFaultAttenuation},
    {"3d-ambient-fault-filter", "3d-ambient magnified with point filtering (region check)",
     MakeScene3DAmbientFaultFilter},
    {"input", "DirectInput 7 keyboard and mouse, read every frame between presented frames", MakeInputScene},
    {"input-steps", "the input scene played step by step by a driver through files in the working folder",
     MakeInputStepsScene},
    {"video", "the game's frames with intro.mv from the working folder played twice through DirectShow",
     MakeVideoScene},
    {"video-other", "the video scene with intro.MV, a name the platform renders in a window of its own",
     MakeVideoSceneOtherName},
};

} // namespace

// Scripts read this line, so its wording and field order are a format to keep. A name with a space
// would shift the fields for a reader that splits on spaces.
void PrintRegion(const char* name, int x, int y, int width, int height)
{
    // ("icon", 10, 20, 32, 16) prints "host: region icon 10 20 32 16"; the last two numbers are a
    // size, not the opposite corner.
    std::printf("host: region %s %d %d %d %d\n", name, x, y, width, height);
}

// The count follows from the array's size, so it stays right when a line is added or removed.
// `count` is written unconditionally and must not be null.
const SceneEntry* Scenes(int* count)
{
    *count = static_cast<int>(sizeof(kScenes) / sizeof(kScenes[0]));
    return kScenes;
}

// Returns the entry itself, or null for an unknown name, which the caller has to check before
// using `make`. `name` must not be null.
const SceneEntry* FindScene(const char* name)
{
    int count = 0;
    const SceneEntry* all = Scenes(&count);
    // Goes through the table in order, so of two entries with the same name the later one could
    // never be reached.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(all[i].name, name) == 0)
            return &all[i];
    // Whole names are compared, with case: "2d" finds the plain 2D screen and not "2d-fault-key",
    // while "2D" or "3d" ends up here.
    return nullptr;
}

} // namespace host
