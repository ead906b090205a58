// The anti-aliasing post-process of the final frame: edge detection,
// blending-weight calculation and neighbourhood blending with the effect
// shaders\smaa.fx and its two lookup tables.
#pragma once

#include "d3d9/FramePostProcess.h"
#include "framework/ComPtr.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <memory>
#include <string>

// (file name, include folder, macros, flags) -> effect or null.
using SmaaEffectLoader = std::function<ID3DXEffect*(const char*, const char*, const D3DXMACRO*, DWORD)>;

class Smaa final : public IFramePostProcess {
public:
    enum InputKind { kLuma = 0, kColor = 1, kDepth = 2 };

    static std::unique_ptr<Smaa> Create(IDirect3DDevice9* device, int width, int height, int level,
                                        SmaaEffectLoader loader);
    ~Smaa() override;

    Smaa(const Smaa&) = delete;
    Smaa& operator=(const Smaa&) = delete;

    void SetLevel(int level) override;
    // Without an effect, for an unknown input kind, or when the inputs or the
    // destination are not of the frame size, the colour input is copied to
    // the destination instead.
    void Run(IDirect3DTexture9* edgeInput, IDirect3DTexture9* colourInput, IDirect3DSurface9* destination,
             int inputKind) override;
    void OnLostDevice() override;
    void OnResetDevice() override;

    // 1 medium, 2 high, 3 ultra.
    static int PresetFromLevel(int level);
    static const char* PresetMacro(int preset);
    static std::string PixelSizeMacro(int width, int height);

private:
    Smaa(IDirect3DDevice9* device, int width, int height, SmaaEffectLoader loader);

    void BuildEffect();
    void ReleaseEffect();
    void CreateTargets();
    void ReleaseTargets();
    void DrawQuad(D3DXHANDLE technique);
    void CopyInput(IDirect3DTexture9* colourInput, IDirect3DSurface9* destination);

    IDirect3DDevice9* device_; // the device context's, borrowed
    ComPtr<ID3DXEffect> effect_;
    ComPtr<IDirect3DVertexDeclaration9> vertexDeclaration_;
    ComPtr<IDirect3DTexture9> edgesTexture_;
    ComPtr<IDirect3DSurface9> edgesSurface_;
    bool ownsEdges_ = true;
    ComPtr<IDirect3DTexture9> blendTexture_;
    ComPtr<IDirect3DSurface9> blendSurface_;
    bool ownsBlend_ = true;
    ComPtr<IDirect3DTexture9> areaTexture_;
    ComPtr<IDirect3DTexture9> searchTexture_;
    struct Handles {
        D3DXHANDLE threshold, maxSearchSteps, maxSearchStepsDiag, cornerRounding;
        D3DXHANDLE areaTex, searchTex, colorTex, depthTex, edgesTex, blendTex;
        D3DXHANDLE lumaEdges, colorEdges, depthEdges, blendWeights, neighborhoodBlending;
    } handles_ = {};
    int maxSearchSteps_ = 16;
    int maxSearchStepsDiag_ = 8;
    float cornerRounding_ = 0.25f;
    float threshold_ = 0.1f;
    int width_, height_;
    SmaaEffectLoader loader_;
    int preset_ = 1;
};

// Maker for the device context: the effect comes through LoadEffectFile with
// the framework context passed as user data (a PluginSDK::IContext*).
std::unique_ptr<IFramePostProcess> MakeSmaaPostProcess(IDirect3DDevice9* device, int width, int height, int level,
                                                       void* pluginContext);
