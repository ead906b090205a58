#pragma once
// The Direct3D 9 device context, registered as the service "ID3D9Context".
// Plug-ins call its operations by position: the slot order below is fixed.
//
// Resource ids name recreatable Direct3D 9 objects kept in the context's
// resource table (0 = none); they survive device resets and are never reused.

#include <windows.h>
#include <d3d9.h>

#include "sdk/IObject.h"
#include "sdk/IValues.h"

// The slot name CreateFont must not turn into the GDI function's A/W macro
// here; the macro is back after this header for code that calls GDI.
#pragma push_macro("CreateFont")
#undef CreateFont

namespace PluginSDK {

// Makes the object that stands in for the device; receives the real device.
typedef IDirect3DDevice9*(PLUGINSDK_CALL* DeviceWrapperFactory)(IDirect3DDevice9* device, void* userData);

struct ID3D9Context : IObject {
    virtual void PLUGINSDK_CALL GetDevice(IDirect3DDevice9** out) = 0;                  // 4
    virtual void PLUGINSDK_CALL GetActiveDevice(IDirect3DDevice9** out) = 0;            // 5
    virtual void PLUGINSDK_CALL GetDirect3D(IDirect3D9** out) = 0;                      // 6
    virtual void PLUGINSDK_CALL GetBackBufferSize(int32_t* width, int32_t* height) = 0; // 7
    virtual bool PLUGINSDK_CALL IsDeviceLost() = 0;                                     // 8
    virtual int32_t PLUGINSDK_CALL CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                               D3DPOOL pool) = 0; // 9
    virtual int32_t PLUGINSDK_CALL CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                             BOOL discard) = 0; // 10
    virtual int32_t PLUGINSDK_CALL GetFrameBufferId() = 0;                      // 11
    virtual int32_t PLUGINSDK_CALL CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                                 D3DPOOL pool) = 0; // 12
    virtual int32_t PLUGINSDK_CALL CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                      BOOL lockable) = 0; // 13
    virtual int32_t PLUGINSDK_CALL CreateSprite() = 0;                    // 14
    virtual int32_t PLUGINSDK_CALL CreateFont(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                                              DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                                              IString* faceName) = 0; // 15
    virtual int32_t PLUGINSDK_CALL CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf,
                                                      D3DPOOL pool) = 0; // 16
    // Drops the creation reference; returns the count left (0: gone).
    virtual int32_t PLUGINSDK_CALL ReleaseResource(int32_t id) = 0; // 17
    // *out = the object with a reference added (null for an unknown id); the
    // factory's type name is copied into `typeName` without a terminator.
    virtual void PLUGINSDK_CALL GetResource(int32_t id, IUnknown** out, char* typeName,
                                            unsigned typeNameSize) = 0; // 18
    virtual HWND PLUGINSDK_CALL GetWindow() = 0;                        // 19
    // Calls factory(real device, userData) once, when no wrapper is installed
    // yet, and hands out its result from GetActiveDevice from then on (null
    // and no call otherwise). A wrapper counts references at the real device
    // and answers GetTexture with the texture last set through it WITHOUT
    // adding a reference: the module's Direct3D 6 device relies on that.
    virtual IDirect3DDevice9* PLUGINSDK_CALL InstallDeviceWrapper(DeviceWrapperFactory factory,
                                                                  void* userData) = 0;         // 20
    virtual void PLUGINSDK_CALL RemoveDeviceWrapper(IDirect3DDevice9* wrapper) = 0;            // 21
    virtual void PLUGINSDK_CALL GetMultiSample(D3DMULTISAMPLE_TYPE* type, DWORD* quality) = 0; // 22
    virtual void PLUGINSDK_CALL SetMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality) = 0;   // 23
    virtual void PLUGINSDK_CALL SetSmaaLevel(int32_t level) = 0;                               // 24
    virtual void PLUGINSDK_CALL SetHardwareMode(bool on) = 0;                                  // 25
    virtual void PLUGINSDK_CALL BlitFrameBuffer(bool centre4by3) = 0;                          // 26
    virtual void PLUGINSDK_CALL ResolveFrameBuffer() = 0;                                      // 27
    virtual void PLUGINSDK_CALL BindFrameBuffer() = 0;                                         // 28
    virtual void PLUGINSDK_CALL BindBackBuffer() = 0;                                          // 29
    virtual void PLUGINSDK_CALL SetAlphaToCoverage(bool on) = 0;                               // 30
    virtual void PLUGINSDK_CALL GetFrameBufferSize(int32_t* width, int32_t* height) = 0;       // 31
    // Slot 32 is an ordinary member-function call (object in a register on
    // 32-bit Windows compilers), not the COM convention of the others.
    virtual void OnDeviceLost() = 0;            // 32
    virtual bool PLUGINSDK_CALL IsD3D9Ex() = 0; // 33

protected:
    ~ID3D9Context() = default;
};

static_assert(sizeof(ID3D9Context) == sizeof(void*), "an interface is its table pointer only");

} // namespace PluginSDK

#pragma pop_macro("CreateFont")
