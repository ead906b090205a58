/*
 * Answers the game's calls on the Direct3D object: it enumerates devices and depth formats through
 * callbacks and creates the objects that rendering needs. Device enumeration reads the adapters
 * from Direct3D 9 and pairs them with one device description, taken from the family or, failing
 * that, from the template built here. Lights, materials and viewports are new objects on each
 * call, whereas the device comes from the family's lookup table.
 */
#include "d3d/m_IDirect3D3.h"

#include "d3d/DeviceContextLink.h"
#include "d3d/Direct3DFamily.h"
#include "d3d/StateTranslation.h"
#include "d3d/m_IDirect3DDevice3.h"
#include "d3d/m_IDirect3DLight.h"
#include "d3d/m_IDirect3DMaterial3.h"
#include "d3d/m_IDirect3DViewport3.h"
#include "framework/ComPtr.h"

#include <cstring>
#include <new>

// Registration hands the description over as raw bytes, so the compiler cannot compare the types;
// a size mismatch has to stop the build here.
static_assert(kDeviceDescriptionSize == sizeof(dx6::D3DDEVICEDESC),
              "the DirectDraw object keeps a whole device description");

namespace {

// The line and triangle caps differ only in their depth-compare bits, so those alone are a
// parameter.
dx6::D3DPRIMCAPS PrimitiveCaps(DWORD zCompareCaps)
{
    dx6::D3DPRIMCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    caps.dwMiscCaps = 0x70;
    caps.dwRasterCaps = 0x1101B0;
    caps.dwZCmpCaps = zCompareCaps;
    caps.dwSrcBlendCaps = 0x1FFF;
    caps.dwDestBlendCaps = 0x1FFF;
    caps.dwAlphaCmpCaps = 0xFF;
    caps.dwShadeCaps = 0xC500A;
    caps.dwTextureCaps = 0xD;
    caps.dwTextureFilterCaps = 0x300033F;
    caps.dwTextureBlendCaps = 0xCF;
    caps.dwTextureAddressCaps = 0x17;
    return caps;
}

} // namespace

dx6::D3DDEVICEDESC BuildDeviceDescriptionTemplate()
{
    static_assert(sizeof(dx6::D3DPRIMCAPS) == 56, "primitive caps layout");
    dx6::D3DDEVICEDESC d;
    // Zeroing first makes any member not set below read as zero rather than as stack leftovers.
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    d.dwFlags = 0x7FF;
    d.dcmColorModel = static_cast<dx6::D3DCOLORMODEL>(2); // RGB
    d.dwDevCaps = 0x21FF1;
    d.dtcTransformCaps.dwSize = sizeof(d.dtcTransformCaps);
    d.dtcTransformCaps.dwCaps = 0;
    d.bClipping = FALSE;
    d.dlcLightingCaps.dwSize = sizeof(d.dlcLightingCaps);
    d.dlcLightingCaps.dwCaps = 7;          // point, spot, directional
    d.dlcLightingCaps.dwLightingModel = 1; // RGB
    d.dlcLightingCaps.dwNumLights = 8;
    d.dpcLineCaps = PrimitiveCaps(0xFF);
    d.dpcTriCaps = PrimitiveCaps(0x88);
    d.dwDeviceRenderBitDepth = 0x700; // 16, 24 and 32 bits
    d.dwDeviceZBufferBitDepth = 0x700;
    d.dwMaxBufferSize = 0;
    d.dwMaxVertexCount = 65536;
    d.dwMinTextureWidth = 1;
    d.dwMinTextureHeight = 1;
    d.dwMaxTextureWidth = 2560;
    d.dwMaxTextureHeight = 2560;
    d.dwMinStippleWidth = 0;
    d.dwMaxStippleWidth = 32;
    d.dwMinStippleHeight = 0;
    d.dwMaxStippleHeight = 32;
    d.dwMaxAnisotropy = 1;
    d.dwStencilCaps = 0;
    d.dwFVFCaps = 8;
    d.dwTextureOpCaps = 0xDFFF;
    d.wMaxTextureBlendStages = 8;
    d.wMaxSimultaneousTextures = 8;
    return d;
}

bool ReadFamilyDeviceDescription(const std::shared_ptr<WrapperLookupTable>& family, dx6::D3DDEVICEDESC* out)
{
    return CopyFamilyDeviceDescription(family, out);
}

m_IDirect3D3::m_IDirect3D3(IUnknown*, std::shared_ptr<WrapperLookupTable> family)
    : FamilyMember<dx6::IDirect3D3, &dx6::IID_IDirect3D3>(std::move(family))
{}

HRESULT STDMETHODCALLTYPE m_IDirect3D3::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == dx6::IID_IDirect3D3 || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

