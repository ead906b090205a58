// Records what the real device has bound at each DrawPrimitiveUP: render
// target 0 and the textures of the first sampler stages, with their
// descriptions. Pointers are kept without references (a default-pool object
// held here would stop a device reset); they stay valid as long as their
// owner keeps them.
#pragma once

#include "tests/support/DeviceTablePatch.h"

#include <vector>

namespace testsupport {

class DrawSpy : public DeviceHook<DrawSpy> {
public:
    struct Texture {
        IDirect3DTexture9* texture = nullptr; // not counted
        D3DSURFACE_DESC level0 = {};
        DWORD levels = 0;
    };
    struct Draw {
        IDirect3DSurface9* target = nullptr; // not counted
        D3DSURFACE_DESC targetDesc = {};
        std::vector<Texture> textures; // the 2D textures bound, in stage order
    };

    explicit DrawSpy(IDirect3DDevice9* device) : DeviceHook(device)
    {
        patch_.Replace(kDrawPrimitiveUP, reinterpret_cast<void*>(&HookDrawPrimitiveUP));
    }

    // The first texture of `draw` whose level 0 has this size and format, or
    // null.
    static const Texture* Find(const Draw& draw, UINT width, UINT height, D3DFORMAT format)
    {
        for (const Texture& t : draw.textures)
            if (t.level0.Width == width && t.level0.Height == height && t.level0.Format == format)
                return &t;
        return nullptr;
    }

    std::vector<Draw> draws;

private:
    static constexpr int kDrawPrimitiveUP = 83;
    static constexpr DWORD kStages = 8;
    typedef HRESULT(WINAPI* DrawPrimitiveUPFn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, const void*, UINT);

    static HRESULT WINAPI HookDrawPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE type, UINT count,
                                              const void* vertices, UINT stride)
    {
        DrawSpy* spy = Current();
        Draw draw;
        IDirect3DSurface9* target = nullptr;
        if (SUCCEEDED(d->GetRenderTarget(0, &target)) && target) {
            draw.target = target;
            target->GetDesc(&draw.targetDesc);
            target->Release();
        }
        for (DWORD stage = 0; stage < kStages; ++stage) {
            IDirect3DBaseTexture9* base = nullptr;
            if (FAILED(d->GetTexture(stage, &base)) || !base)
                continue;
            IDirect3DTexture9* texture = nullptr;
            if (SUCCEEDED(base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture)))) {
                Texture t;
                t.texture = texture;
                t.levels = texture->GetLevelCount();
                texture->GetLevelDesc(0, &t.level0);
                draw.textures.push_back(t);
                texture->Release();
            }
            base->Release();
        }
        spy->draws.push_back(draw);
        return spy->patch_.Original<DrawPrimitiveUPFn>(kDrawPrimitiveUP)(d, type, count, vertices, stride);
    }
};

} // namespace testsupport
