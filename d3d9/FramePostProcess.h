// Where the anti-aliasing pass plugs into the device context. The device
// context owns at most one such object and runs it from ResolveFrameBuffer
// when the anti-aliasing level is above 0.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <memory>

class IFramePostProcess {
public:
    virtual ~IFramePostProcess() {}
    virtual void SetLevel(int level) = 0;
    // input kind: 0 luma, 1 colour, 2 depth edge detection
    virtual void Run(IDirect3DTexture9* edgeInput, IDirect3DTexture9* colourInput, IDirect3DSurface9* destination,
                     int inputKind) = 0;
    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
};

// Builds the post-process for a device of the given frame size and level.
typedef std::unique_ptr<IFramePostProcess> (*FramePostProcessMaker)(IDirect3DDevice9* device, int width, int height,
                                                                    int level, void* userData);
