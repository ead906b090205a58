// The smallest scene: the game's window and its DirectDraw object, with the
// cooperative level the game sets, and no drawing.
#include "host/Scene.h"

namespace host {
namespace {

class BlankScene final : public Scene {
public:
    bool Start(HostEnv& env) override { return env.ddraw->SetCooperativeLevel(env.window, DDSCL_NORMAL) == DD_OK; }
    bool Frame(HostEnv&, int) override { return true; }
};

} // namespace

std::unique_ptr<Scene> MakeBlankScene()
{
    return std::make_unique<BlankScene>();
}

} // namespace host
