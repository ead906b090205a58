/*
 * Puts wrapper objects in front of DirectInput's COM interfaces. WrapDirectInputInterface picks a
 * wrapper class by interface id and swaps the pointer in place; the wrappers use it, or
 * WrapperFor, on the devices, effects and further interfaces they hand out, so the caller stays on
 * wrapped objects. Most methods only forward. The ANSI version 7 path does more: m_IDirectInput7A
 * gives the real keyboard and mouse to the input service, and m_IDirectInputDevice7A answers the
 * game's state reads from that service's snapshots. Where no wrapper can be had, the real pointer
 * is passed on.
 */
#include "input/DirectInputWrappers.h"

#include <new>

#include "ddraw/PassThroughWrapper.h"
#include "framework/ProcessContext.h"
#include "input/CInput.h"
#include "sdk/PluginHelpers.h"

namespace {

// Text-dependent types of the ANSI and the wide interfaces.
struct Ansi {
    typedef IDirectInputDeviceA Device;
    typedef IDirectInput7A Object7;
    typedef IDirectInputDevice7A Device7;
    typedef LPCSTR Text;
    typedef LPDIENUMDEVICESCALLBACKA EnumDevicesCallback;
    typedef LPDIENUMDEVICEOBJECTSCALLBACKA EnumObjectsCallback;
    typedef LPDIDEVICEOBJECTINSTANCEA ObjectInstance;
    typedef LPDIDEVICEINSTANCEA DeviceInstance;
    typedef LPDIENUMEFFECTSCALLBACKA EnumEffectsCallback;
    typedef LPDIEFFECTINFOA EffectInfo;
};
// Must name the same members as Ansi, since DeviceWrapper and ObjectWrapper take either one as T.
struct Wide {
    typedef IDirectInputDeviceW Device;
    typedef IDirectInput7W Object7;
    typedef IDirectInputDevice7W Device7;
    typedef LPCWSTR Text;
    typedef LPDIENUMDEVICESCALLBACKW EnumDevicesCallback;
    typedef LPDIENUMDEVICEOBJECTSCALLBACKW EnumObjectsCallback;
    typedef LPDIDEVICEOBJECTINSTANCEW ObjectInstance;
    typedef LPDIDEVICEINSTANCEW DeviceInstance;
    typedef LPDIENUMEFFECTSCALLBACKW EnumEffectsCallback;
    typedef LPDIEFFECTINFOW EffectInfo;
};

// The QueryInterface rule every class shares; counting, the real pointer and
// the wrapper table entry come from the pass-through base.
template <class I, class Real>
class WrapperBase : public PassThroughWrapper<I, Real> {
public:
    WrapperBase(Real* real, REFIID own) : PassThroughWrapper<I, Real>(real), own_(own) {}

    // Asking for the wrapper's own interface or for IUnknown returns the wrapper itself, which
    // keeps the caller on it and gives the object one identity. Other ids go to the real object,
    // and the result is replaced in place when the table in WrapDirectInputInterface lists the id.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out && (IsEqualIID(iid, own_) || IsEqualIID(iid, IID_IUnknown)))
            return this->ReturnSelf(out);
        const HRESULT hr = this->real_->QueryInterface(iid, out);
        if (SUCCEEDED(hr) && out && *out)
            WrapDirectInputInterface(iid, out);
        return hr;
    }

protected:
    IID own_;
};

class m_IDirectInputEffect final : public WrapperBase<IDirectInputEffect, IDirectInputEffect> {
public:
    // The cast from void* checks and adjusts nothing, so the pointer passed in must already be of
    // the right interface.
    explicit m_IDirectInputEffect(void* real)
        : WrapperBase(static_cast<IDirectInputEffect*>(real), IID_IDirectInputEffect)
    {}
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE a, DWORD b, REFGUID c) override
    {
        return real_->Initialize(a, b, c);
    }
    HRESULT STDMETHODCALLTYPE GetEffectGuid(LPGUID a) override { return real_->GetEffectGuid(a); }
    HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT a, DWORD b) override { return real_->GetParameters(a, b); }
    HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT a, DWORD b) override { return real_->SetParameters(a, b); }
    HRESULT STDMETHODCALLTYPE Start(DWORD a, DWORD b) override { return real_->Start(a, b); }
    HRESULT STDMETHODCALLTYPE Stop() override { return real_->Stop(); }
    HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD a) override { return real_->GetEffectStatus(a); }
    HRESULT STDMETHODCALLTYPE Download() override { return real_->Download(); }
    HRESULT STDMETHODCALLTYPE Unload() override { return real_->Unload(); }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE a) override { return real_->Escape(a); }
};

