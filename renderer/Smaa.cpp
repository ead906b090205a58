/*
 * Smooths the edges of a finished frame in three full-screen passes, each reading what the one
 * before it drew: edges from the edge input, blending weights from the edges and two lookup
 * tables, and the blended picture from the colour input and the weights. Create builds the effect
 * and the textures without insisting that they succeed; Run checks for them each time and falls
 * back to a plain copy. The frame size is compiled into the effect and fixed for the object's
 * life, while a change of level rebuilds the effect alone. Around a device reset, OnLostDevice has
 * to come before it and OnResetDevice after it.
 */
#include "renderer/Smaa.h"

#include "renderer/EffectLoader.h"
#include "tools/smaatables/SmaaTableData.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Indexed by preset number. PresetMacro clamps the number first, so lookups land on entries 1 ...
// 3.
const char* const kPresetMacros[] = {"SMAA_PRESET_LOW", "SMAA_PRESET_MEDIUM", "SMAA_PRESET_HIGH", "SMAA_PRESET_ULTRA",
                                     "SMAA_PRESET_CUSTOM"};

// Matches the vertex declaration made in Create: three position floats at offset 0, two texture
// coordinates at offset 12.
struct QuadVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(QuadVertex) == 20, "the quad is drawn with a stride of 20");

// Copies rows of a lookup table into level 0 of a texture at its pitch.
void Fill(IDirect3DTexture9* texture, const unsigned char* rows, int rowBytes, int rowCount)
{
    D3DLOCKED_RECT locked;
    // A texture that is missing or cannot be locked is left unfilled, and no error is reported.
    if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return;
    // Row by row, because the driver's pitch may be larger than the table's row; one copy of the
    // whole block would then shear the picture.
    for (int y = 0; y < rowCount; ++y)
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, rows + y * rowBytes,
                    static_cast<size_t>(rowBytes));
    texture->UnlockRect(0);
}

} // namespace

int Smaa::PresetFromLevel(int level)
{
    // Level 0 gives 1, level 2 stays 2 and level 7 gives 3.
    return level >= 3 ? 3 : level <= 1 ? 1 : level;
}

const char* Smaa::PresetMacro(int preset)
{
    return kPresetMacros[PresetFromLevel(preset)];
}

std::string Smaa::PixelSizeMacro(int width, int height)
{
    // 1920 by 1080 gives "float2(1.0 / 1920, 1.0 / 1080)", which the shader compiler evaluates as
    // an expression.
    return "float2(1.0 / " + std::to_string(width) + ", 1.0 / " + std::to_string(height) + ")";
}