HRESULT STDMETHODCALLTYPE m_IDirect3D3::EnumDevices(dx6::LPD3DENUMDEVICESCALLBACK callback, void* context)
{
    if (!callback)
        return E_INVALIDARG;
    dx6::D3DDEVICEDESC description;
    // A family without a description of its own still enumerates, with the template's values.
    if (!ReadFamilyDeviceDescription(family_, &description))
        description = BuildDeviceDescriptionTemplate();

    // The context is acquired on each call, and the ComPtr releases it on every return path.
    ComPtr<PluginSDK::ID3D9Context> service = ComPtr<PluginSDK::ID3D9Context>::Adopt(AcquireDeviceContext());
    if (!service)
        return E_FAIL;
    ComPtr<IDirect3D9> d3d;
    service->GetDirect3D(d3d.Receive());
    if (!d3d)
        return E_FAIL;
    const UINT adapters = d3d->GetAdapterCount();
    for (UINT i = 0; i < adapters; ++i) {
        D3DADAPTER_IDENTIFIER9 id;
        // A failing adapter ends the enumeration with an error, although the callback may already
        // have seen earlier adapters.
        if (FAILED(d3d->GetAdapterIdentifier(i, 0, &id)))
            return E_FAIL;
        // The callback takes a writable GUID pointer, so it gets a local copy. Like the strings in
        // `id`, it lives only for this iteration, so a callback must copy what it keeps.
        GUID guid = id.DeviceIdentifier;
        // Both descriptions are the same buffer, as hardware and software.
        if (callback(&guid, id.Description, id.DeviceName, &description, &description, context) == D3DENUMRET_CANCEL)
            break;
    }
    return D3D_OK;
}

// The outer object is ignored here and in the creation methods below, so nothing is aggregated.
HRESULT STDMETHODCALLTYPE m_IDirect3D3::CreateLight(dx6::IDirect3DLight** light, IUnknown*)
{
    if (!light)
        return E_INVALIDARG;
    *light = new (std::nothrow) m_IDirect3DLight();
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3D3::CreateMaterial(dx6::IDirect3DMaterial3** material, IUnknown*)
{
    if (!material)
        return E_INVALIDARG;
    *material = new (std::nothrow) m_IDirect3DMaterial3();
    return D3D_OK;
}

// A viewport is given the family, unlike lights and materials, which are made without it.
HRESULT STDMETHODCALLTYPE m_IDirect3D3::CreateViewport(dx6::IDirect3DViewport3** viewport, IUnknown*)
{
    if (!viewport)
        return E_INVALIDARG;
    *viewport = new (std::nothrow) m_IDirect3DViewport3(family_);
    return D3D_OK;
}

// The class id and target surface are ignored, since the device is the family's own member: a
// later call can get the same object with another reference. D3D_OK comes back even when no device
// was obtained, so the out-parameter is what tells.
HRESULT STDMETHODCALLTYPE m_IDirect3D3::CreateDevice(REFCLSID, IDirectDrawSurface4*, dx6::IDirect3DDevice3** device,
                                                     IUnknown*)
{
    if (!device)
        return E_INVALIDARG;
    *device = nullptr;
    if (!family_)
        return D3D_OK;
    void* member = nullptr;
    if (SUCCEEDED(QueryDirect3DMember(family_, dx6::IID_IDirect3DDevice3, &member)))
        *device = static_cast<dx6::IDirect3DDevice3*>(member);
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3D3::EnumZBufferFormats(REFCLSID, dx6::LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                           void* context)
{
    if (!callback)
        return E_INVALIDARG;
    for (const d3d6::DepthFormat& f : d3d6::kDepthFormats) {
        // Rebuilt for each callback, so a game that writes to it alters neither the next format
        // nor the constant table.
        DDPIXELFORMAT format;
        std::memset(&format, 0, sizeof(format));
        format.dwSize = sizeof(format);
        format.dwFlags = DDPF_ZBUFFER;
        format.dwZBufferBitDepth = f.bitDepth;
        format.dwZBitMask = f.bitMask;
        if (callback(&format, context) == D3DENUMRET_CANCEL)
            break;
    }
    return D3D_OK;
}

// Works on whichever device is active at the time of the call, and the ComPtr gives its reference
// back on return.
HRESULT STDMETHODCALLTYPE m_IDirect3D3::EvictManagedTextures()
{
    ComPtr<IDirect3DDevice9> device = ComPtr<IDirect3DDevice9>::Adopt(AcquireActiveDevice());
    if (!device)
        return D3DERR_INVALIDCALL;
    return device->EvictManagedResources();
}
