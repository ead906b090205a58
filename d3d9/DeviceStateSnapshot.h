// The fixed-function state of the device, carried across a reset. Reset puts
// every Direct3D 9 state back to its default, while the game's Direct3D 6
// device keeps what the game set, often once at start (transforms, lights,
// culling, filters): without this the first frame after a reset is drawn
// with default state.
#pragma once

#include "framework/ComPtr.h"

#include <d3d9.h>

#include <cstddef>

class DeviceStateSnapshot {
public:
    static constexpr size_t kStages = 8;
    static constexpr size_t kLights = 8;
    static constexpr size_t kClipPlanes = 6;

    // Reads the state of `device`. Textures of the default pool are not
    // kept: they do not survive the reset, and a reference held on one makes
    // the platform refuse it.
    void Capture(IDirect3DDevice9* device);
    // Writes back what Capture read; nothing before a capture.
    void Apply(IDirect3DDevice9* device) const;
    // Forgets what was read and lets go of the bindings held.
    void Clear();
    bool Captured() const { return captured_; }

private:
    struct Light {
        D3DLIGHT9 light = {};
        BOOL enabled = FALSE;
        bool defined = false;
    };

    bool captured_ = false;
    DWORD renderStates_[112] = {};
    DWORD stageStates_[kStages][16] = {};
    DWORD samplerStates_[kStages][13] = {};
    D3DMATRIX transforms_[14] = {};
    bool transformRead_[14] = {};
    D3DMATERIAL9 material_ = {};
    Light lights_[kLights];
    float clipPlanes_[kClipPlanes][4] = {};
    D3DVIEWPORT9 viewport_ = {};
    RECT scissor_ = {};
    DWORD fvf_ = 0;
    ComPtr<IDirect3DVertexDeclaration9> declaration_;
    ComPtr<IDirect3DVertexShader9> vertexShader_;
    ComPtr<IDirect3DPixelShader9> pixelShader_;
    ComPtr<IDirect3DBaseTexture9> textures_[kStages];
};
