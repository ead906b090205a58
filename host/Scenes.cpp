#include "host/Scene.h"

#include <cstring>

namespace host {

std::unique_ptr<Scene> MakeBlankScene();

namespace {

// One line per scene.
const SceneEntry kScenes[] = {
    {"blank", "window and DirectDraw object only; nothing is drawn", MakeBlankScene},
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
