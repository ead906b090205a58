/*
 * Copies a fixed set of device states into memory and writes them back, so that they outlive a
 * Reset, which returns a Direct3D 9 device to its defaults. Capture begins with Clear and marks
 * the snapshot taken as its last step; Apply does nothing without that mark. Both walk the same
 * tables and store a value by its position there, not by its enum number. Render targets, the
 * depth-stencil surface, stream sources, index buffer and shader constants are not included.
 * Render target 0 has to be bound before Apply, since binding it resets the viewport.
 */
#include "d3d9/DeviceStateSnapshot.h"

namespace {

// Every render state Direct3D 9 knows, but the debug monitor's token.
const D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ZENABLE,
    D3DRS_FILLMODE,
    D3DRS_SHADEMODE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_CULLMODE,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_FOGENABLE,
    D3DRS_SPECULARENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_RANGEFOGENABLE,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,
    D3DRS_WRAP1,
    D3DRS_WRAP2,
    D3DRS_WRAP3,
    D3DRS_WRAP4,
    D3DRS_WRAP5,
    D3DRS_WRAP6,
    D3DRS_WRAP7,
    D3DRS_CLIPPING,
    D3DRS_LIGHTING,
    D3DRS_AMBIENT,
    D3DRS_FOGVERTEXMODE,
    D3DRS_COLORVERTEX,
    D3DRS_LOCALVIEWER,
    D3DRS_NORMALIZENORMALS,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE,
    D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSCALEENABLE,
    D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B,
    D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS,
    D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE,
    D3DRS_POINTSIZE_MAX,
    D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_COLORWRITEENABLE,
    D3DRS_TWEENFACTOR,
    D3DRS_BLENDOP,
    D3DRS_POSITIONDEGREE,
    D3DRS_NORMALDEGREE,
    D3DRS_SCISSORTESTENABLE,
    D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_MINTESSELLATIONLEVEL,
    D3DRS_MAXTESSELLATIONLEVEL,
    D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z,
    D3DRS_ADAPTIVETESS_W,
    D3DRS_ENABLEADAPTIVETESSELLATION,
    D3DRS_TWOSIDEDSTENCILMODE,
    D3DRS_CCW_STENCILFAIL,
    D3DRS_CCW_STENCILZFAIL,
    D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC,
    D3DRS_COLORWRITEENABLE1,
    D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR,
    D3DRS_SRGBWRITEENABLE,
    D3DRS_DEPTHBIAS,
    D3DRS_WRAP8,
    D3DRS_WRAP9,
    D3DRS_WRAP10,
    D3DRS_WRAP11,
    D3DRS_WRAP12,
    D3DRS_WRAP13,
    D3DRS_WRAP14,
    D3DRS_WRAP15,
    D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA,
    D3DRS_BLENDOPALPHA,
};

// The enum has gaps (TEXCOORDINDEX is 11, BUMPENVLSCALE 22), so the states are listed and stored
// by position: COLOROP at index 0 of a stage's row, ALPHAARG0 at 15.
const D3DTEXTURESTAGESTATETYPE kStageStates[] = {
    D3DTSS_COLOROP,        D3DTSS_COLORARG1,
    D3DTSS_COLORARG2,      D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,      D3DTSS_ALPHAARG2,
    D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10,   D3DTSS_BUMPENVMAT11,
    D3DTSS_TEXCOORDINDEX,  D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_COLORARG0,      D3DTSS_ALPHAARG0,
};

// The first sampler state is 1 (D3DSAMP_ADDRESSU), the last 13.
constexpr DWORD kFirstSamplerState = D3DSAMP_ADDRESSU;

// Transform numbers are sparse too, from 2 for the view to 256 for the first world matrix. Of the
// world matrices, the first four are kept.
const D3DTRANSFORMSTATETYPE kTransforms[] = {
    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3, D3DTS_TEXTURE4,
    D3DTS_TEXTURE5, D3DTS_TEXTURE6,   D3DTS_TEXTURE7, D3DTS_WORLD,    D3DTS_WORLD1,   D3DTS_WORLD2,   D3DTS_WORLD3,
};

// Takes the array by reference, so a pointer does not compile, and gives a constant that
// static_assert can use.
template <class T, size_t N>
constexpr size_t CountOf(const T (&)[N])
{
    return N;
}

// Tells whether a reference may be held across a reset: plain Direct3D 9 refuses Reset while a
// default-pool resource is alive. The pool starts as default, so an unknown type or a failed
// description answers false. GetLevelDesc exists only on the derived interfaces, hence the switch;
// level 0 speaks for the whole texture.
bool SurvivesReset(IDirect3DBaseTexture9* texture)
{
    D3DPOOL pool = D3DPOOL_DEFAULT;
    switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE: {
        D3DSURFACE_DESC d;
        if (SUCCEEDED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &d)))
            pool = d.Pool;
        break;
    }
    case D3DRTYPE_CUBETEXTURE: {
        D3DSURFACE_DESC d;
        if (SUCCEEDED(static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &d)))
            pool = d.Pool;
        break;
    }
    case D3DRTYPE_VOLUMETEXTURE: {
        D3DVOLUME_DESC d;
        if (SUCCEEDED(static_cast<IDirect3DVolumeTexture9*>(texture)->GetLevelDesc(0, &d)))
            pool = d.Pool;
        break;
    }
    default: break;
    }
    return pool != D3DPOOL_DEFAULT;
}

} // namespace