// Carries the caller's callback and its data through the single pointer that DirectInput hands
// back to WrapEnumeratedEffect.
struct EffectEnumeration {
    LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback;
    LPVOID data;
};

// Runs once per effect in place of the caller's callback and hands that callback a wrapper instead
// of the real effect. The caller's return value goes back unchanged, so DIENUM_STOP still ends the
// enumeration.
BOOL CALLBACK WrapEnumeratedEffect(LPDIRECTINPUTEFFECT effect, LPVOID data)
{
    auto* enumeration = static_cast<EffectEnumeration*>(data);
    LPDIRECTINPUTEFFECT wrapped = effect ? WrapperFor<m_IDirectInputEffect>(effect) : nullptr;
    return enumeration->callback(wrapped ? wrapped : effect, enumeration->data);
}

// Every device operation, forwarded slot for slot to the real device (seen
// as its version 7 interface; versions 1 and 2 are prefixes of it).
template <class I, class T>
class DeviceWrapper : public WrapperBase<I, typename T::Device7> {
    using Base = WrapperBase<I, typename T::Device7>;

public:
    DeviceWrapper(void* real, REFIID own) : Base(static_cast<typename T::Device7*>(real), own) {}

    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS a) override { return this->real_->GetCapabilities(a); }
    HRESULT STDMETHODCALLTYPE EnumObjects(typename T::EnumObjectsCallback a, LPVOID b, DWORD c) override
    {
        return this->real_->EnumObjects(a, b, c);
    }
    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID a, LPDIPROPHEADER b) override
    {
        return this->real_->GetProperty(a, b);
    }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID a, LPCDIPROPHEADER b) override
    {
        return this->real_->SetProperty(a, b);
    }
    HRESULT STDMETHODCALLTYPE Acquire() override { return this->real_->Acquire(); }
    HRESULT STDMETHODCALLTYPE Unacquire() override { return this->real_->Unacquire(); }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD a, LPVOID b) override { return this->real_->GetDeviceState(a, b); }
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD a, LPDIDEVICEOBJECTDATA b, LPDWORD c, DWORD d) override
    {
        return this->real_->GetDeviceData(a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT a) override { return this->real_->SetDataFormat(a); }
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE a) override { return this->real_->SetEventNotification(a); }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND a, DWORD b) override
    {
        return this->real_->SetCooperativeLevel(a, b);
    }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(typename T::ObjectInstance a, DWORD b, DWORD c) override
    {
        return this->real_->GetObjectInfo(a, b, c);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(typename T::DeviceInstance a) override
    {
        return this->real_->GetDeviceInfo(a);
    }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND a, DWORD b) override { return this->real_->RunControlPanel(a, b); }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE a, DWORD b, REFGUID c) override
    {
        return this->real_->Initialize(a, b, c);
    }

    // Versions 2 and 7; without `override`, as version 1 has none of them.
    virtual HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID a, LPCDIEFFECT b, LPDIRECTINPUTEFFECT* out, LPUNKNOWN d)
    {
        const HRESULT hr = this->real_->CreateEffect(a, b, out, d);
        // The call names no interface id, so the effect is wrapped directly. When WrapperFor gives
        // null, *out keeps the real effect.
        if (SUCCEEDED(hr) && out && *out)
            if (m_IDirectInputEffect* wrapped = WrapperFor<m_IDirectInputEffect>(*out))
                *out = wrapped;
        return hr;
    }
    virtual HRESULT STDMETHODCALLTYPE EnumEffects(typename T::EnumEffectsCallback a, LPVOID b, DWORD c)
    {
        return this->real_->EnumEffects(a, b, c);
    }
    virtual HRESULT STDMETHODCALLTYPE GetEffectInfo(typename T::EffectInfo a, REFGUID b)
    {
        return this->real_->GetEffectInfo(a, b);
    }
    virtual HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD a) { return this->real_->GetForceFeedbackState(a); }
    virtual HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD a)
    {
        return this->real_->SendForceFeedbackCommand(a);
    }
    virtual HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback,
                                                               LPVOID data, DWORD flags)
    {
        // With no callback there is nothing to wrap, so the real device gets the null and decides
        // the result.
        if (!callback)
            return this->real_->EnumCreatedEffectObjects(callback, data, flags);
        // The record can live on the stack because DirectInput makes all the callbacks before
        // EnumCreatedEffectObjects returns.
        EffectEnumeration enumeration = {callback, data};
        return this->real_->EnumCreatedEffectObjects(WrapEnumeratedEffect, &enumeration, flags);
    }
    virtual HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE a) { return this->real_->Escape(a); }
    virtual HRESULT STDMETHODCALLTYPE Poll() { return this->real_->Poll(); }
    virtual HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD a, LPCDIDEVICEOBJECTDATA b, LPDWORD c, DWORD d)
    {
        return this->real_->SendDeviceData(a, b, c, d);
    }
    virtual HRESULT STDMETHODCALLTYPE EnumEffectsInFile(typename T::Text a, LPDIENUMEFFECTSINFILECALLBACK b, LPVOID c,
                                                        DWORD d)
    {
        return this->real_->EnumEffectsInFile(a, b, c, d);
    }
    virtual HRESULT STDMETHODCALLTYPE WriteEffectToFile(typename T::Text a, DWORD b, LPDIFILEEFFECT c, DWORD d)
    {
        return this->real_->WriteEffectToFile(a, b, c, d);
    }
};

