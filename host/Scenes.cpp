#include "host/Scene.h"

#include <cstring>

namespace host {

std::unique_ptr<Scene> MakeBlankScene();
std::unique_ptr<Scene> MakeScene2DScreens();
std::unique_ptr<Scene> MakeScene2DSprites200();
std::unique_ptr<Scene> MakeScene2DFaultSpriteKey();
std::unique_ptr<Scene> MakeScene2DFaultFill();
std::unique_ptr<Scene> MakeScene2DFaultShift();
std::unique_ptr<Scene> MakeInputScene();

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
    {"input", "DirectInput 7 keyboard and mouse, read every frame", MakeInputScene},
};

} // namespace

const SceneEntry* Scenes(int* count)
{
    *count = static_cast<int>(sizeof(kScenes) / sizeof(kScenes[0]));
    return kScenes;
}

const SceneEntry* FindScene(const char* name)
{
    int count = 0;
    const SceneEntry* all = Scenes(&count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(all[i].name, name) == 0)
            return &all[i];
    return nullptr;
}

} // namespace host