std::unique_ptr<Smaa> Smaa::Create(IDirect3DDevice9* device, int width, int height, int level, SmaaEffectLoader loader)
{
    // Sizes of zero or less are refused here; later code divides by them and casts them to UINT.
    if (!device || width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<Smaa> smaa(new (std::nothrow) Smaa(device, width, height, std::move(loader)));
    if (!smaa)
        return nullptr;
    smaa->preset_ = PresetFromLevel(level);
    // A failure here still yields an object: without an effect, Run copies the colour input.
    smaa->BuildEffect();
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    device->CreateVertexDeclaration(elements, smaa->vertexDeclaration_.Receive());
    smaa->CreateTargets();
    return smaa;
}

Smaa::Smaa(IDirect3DDevice9* device, int width, int height, SmaaEffectLoader loader)
    : device_(device), width_(width), height_(height), loader_(std::move(loader))
{}

Smaa::~Smaa()
{
    // The effect goes first, so it no longer refers to any texture when the textures are released.
    ReleaseEffect();
    vertexDeclaration_ = nullptr;
    ReleaseTargets();
}

void Smaa::SetLevel(int level)
{
    int preset = PresetFromLevel(level);
    // Presets are compared after clamping, so going from level 3 to level 5 does not recompile
    // anything.
    if (preset == preset_)
        return;
    preset_ = preset;
    // The preset is a compile-time macro, hence the new effect. The targets depend on the frame
    // size alone and stay.
    ReleaseEffect();
    BuildEffect();
}

void Smaa::BuildEffect()
{
    if (!loader_)
        return;
    // Kept in a named string because the macro array points into it until the loader returns.
    const std::string pixelSize = PixelSizeMacro(width_, height_);
    // The pair of nulls ends the list; the loader is given no count.
    const D3DXMACRO macros[] = {
        {"SMAA_PIXEL_SIZE", pixelSize.c_str()}, {PresetMacro(preset_), "1"}, {nullptr, nullptr}};
    // Adopt takes over the reference the loader returns, so no extra one is added.
    effect_ = ComPtr<ID3DXEffect>::Adopt(loader_("shaders\\smaa.fx", "shaders", macros, 0));
    if (!effect_)
        return;
    auto param = [&](const char* name) { return effect_->GetParameterByName(nullptr, name); };
    auto technique = [&](const char* name) { return effect_->GetTechniqueByName(name); };
    // The strings have to match the names declared in the shader letter for letter, this shortened
    // one included. A name that is not found gives a null handle.
    handles_.threshold = param("threshld");
    handles_.maxSearchSteps = param("maxSearchSteps");
    handles_.maxSearchStepsDiag = param("maxSearchStepsDiag");
    handles_.cornerRounding = param("cornerRounding");
    handles_.areaTex = param("areaTex2D");
    handles_.searchTex = param("searchTex2D");
    handles_.colorTex = param("colorTex2D");
    handles_.depthTex = param("depthTex2D");
    handles_.edgesTex = param("edgesTex2D");
    handles_.blendTex = param("blendTex2D");
    handles_.lumaEdges = technique("LumaEdgeDetection");
    handles_.colorEdges = technique("ColorEdgeDetection");
    handles_.depthEdges = technique("DepthEdgeDetection");
    handles_.blendWeights = technique("BlendWeightCalculation");
    handles_.neighborhoodBlending = technique("NeighborhoodBlending");
}

void Smaa::ReleaseEffect()
{
    effect_ = nullptr;
    // Handles belong to the effect they were looked up in and mean nothing once it is gone.
    handles_ = Handles{};
}

void Smaa::CreateTargets()
{
    // Makes a frame-sized render target and takes its level 0 surface: the surface is drawn to,
    // the texture is sampled by the next pass. On failure both stay empty, which Run tests for.
    auto target = [&](ComPtr<IDirect3DTexture9>& texture, ComPtr<IDirect3DSurface9>& surface) {
        if (SUCCEEDED(device_->CreateTexture(static_cast<UINT>(width_), static_cast<UINT>(height_), 1,
                                             D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.Receive(),
                                             nullptr)))
            texture->GetSurfaceLevel(0, surface.Receive());
    };
    if (ownsEdges_)
        target(edgesTexture_, edgesSurface_);
    if (ownsBlend_)
        target(blendTexture_, blendSurface_);
    // D3DUSAGE_DYNAMIC is what lets Fill lock a default-pool texture. Its contents do not survive
    // a device reset, so the tables are copied again each time OnResetDevice comes here.
    if (SUCCEEDED(device_->CreateTexture(smaa::kAreaWidth, smaa::kAreaHeight, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8L8,
                                         D3DPOOL_DEFAULT, areaTexture_.Receive(), nullptr)))
        Fill(areaTexture_.Get(), smaa::kAreaTableData, smaa::kAreaPitch, smaa::kAreaHeight);
    if (SUCCEEDED(device_->CreateTexture(smaa::kSearchWidth, smaa::kSearchHeight, 1, D3DUSAGE_DYNAMIC, D3DFMT_L8,
                                         D3DPOOL_DEFAULT, searchTexture_.Receive(), nullptr)))
        Fill(searchTexture_.Get(), smaa::kSearchTableData, smaa::kSearchPitch, smaa::kSearchHeight);
}

void Smaa::ReleaseTargets()
{
    if (ownsEdges_) {
        // The surface holds a reference to its texture, so both have to go before the memory is
        // freed.
        edgesSurface_ = nullptr;
        edgesTexture_ = nullptr;
    }
    if (ownsBlend_) {
        blendSurface_ = nullptr;
        blendTexture_ = nullptr;
    }
    areaTexture_ = nullptr;
    searchTexture_ = nullptr;
}

void Smaa::OnLostDevice()
{
    // Default-pool textures must be gone before the device is reset. The vertex declaration
    // survives a reset and is kept.
    ReleaseTargets();
    if (effect_)
        effect_->OnLostDevice();
}

void Smaa::OnResetDevice()
{
    // To be called once the reset has succeeded, since resources cannot be created on a lost
    // device.
    CreateTargets();
    if (effect_)
        effect_->OnResetDevice();
}

void Smaa::DrawQuad(D3DXHANDLE technique)
{
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad moves half a pixel left and
    // up to line texels up with pixels. Clip space is 2 wide: at a width of 4 a pixel takes 0.5,
    // half of it is 0.25 = 1 / 4, and the left edge lies at -1.25.
    const float w = 1.0f / static_cast<float>(width_), h = 1.0f / static_cast<float>(height_);
    const QuadVertex quad[4] = {{-1.0f - w, 1.0f + h, 0.5f, 0.0f, 0.0f},
                                {1.0f - w, 1.0f + h, 0.5f, 1.0f, 0.0f},
                                {-1.0f - w, -1.0f + h, 0.5f, 0.0f, 1.0f},
                                {1.0f - w, -1.0f + h, 0.5f, 1.0f, 1.0f}};
    effect_->SetTechnique(technique);
    UINT passes = 0;
    // Flags of 0 make the effect save the device state it changes and put it back in End, so each
    // Begin that succeeds needs its End.
    if (FAILED(effect_->Begin(&passes, 0)))
        return;
    // One pass per technique is drawn; further passes would be ignored.
    if (passes > 0 && SUCCEEDED(effect_->BeginPass(0))) {
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        effect_->EndPass();
    }
    effect_->End();
}

void Smaa::CopyInput(IDirect3DTexture9* colourInput, IDirect3DSurface9* destination)
{
    ComPtr<IDirect3DSurface9> source;
    // Also the fallback of Run, so missing arguments are tolerated and simply copy nothing. Null
    // rectangles stand for the whole surfaces.
    if (colourInput && destination && SUCCEEDED(colourInput->GetSurfaceLevel(0, source.Receive())))
        device_->StretchRect(source.Get(), nullptr, destination, nullptr, D3DTEXF_NONE);
}

void Smaa::Run(IDirect3DTexture9* edgeInput, IDirect3DTexture9* colourInput, IDirect3DSurface9* destination,
               int inputKind)
{
    // An input kind outside the three leaves the technique null, which leads to the copy below.
    D3DXHANDLE edgeTechnique = inputKind == kLuma ? handles_.lumaEdges
        : inputKind == kColor                     ? handles_.colorEdges
        : inputKind == kDepth                     ? handles_.depthEdges
                                                  : nullptr;
    // The passes address pixels by the frame size the effect was built for;
    // other sizes would be blended at the wrong places.
    auto fits = [this](IDirect3DTexture9* texture) {
        D3DSURFACE_DESC desc;
        return texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Width == static_cast<UINT>(width_) &&
            desc.Height == static_cast<UINT>(height_);
    };
    D3DSURFACE_DESC destinationDesc = {};
    const bool sizesFit = fits(edgeInput) && fits(colourInput) && destination &&
        SUCCEEDED(destination->GetDesc(&destinationDesc)) && destinationDesc.Width == static_cast<UINT>(width_) &&
        destinationDesc.Height == static_cast<UINT>(height_);
    if (!effect_ || !edgeTechnique || !edgesSurface_ || !blendSurface_ || !areaTexture_ || !searchTexture_ ||
        !sizesFit) {
        CopyInput(colourInput, destination);
        return;
    }

    // GetRenderTarget adds a reference, which the ComPtr gives back after the target has been
    // restored at the end.
    ComPtr<IDirect3DSurface9> previousTarget;
    device_->GetRenderTarget(0, previousTarget.Receive());
    device_->SetVertexDeclaration(vertexDeclaration_.Get());
    // The frame is resolved outside the host's scene; a scene already open is
    // left to its owner.
    const bool ownScene = SUCCEEDED(device_->BeginScene());

    // Edge detection.
    device_->SetRenderTarget(0, edgesSurface_.Get());
    // Wipes the last frame's edges, which would otherwise remain wherever this pass writes
    // nothing. Setting the target has already reset the viewport to its full size.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    effect_->SetFloat(handles_.threshold, threshold_);
    effect_->SetFloat(handles_.maxSearchSteps, static_cast<float>(maxSearchSteps_));
    effect_->SetFloat(handles_.maxSearchStepsDiag, static_cast<float>(maxSearchStepsDiag_));
    effect_->SetFloat(handles_.cornerRounding, cornerRounding_);
    // Luma and colour detection share the colour slot; depth has its own.
    effect_->SetTexture(inputKind == kDepth ? handles_.depthTex : handles_.colorTex, edgeInput);
    DrawQuad(edgeTechnique);

    // Blending weights.
    device_->SetRenderTarget(0, blendSurface_.Get());
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    effect_->SetTexture(handles_.edgesTex, edgesTexture_.Get());
    effect_->SetTexture(handles_.areaTex, areaTexture_.Get());
    effect_->SetTexture(handles_.searchTex, searchTexture_.Get());
    DrawQuad(handles_.blendWeights);

    // Neighbourhood blending.
    device_->SetRenderTarget(0, destination);
    // Replaces the edge input set for the first pass, which may have been another texture in the
    // same slot.
    effect_->SetTexture(handles_.colorTex, colourInput);
    effect_->SetTexture(handles_.blendTex, blendTexture_.Get());
    DrawQuad(handles_.neighborhoodBlending);

    if (ownScene)
        device_->EndScene();
    // The effect must not keep default-pool textures alive: a device reset
    // fails while any of them exists.
    for (D3DXHANDLE t : {handles_.colorTex, handles_.depthTex, handles_.edgesTex, handles_.blendTex, handles_.areaTex,
                         handles_.searchTex})
        effect_->SetTexture(t, nullptr);
    device_->SetRenderTarget(0, previousTarget.Get());
}

std::unique_ptr<IFramePostProcess> MakeSmaaPostProcess(IDirect3DDevice9* device, int width, int height, int level,
                                                       void* pluginContext)
{
    PluginSDK::IContext* context = static_cast<PluginSDK::IContext*>(pluginContext);
    // The lambda holds plain pointers and is called again on each change of preset, so device and
    // context have to outlive the returned object.
    SmaaEffectLoader loader = [device, context](const char* fileName, const char* includeFolder,
                                                const D3DXMACRO* macros, DWORD flags) {
        return LoadEffectFile(fileName, includeFolder, device, context, macros, flags);
    };
    return Smaa::Create(device, width, height, level, std::move(loader));
}