#define NEXIL_DEVICE_WRAPPER(Name, Interface, Traits)                                                                  \
    class Name final : public DeviceWrapper<Interface, Traits> {                                                       \
    public:                                                                                                            \
        explicit Name(void* real) : DeviceWrapper(real, IID_##Interface) {}                                            \
    };
// IDirectInputDevice7A is absent from this list because it has a class of its own below.
NEXIL_DEVICE_WRAPPER(m_IDirectInputDeviceA, IDirectInputDeviceA, Ansi)
NEXIL_DEVICE_WRAPPER(m_IDirectInputDeviceW, IDirectInputDeviceW, Wide)
NEXIL_DEVICE_WRAPPER(m_IDirectInputDevice2A, IDirectInputDevice2A, Ansi)
NEXIL_DEVICE_WRAPPER(m_IDirectInputDevice2W, IDirectInputDevice2W, Wide)
NEXIL_DEVICE_WRAPPER(m_IDirectInputDevice7W, IDirectInputDevice7W, Wide)
#undef NEXIL_DEVICE_WRAPPER

// The input service behind "IInput", if it is registered; not counted.
CInput* FindInputService()
{
    // The temporary reference is dropped at the end of this statement, so the result keeps nothing
    // alive. On null the callers fall back to the real device.
    return nexil::ProcessContext::FindService<CInput>("IInput", "CInput").Get();
}

// The game's keyboard and mouse: reads come from the input service.
class m_IDirectInputDevice7A final : public DeviceWrapper<IDirectInputDevice7A, Ansi> {
public:
    explicit m_IDirectInputDevice7A(void* real)
        : DeviceWrapper(real, IID_IDirectInputDevice7A), input_(FindInputService())
    {
        DIDEVICEINSTANCEA info = {};
        static_assert(sizeof(info) == 580, "the DirectInput 8 device record");
        info.dwSize = sizeof(info);
        if (SUCCEEDED(real_->GetDeviceInfo(&info))) {
            // The low byte of dwDevType is the device type and the byte above it the subtype:
            // 0x0413 masks to 0x13, the keyboard type of DirectInput 8. The DI8 constants are
            // needed because the real object is a DirectInput 8 device, whose type numbers differ
            // from version 7's. If GetDeviceInfo fails, both flags stay false and reads go to the
            // real device.
            keyboard_ = (info.dwDevType & 0xFF) == DI8DEVTYPE_KEYBOARD;
            mouse_ = (info.dwDevType & 0xFF) == DI8DEVTYPE_MOUSE;
        }
    }

    // For the keyboard and mouse this answers from the state the service last polled, so several
    // reads in one frame return the same data and do not use up the mouse's relative motion. The
    // device itself is not asked, and its errors do not show here.
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID buffer) override
    {
        if (input_ && keyboard_) {
            // Just the full 256-byte state is served. 0xFFFFFFFF is negative as an HRESULT, so
            // FAILED() holds, and the buffer is left untouched.
            if (size != CInput::kKeyboardStateSize)
                return static_cast<HRESULT>(0xFFFFFFFF);
            input_->GetKeyboardSnapshot(static_cast<uint8_t*>(buffer));
            return DI_OK;
        }
        if (input_ && mouse_) {
            // The size must be that of DIMOUSESTATE2, 20 bytes; a read with the 16-byte
            // DIMOUSESTATE is refused.
            if (size != CInput::kMouseStateSize)
                return static_cast<HRESULT>(0xFFFFFFFF);
            input_->GetMouseSnapshot(static_cast<uint8_t*>(buffer));
            return DI_OK;
        }
        return real_->GetDeviceState(size, buffer);
    }

private:
    // Looked up once, at construction, and not counted: the service must outlive this wrapper, and
    // one registered later is not picked up.
    CInput* input_;
    bool keyboard_ = false;
    bool mouse_ = false;
};

