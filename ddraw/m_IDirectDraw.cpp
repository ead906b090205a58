/*
 * Implements the first DirectDraw interface of a family without a driver. Queries for its own
 * identifiers return the object itself and the rest go to the family, while the creators fail and
 * capabilities come from the shared emulated answer. The device description is a file-wide
 * template that each new object copies, so the template has to be set before the object is
 * constructed to show up in it.
 */
#include "ddraw/m_IDirectDraw.h"

#include "ddraw/DisplayModes.h"
#include "ddraw/FamilyMembers.h"
#include "ddraw/m_IDirectDraw4.h"
#include "ddraw/m_IDirectDrawPalette.h"

#include <cstring>

namespace {

// What the Direct3D 6 emulation registered at start-up; zero without it.
uint8_t g_deviceDescriptionTemplate[m_IDirectDraw::kDeviceDescriptionSize];

} // namespace

void m_IDirectDraw::SetDeviceDescriptionTemplate(const uint8_t* bytes)
{
    // Reads exactly kDeviceDescriptionSize bytes, so the caller must supply at least that many.
    std::memcpy(g_deviceDescriptionTemplate, bytes, kDeviceDescriptionSize);
}

m_IDirectDraw::m_IDirectDraw(IUnknown*, std::shared_ptr<WrapperLookupTable> family)
    : FamilyMember<IDirectDraw, &IID_IDirectDraw>(std::move(family))
{
    std::memcpy(deviceDescription_, g_deviceDescriptionTemplate, kDeviceDescriptionSize);
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // The class identifier is accepted here as well as the interface identifiers.
    if (riid == IID_IDirectDraw || riid == CLSID_DirectDraw || riid == IID_IUnknown)
        return ReturnSelf(out);
    return QueryFamilyMember(family_, riid, out);
}

// The pass-through creators have no real object to call: the failed call's
// code comes back through wrap-or-reuse unchanged.
HRESULT STDMETHODCALLTYPE m_IDirectDraw::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*)
{
    return kNoRealObject;
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw::CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE* out, IUnknown*)
{
    // WrapOrReuse returns on the failed code before it reads or writes out, so the caller's
    // pointer stays as it was.
    return GlobalWrapperTable::Instance().WrapOrReuse<m_IDirectDrawPalette>(kNoRealObject, out);
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw::CreateSurface(LPDDSURFACEDESC, LPDIRECTDRAWSURFACE*, IUnknown*)
{
    return kNoRealObject;
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw::DuplicateSurface(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE*)
{
    return kNoRealObject;
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw::GetGDISurface(LPDIRECTDRAWSURFACE*)
{
    return kNoRealObject;
}

HRESULT STDMETHODCALLTYPE m_IDirectDraw::GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps)
{
    return FillEmulatedCaps(driverCaps, emulationCaps);
}
