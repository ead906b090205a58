// The game's input path: DirectInput from dinput.dll, version 7 interfaces,
// the system keyboard and mouse read every frame as the game reads them,
// between frames presented on the game's screen.
//
// "input-steps" is the same scene played by a driver outside the program (a
// user, or a test sending X events): the scene and the driver take turns
// through empty files in the working folder. For step k the scene writes
// "input-want-k"; the driver does its part and writes "input-sent-k"; the
// scene then runs frames until the input has settled and prints what the
// game read during the step. The driver ends the run with "input-end".
#include "host/GameScreen.h"
#include "host/InputSteps.h"
#include "host/Scene.h"

#include <dinput.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace host {
namespace {

typedef HRESULT(WINAPI* DirectInputCreateAFn)(HINSTANCE, DWORD, LPDIRECTINPUTA*, LPUNKNOWN);
typedef HRESULT(WINAPI* DirectInputCreateExFn)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

class InputScene final : public Scene {
public:
    explicit InputScene(bool driven) : driven_(driven) {}

    bool Start(HostEnv& env) override
    {
        // A process where the module stays passive (the script compiler) has
        // no screen to present on; there the plain scene only reads.
        if (const char* failed = OpenGameScreen(env, &dd_, &primary_, &back_, &clipper_)) {
            std::printf("input: %s failed%s\n", failed, driven_ ? "" : ": reading without presenting");
            ReleaseScreen();
            if (driven_)
                return false;
        }
        HMODULE dinput = LoadLibraryA("dinput.dll");
        auto create = reinterpret_cast<DirectInputCreateAFn>(
            reinterpret_cast<void*>(GetProcAddress(dinput, "DirectInputCreateA")));
        auto createEx = reinterpret_cast<DirectInputCreateExFn>(
            reinterpret_cast<void*>(GetProcAddress(dinput, "DirectInputCreateEx")));
        if (!create || !createEx)
            return false;

        HRESULT hr = create(env.instance, 0x0700, &first_, nullptr);
        std::printf("input: DirectInputCreateA hr=0x%08lX\n", static_cast<unsigned long>(hr));
        if (FAILED(hr))
            return false;
        IDirectInput7A* a = nullptr;
        IDirectInput7A* b = nullptr;
        first_->QueryInterface(IID_IDirectInput7A, reinterpret_cast<void**>(&a));
        first_->QueryInterface(IID_IDirectInput7A, reinterpret_cast<void**>(&b));
        std::printf("input: same interface on two queries: %s\n", a && a == b ? "yes" : "no");
        ReleaseAndClear(a);
        ReleaseAndClear(b);

        hr = createEx(env.instance, 0x0700, IID_IDirectInput7A, reinterpret_cast<void**>(&input_), nullptr);
        std::printf("input: DirectInputCreateEx hr=0x%08lX\n", static_cast<unsigned long>(hr));
        if (FAILED(hr))
            return false;
        if (!OpenDevice(env, GUID_SysKeyboard, &c_dfDIKeyboard, &keyboard_) ||
            !OpenDevice(env, GUID_SysMouse, &c_dfDIMouse2, &mouse_))
            return false;
        uint8_t small[16];
        shortMouseRead_ = mouse_->GetDeviceState(sizeof(small), small);
        std::fflush(stdout);
        return true;
    }

    bool Frame(HostEnv&, int index) override
    {
        // The game reads its devices, then draws and presents the frame.
        uint8_t keys[256] = {};
        DIMOUSESTATE2 mouse = {};
        keyboardReads_ += SUCCEEDED(keyboard_->GetDeviceState(sizeof(keys), keys)) ? 1 : 0;
        mouseReads_ += SUCCEEDED(mouse_->GetDeviceState(sizeof(mouse), &mouse)) ? 1 : 0;
        ++frames_;
        if (primary_ && !Present(index))
            return false;
        if (!driven_)
            return true;
        // The driver's turns take wall-clock time; the frames need not spin.
        Sleep(5);
        return steps_.Frame(keys, mouse);
    }

    bool Finished() const override { return driven_ && steps_.Finished(); }

    void Stop(HostEnv&) override
    {
        std::printf("input: frames %d keyboard reads ok %d mouse reads ok %d\n", frames_, keyboardReads_, mouseReads_);
        std::printf("input: 16-byte mouse read hr=0x%08lX\n", static_cast<unsigned long>(shortMouseRead_));
        ReleaseAndClear(keyboard_);
        ReleaseAndClear(mouse_);
        ReleaseAndClear(input_);
        ReleaseAndClear(first_);
        ReleaseScreen();
    }

private:
    void ReleaseScreen()
    {
        if (primary_)
            primary_->SetClipper(nullptr);
        ReleaseAndClear(clipper_);
        ReleaseAndClear(back_);
        ReleaseAndClear(primary_);
        if (dd_)
            dd_->RestoreDisplayMode();
        ReleaseAndClear(dd_);
    }

    bool OpenDevice(HostEnv& env, REFGUID guid, LPCDIDATAFORMAT format, IDirectInputDevice7A** out)
    {
        HRESULT hr = input_->CreateDeviceEx(guid, IID_IDirectInputDevice7A, reinterpret_cast<void**>(out), nullptr);
        std::printf("input: CreateDeviceEx %s hr=0x%08lX\n", &guid == &GUID_SysKeyboard ? "keyboard" : "mouse",
                    static_cast<unsigned long>(hr));
        if (FAILED(hr) || !*out)
            return false;
        (*out)->SetDataFormat(format);
        (*out)->SetCooperativeLevel(env.window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        (*out)->Acquire();
        return true;
    }

    // A plain frame: a fill whose shade follows the frame index, blitted to
    // the primary as the game ends its frames.
    bool Present(int index)
    {
        DDBLTFX fx;
        std::memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0x00202040u + static_cast<DWORD>(index % 64);
        if (FAILED(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx))) {
            std::printf("input: background fill failed\n");
            return false;
        }
        const HRESULT hr = primary_->Blt(nullptr, back_, nullptr, DDBLT_WAIT, nullptr);
        if (hr == DDERR_SURFACELOST) {
            primary_->Restore();
            return true;
        }
        if (FAILED(hr))
            std::printf("input: primary Blt failed: 0x%08lX\n", static_cast<unsigned long>(hr));
        return SUCCEEDED(hr);
    }

    const bool driven_;
    StepPlayer steps_;
    IDirectDraw4* dd_ = nullptr;
    IDirectDrawSurface4* primary_ = nullptr;
    IDirectDrawSurface4* back_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
    IDirectInputA* first_ = nullptr;
    IDirectInput7A* input_ = nullptr;
    IDirectInputDevice7A* keyboard_ = nullptr;
    IDirectInputDevice7A* mouse_ = nullptr;
    HRESULT shortMouseRead_ = S_OK;
    int frames_ = 0, keyboardReads_ = 0, mouseReads_ = 0;
};

} // namespace

std::unique_ptr<Scene> MakeInputScene()
{
    return std::make_unique<InputScene>(false);
}

std::unique_ptr<Scene> MakeInputStepsScene()
{
    return std::make_unique<InputScene>(true);
}

} // namespace host
