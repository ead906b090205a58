// Sprite blits onto one render target, queued until something else reaches
// the device through the device context, then drawn as one D3DX sprite batch
// with the colour-key pixel shader: a screen of sprites costs one draw
// instead of one per sprite. The device is not touched while sprites wait.
#pragma once

#include "framework/ComPtr.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <vector>

class SpriteBatch {
public:
    // What the shader constants and the filter of a batch depend on: every
    // sprite of one batch shares it.
    struct KeyState {
        BOOL hasSourceKey;
        DWORD sourceKey;
        BOOL hasDestinationKey;
        bool operator==(const KeyState& o) const
        {
            return hasSourceKey == o.hasSourceKey && (!hasSourceKey || sourceKey == o.sourceKey) &&
                hasDestinationKey == o.hasDestinationKey;
        }
    };
    // The colour-key shader the batch is drawn with (either may be null).
    struct Shader {
        IDirect3DPixelShader9* pixelShader;
        ID3DXConstantTable* constants;
        bool checkAlpha; // the target is the primary
    };

    const KeyState& State() const { return state_; }
    // The key state of the sprites queued from now on; the queue is empty.
    void SetState(const KeyState& state) { state_ = state; }
    bool IsEmpty() const { return sprites_.empty(); }
    // Holds a reference to the texture until the batch is drawn or goes.
    void Queue(IDirect3DTexture9* texture, const RECT& sourceRect, const RECT& destinationRect);
    // Draws the queue into `target` and empties it; the device state the
    // drawing changes is put back.
    void Draw(IDirect3DDevice9* device, ID3DXSprite* sprite, IDirect3DSurface9* target, const Shader& shader);

private:
    struct QueuedSprite {
        ComPtr<IDirect3DTexture9> texture;
        RECT sourceRect;
        D3DXMATRIX transform;
    };

    KeyState state_ = {FALSE, 0, FALSE};
    std::vector<QueuedSprite> sprites_;
};