void DeviceStateSnapshot::Capture(IDirect3DDevice9* device)
{
    // A table that outgrows its member array stops the build here instead of writing past the
    // array's end.
    static_assert(CountOf(kRenderStates) <= sizeof(renderStates_) / sizeof(renderStates_[0]), "render states");
    static_assert(CountOf(kStageStates) <= sizeof(stageStates_[0]) / sizeof(DWORD), "stage states");
    static_assert(CountOf(kTransforms) <= sizeof(transforms_) / sizeof(transforms_[0]), "transforms");
    // Comes before the null test, so a null device leaves an empty snapshot, not the previous one.
    // Textures and the declaration are stored only in some cases below, and old ones would
    // otherwise remain.
    Clear();
    if (!device)
        return;
    for (size_t i = 0; i < CountOf(kRenderStates); ++i)
        device->GetRenderState(kRenderStates[i], &renderStates_[i]);
    for (DWORD stage = 0; stage < kStages; ++stage) {
        for (size_t i = 0; i < CountOf(kStageStates); ++i)
            device->GetTextureStageState(stage, kStageStates[i], &stageStates_[stage][i]);
        // State 1 + i goes to index i: ADDRESSU (1) to 0, state 13 to 12.
        for (DWORD i = 0; i < sizeof(samplerStates_[0]) / sizeof(DWORD); ++i)
            device->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(kFirstSamplerState + i),
                                    &samplerStates_[stage][i]);
        // Local to the loop, so the reference to a texture that is not kept ends with its stage.
        ComPtr<IDirect3DBaseTexture9> texture;
        if (SUCCEEDED(device->GetTexture(stage, texture.Receive())) && texture && SurvivesReset(texture.Get()))
            textures_[stage] = texture;
    }
    // A device created as pure refuses this read; the flag keeps Apply from setting a matrix that
    // was not filled.
    for (size_t i = 0; i < CountOf(kTransforms); ++i)
        transformRead_[i] = SUCCEEDED(device->GetTransform(kTransforms[i], &transforms_[i]));
    device->GetMaterial(&material_);
    for (DWORD i = 0; i < kLights; ++i) {
        // A light never set has no record to read.
        lights_[i].defined = SUCCEEDED(device->GetLight(i, &lights_[i].light)) &&
            SUCCEEDED(device->GetLightEnable(i, &lights_[i].enabled));
    }
    for (DWORD i = 0; i < kClipPlanes; ++i)
        device->GetClipPlane(i, clipPlanes_[i]);
    device->GetViewport(&viewport_);
    device->GetScissorRect(&scissor_);
    device->GetFVF(&fvf_);
    // A non-zero FVF already describes the vertex format; with zero the declaration is what has to
    // be remembered.
    if (fvf_ == 0)
        device->GetVertexDeclaration(declaration_.Receive());
    device->GetVertexShader(vertexShader_.Receive());
    device->GetPixelShader(pixelShader_.Receive());
    captured_ = true;
}

void DeviceStateSnapshot::Apply(IDirect3DDevice9* device) const
{
    if (!captured_ || !device)
        return;
    for (size_t i = 0; i < CountOf(kRenderStates); ++i)
        device->SetRenderState(kRenderStates[i], renderStates_[i]);
    for (DWORD stage = 0; stage < kStages; ++stage) {
        for (size_t i = 0; i < CountOf(kStageStates); ++i)
            device->SetTextureStageState(stage, kStageStates[i], stageStates_[stage][i]);
        for (DWORD i = 0; i < sizeof(samplerStates_[0]) / sizeof(DWORD); ++i)
            device->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(kFirstSamplerState + i),
                                    samplerStates_[stage][i]);
        // A stage that was empty or held a default-pool texture is left as the device has it, not
        // unbound.
        if (textures_[stage])
            device->SetTexture(stage, textures_[stage].Get());
    }
    for (size_t i = 0; i < CountOf(kTransforms); ++i)
        if (transformRead_[i])
            device->SetTransform(kTransforms[i], &transforms_[i]);
    device->SetMaterial(&material_);
    for (DWORD i = 0; i < kLights; ++i) {
        // Enabling an index that has no light makes Direct3D 9 create a default one there.
        if (!lights_[i].defined)
            continue;
        device->SetLight(i, &lights_[i].light);
        device->LightEnable(i, lights_[i].enabled);
    }
    for (DWORD i = 0; i < kClipPlanes; ++i)
        device->SetClipPlane(i, clipPlanes_[i]);
    device->SetViewport(&viewport_);
    device->SetScissorRect(&scissor_);
    // One or the other, since SetFVF and SetVertexDeclaration each replace the format the other
    // set.
    if (fvf_ != 0)
        device->SetFVF(fvf_);
    else if (declaration_)
        device->SetVertexDeclaration(declaration_.Get());
    // Set even when null, so that a device captured without shaders goes back to fixed-function
    // processing.
    device->SetVertexShader(vertexShader_.Get());
    device->SetPixelShader(pixelShader_.Get());
}

// Drops the references, so the snapshot keeps no object alive. The plain values stay in memory,
// but Apply tests captured_ before it reads them.
void DeviceStateSnapshot::Clear()
{
    captured_ = false;
    declaration_ = nullptr;
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    for (ComPtr<IDirect3DBaseTexture9>& texture : textures_)
        texture = nullptr;
}