// Every DirectInput object operation up to version 7, forwarded slot for
// slot (the real object seen as its version 7 interface).
template <class I, class T, class DeviceWrapperClass>
class ObjectWrapper : public WrapperBase<I, typename T::Object7> {
    using Base = WrapperBase<I, typename T::Object7>;

public:
    ObjectWrapper(void* real, REFIID own) : Base(static_cast<typename T::Object7*>(real), own) {}

    // The version 1 device it returns gets the wrapper class given as a template argument. This
    // route does not register the device with the input service.
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, typename T::Device** out, LPUNKNOWN outer) override
    {
        const HRESULT hr = this->real_->CreateDevice(guid, out, outer);
        if (SUCCEEDED(hr) && out && *out)
            if (DeviceWrapperClass* wrapped = WrapperFor<DeviceWrapperClass>(static_cast<void*>(*out)))
                *out = wrapped;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD a, typename T::EnumDevicesCallback b, LPVOID c, DWORD d) override
    {
        return this->real_->EnumDevices(a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID a) override { return this->real_->GetDeviceStatus(a); }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND a, DWORD b) override { return this->real_->RunControlPanel(a, b); }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE a, DWORD b) override { return this->real_->Initialize(a, b); }
    virtual HRESULT STDMETHODCALLTYPE FindDevice(REFGUID a, typename T::Text b, LPGUID c)
    {
        return this->real_->FindDevice(a, b, c);
    }
    virtual HRESULT STDMETHODCALLTYPE CreateDeviceEx(REFGUID guid, REFIID iid, LPVOID* out, LPUNKNOWN outer)
    {
        const HRESULT hr = this->real_->CreateDeviceEx(guid, iid, out, outer);
        // Here the caller names the interface, so the wrapper is chosen by iid. An id the table
        // does not list leaves the real device in *out.
        if (SUCCEEDED(hr) && out && *out)
            WrapDirectInputInterface(iid, out);
        return hr;
    }
};

