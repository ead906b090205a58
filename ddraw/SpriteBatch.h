// Sprite blits onto one render target, queued until something else reaches
// the device through the device context, then drawn as one D3DX sprite batch
// with the colour-key pixel shader: a screen of sprites costs one draw
// instead of one per sprite. The device is not touched while sprites wait.
// A destination key needs the destination's pixels, which a pixel shader
// cannot read from its own target: each such sprite is drawn on its own,
// after its destination rectangle was copied to a texture the shader reads.
#pragma once

#include "framework/ComPtr.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstddef>
#include <vector>

class DeviceStateSaver;

class SpriteBatch {
public:
    // What the shader constants and the filter of a batch depend on: every
    // sprite of one batch shares it.
    struct KeyState {
        BOOL hasSourceKey;
        DWORD sourceKey;
        BOOL hasDestinationKey;
        DWORD destinationKey;
        bool operator==(const KeyState& o) const
        {
            return hasSourceKey == o.hasSourceKey && (!hasSourceKey || sourceKey == o.sourceKey) &&
                hasDestinationKey == o.hasDestinationKey && (!hasDestinationKey || destinationKey == o.destinationKey);
        }
    };
    // The colour-key shader the batch is drawn with (either may be null).
    struct Shader {
        IDirect3DPixelShader9* pixelShader;
        ID3DXConstantTable* constants;
        bool checkAlpha; // the target is the primary
        // A texture of the target's size and format that takes the copies
        // of the destination; without one a destination key is not kept.
        IDirect3DTexture9* destinationCopy;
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
        RECT destinationRect;
        D3DXMATRIX transform;
    };

    // Begins a scene and the sprite, draws sprites [first, last) and ends
    // both; `saved` puts back what the drawing changes.
    void DrawScene(IDirect3DDevice9* device, ID3DXSprite* sprite, const Shader& shader, DeviceStateSaver* saved,
                   size_t first, size_t last) const;
    void SetKeyConstants(IDirect3DDevice9* device, ID3DXConstantTable* constants) const;
    // Copies the sprite's destination rectangle and points the shader at
    // the copy; false when nothing of it lies on the target.
    bool PrepareDestination(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& targetDesc,
                            IDirect3DSurface9* copy, ID3DXConstantTable* constants, const QueuedSprite& q) const;

    KeyState state_ = {FALSE, 0, FALSE, 0};
    std::vector<QueuedSprite> sprites_;
};
