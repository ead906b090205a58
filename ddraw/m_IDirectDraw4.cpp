/*
 * Implements the IDirectDraw4 object that the game creates surfaces and clippers from, along with
 * the map from Direct3D 9 textures to surfaces. Display mode queries go through a replaceable
 * settings reader, and setting a mode just records the request. Capabilities are asked of the
 * family's IDirectDraw object, so both interfaces give the same answer.
 */
#include "ddraw/m_IDirectDraw4.h"

#include "ddraw/FamilyMembers.h"
#include "ddraw/m_IDirectDraw.h"
#include "ddraw/m_IDirectDrawClipper.h"
#include "ddraw/m_IDirectDrawPalette.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "framework/ComPtr.h"

#include <vector>

SurfaceTextureMap::~SurfaceTextureMap()
{
    destroying_ = true;
    if (ownsSurfaces_) {
        std::vector<m_IDirectDrawSurface4*> surfaces;
        for (auto& entry : map_)
            surfaces.push_back(entry.second);
        for (m_IDirectDrawSurface4* s : surfaces)
            delete s;
    }
    map_.clear();
}

// Gives null for a texture no surface has registered; no reference is added to the surface.
m_IDirectDrawSurface4* SurfaceTextureMap::Find(IDirect3DTexture9* texture) const
{
    auto it = map_.find(texture);
    return it == map_.end() ? nullptr : it->second;
}

// The map merely stores the owner pointer, so passing this before construction has finished is
// harmless.
m_IDirectDraw4::m_IDirectDraw4(IUnknown*, std::shared_ptr<WrapperLookupTable> family)
    : FamilyMember<IDirectDraw4, &IID_IDirectDraw4>(std::move(family)), textureMap_(this)
{}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IDirectDraw4 || riid == IID_IUnknown)
        return ReturnSelf(out);
    return QueryFamilyMember(family_, riid, out);
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown*)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = new (std::nothrow) m_IDirectDrawClipper();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE* out, IUnknown*)
{
    // No real DirectDraw object exists to make the palette.
    return GlobalWrapperTable::Instance().WrapOrReuse<m_IDirectDrawPalette>(kNoRealObject, out);
}

// The null parent makes the new surface the top of its chain. Its constructor builds the pixel
// storage and any back buffers or mip levels, so one call can create several surfaces.
HRESULT STDMETHODCALLTYPE m_IDirectDraw4::CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE4* out, IUnknown*)
{
    if (!out || !desc)
        return DDERR_INVALIDPARAMS;
    *out = new (std::nothrow) m_IDirectDrawSurface4(*desc, family_, nullptr);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::EnumDisplayModes(DWORD flags, LPDDSURFACEDESC2 filter, LPVOID context,
                                                           LPDDENUMMODESCALLBACK2 callback)
{
    return EnumerateDisplayModes(readSettings_, flags, filter, context, callback);
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps)
{
    // Holds the reference the query returns and drops it on leaving, whichever return is taken.
    ComPtr<IDirectDraw> first;
    if (FAILED(QueryFamilyMember(family_, IID_IDirectDraw, first.ReceiveVoid())))
        return FillEmulatedCaps(driverCaps, emulationCaps);
    return first->GetCaps(driverCaps, emulationCaps);
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::GetDisplayMode(LPDDSURFACEDESC2 desc)
{
    return DescribeCurrentDisplayMode(readSettings_, desc);
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw4::SetDisplayMode(DWORD width, DWORD height, DWORD, DWORD refreshRate, DWORD)
{
    // The desktop mode is left alone, so GetDisplayMode still reports what the settings reader
    // gives, not these values. Colour depth and flags are dropped.
    requestedWidth_ = width;
    requestedHeight_ = height;
    requestedRefreshRate_ = refreshRate;
    return DD_OK;
}
