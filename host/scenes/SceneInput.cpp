// The game's input path: DirectInput from dinput.dll, version 7 interfaces,
// the system keyboard and mouse read every frame as the game reads them.
#include "host/Scene.h"

#include <dinput.h>

#include <cstdio>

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
    bool Start(HostEnv& env) override
    {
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
        return true;
    }

    bool Frame(HostEnv&, int) override
    {
        uint8_t keys[256];
        DIMOUSESTATE2 mouse;
        keyboardReads_ += SUCCEEDED(keyboard_->GetDeviceState(sizeof(keys), keys)) ? 1 : 0;
        mouseReads_ += SUCCEEDED(mouse_->GetDeviceState(sizeof(mouse), &mouse)) ? 1 : 0;
        ++frames_;
        return true;
    }

    void Stop(HostEnv&) override
    {
        std::printf("input: frames %d keyboard reads ok %d mouse reads ok %d\n", frames_, keyboardReads_, mouseReads_);
        std::printf("input: 16-byte mouse read hr=0x%08lX\n", static_cast<unsigned long>(shortMouseRead_));
        ReleaseAndClear(keyboard_);
        ReleaseAndClear(mouse_);
        ReleaseAndClear(input_);
        ReleaseAndClear(first_);
    }

private:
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
    return std::make_unique<InputScene>();
}

} // namespace host