// Device is the wrapper for what CreateDevice returns, which is a version 1 interface even on
// object versions 2 and 7.
#define NEXIL_OBJECT_WRAPPER(Name, Interface, Traits, Device)                                                          \
    class Name final : public ObjectWrapper<Interface, Traits, Device> {                                               \
    public:                                                                                                            \
        explicit Name(void* real) : ObjectWrapper(real, IID_##Interface) {}                                            \
    };
NEXIL_OBJECT_WRAPPER(m_IDirectInputA, IDirectInputA, Ansi, m_IDirectInputDeviceA)
NEXIL_OBJECT_WRAPPER(m_IDirectInputW, IDirectInputW, Wide, m_IDirectInputDeviceW)
NEXIL_OBJECT_WRAPPER(m_IDirectInput2A, IDirectInput2A, Ansi, m_IDirectInputDeviceA)
NEXIL_OBJECT_WRAPPER(m_IDirectInput2W, IDirectInput2W, Wide, m_IDirectInputDeviceW)
NEXIL_OBJECT_WRAPPER(m_IDirectInput7W, IDirectInput7W, Wide, m_IDirectInputDeviceW)
#undef NEXIL_OBJECT_WRAPPER

// The game's DirectInput 7 object, which is a DirectInput 8 object underneath.
class m_IDirectInput7A final : public ObjectWrapper<IDirectInput7A, Ansi, m_IDirectInputDeviceA> {
public:
    explicit m_IDirectInput7A(void* real) : ObjectWrapper(real, IID_IDirectInput7A) {}

    // DirectInput 8 has no CreateDeviceEx: its CreateDevice (same slot as
    // version 7's) makes the device, which the input service then reads.
    HRESULT STDMETHODCALLTYPE CreateDeviceEx(REFGUID guid, REFIID iid, LPVOID* out, LPUNKNOWN outer) override
    {
        const HRESULT hr = real_->CreateDevice(guid, reinterpret_cast<LPDIRECTINPUTDEVICEA*>(out), outer);
        if (FAILED(hr) || !out || !*out)
            return hr;
        // The service must get the real device, so this comes before *out is replaced. Given the
        // wrapper, its poll would call GetDeviceState there, get its own snapshot back and never
        // reach the hardware. The service stores a plain pointer, and a keyboard or mouse created
        // later replaces the earlier one.
        if (CInput* input = FindInputService()) {
            if (IsEqualGUID(guid, GUID_SysKeyboard))
                input->SetKeyboardDevice(*out);
            else if (IsEqualGUID(guid, GUID_SysMouse))
                input->SetMouseDevice(*out);
        }
        WrapDirectInputInterface(iid, out);
        return hr;
    }
};

} // namespace

// The choice rests on the id alone, so the pointer must really be of the interface that the id
// names. A null pointer or an unlisted id leaves everything as it was.
void WrapDirectInputInterface(REFIID requested, void** inOut)
{
    if (!inOut || !*inOut)
        return;
    IID iid = requested;
    // The two class ids are accepted as names for the version 1 ANSI object and device interfaces.
    if (IsEqualGUID(iid, CLSID_DirectInput))
        iid = IID_IDirectInputA;
    else if (IsEqualGUID(iid, CLSID_DirectInputDevice))
        iid = IID_IDirectInputDeviceA;

    struct Entry {
        const IID* iid;
        void* (*wrap)(void* real);
    };
// The cast to Interface* comes before the conversion to void*, because the caller will use the
// result as that interface; a void* made straight from the class pointer is right only while the
// interface sits at the start of the object. A null wrapper yields the real pointer.
#define NEXIL_ENTRY(Interface)                                                                                         \
    {                                                                                                                  \
        &IID_##Interface, [](void* real) -> void* {                                                                    \
            m_##Interface* w = WrapperFor<m_##Interface>(real);                                                        \
            return w ? static_cast<Interface*>(w) : real;                                                              \
        }                                                                                                              \
    }
    static const Entry kEntries[] = {
        NEXIL_ENTRY(IDirectInputA),        NEXIL_ENTRY(IDirectInputW),        NEXIL_ENTRY(IDirectInput2A),
        NEXIL_ENTRY(IDirectInput2W),       NEXIL_ENTRY(IDirectInput7A),       NEXIL_ENTRY(IDirectInput7W),
        NEXIL_ENTRY(IDirectInputDeviceA),  NEXIL_ENTRY(IDirectInputDeviceW),  NEXIL_ENTRY(IDirectInputDevice2A),
        NEXIL_ENTRY(IDirectInputDevice2W), NEXIL_ENTRY(IDirectInputDevice7A), NEXIL_ENTRY(IDirectInputDevice7W),
        NEXIL_ENTRY(IDirectInputEffect),
    };
#undef NEXIL_ENTRY
    for (const Entry& entry : kEntries)
        if (IsEqualGUID(iid, *entry.iid)) {
            *inOut = entry.wrap(*inOut);
            return;
        }
}
