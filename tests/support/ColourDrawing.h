// Plain coloured shapes drawn straight onto a device in screen coordinates:
// the scenes the anti-aliasing tests and benchmark smooth.
#pragma once

#include <windows.h>
#include <d3d9.h>

namespace testsupport {

struct ColourVertex {
    float x, y, z, rhw;
    DWORD colour;
};
constexpr DWORD kColourVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The fixed pipeline passing vertex colours through: no shaders, lighting,
// culling, depth test or texture.
inline void SetColourVertexDrawing(IDirect3DDevice9* device)
{
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kColourVertexFvf);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTexture(0, nullptr);
}

} // namespace testsupport
