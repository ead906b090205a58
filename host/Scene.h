// The stand-in host plays the game's part against the module: it opens the
// game's main window and drives DirectDraw through the same entry points the
// game uses. Each scene is one of the game's screens, drawn deterministically
// so the same frame can be compared between runs and implementations.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <memory>

namespace host {

struct HostEnv {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    int width = 800;
    int height = 600;
    int frames = 60;
    // The 3D scenes ask for 16-fold anisotropic minification where they ask
    // for linear: what the module's device wrapper makes of linear, for a
    // reference drawn without the module.
    bool anisotropic = false;
    IDirectDraw* ddraw = nullptr; // from DirectDrawCreate, released by the host
};

class Scene {
public:
    virtual ~Scene() = default;
    // False ends the run with a failure before the first frame.
    virtual bool Start(HostEnv& env) = 0;
    // Draws frame `index` (0-based); false ends the run with a failure.
    virtual bool Frame(HostEnv& env, int index) = 0;
    // True when the scene has run its course before the frames asked for.
    virtual bool Finished() const { return false; }
    virtual void Stop(HostEnv&) {}
    // After the last frame: the parts of the picture where small faults
    // show, for the scripts that compare pictures (see PrintRegion).
    virtual void PrintRegions(const HostEnv&) const {}
};

// One line "host: region NAME X Y W H" in screen pixels.
void PrintRegion(const char* name, int x, int y, int width, int height);

struct SceneEntry {
    const char* name;
    const char* description;
    std::unique_ptr<Scene> (*make)();
};

// The table of scenes, in host/Scenes.cpp.
const SceneEntry* Scenes(int* count);
const SceneEntry* FindScene(const char* name);

} // namespace host
