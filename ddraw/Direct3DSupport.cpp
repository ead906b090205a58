/*
 * Connects the DirectDraw objects of a family with the Direct3D side. One process-wide table holds
 * the registered members, and the lookups reach a family's objects through QueryFamilyMember, then
 * cast to the emulated class.
 */
#include "ddraw/Direct3DSupport.h"

#include "ddraw/FamilyMembers.h"
#include "ddraw/m_IDirectDraw.h"
#include "ddraw/m_IDirectDraw4.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "framework/ComPtr.h"

#include <cstring>

static_assert(m_IDirectDraw::kDeviceDescriptionSize == kDeviceDescriptionSize,
              "the DirectDraw object keeps a whole device description");

namespace {

Direct3DMembers g_members = {};

} // namespace

void RegisterDirect3DMembers(const Direct3DMembers& members)
{
    g_members = members;
    // A null description leaves the template set by an earlier registration in place.
    if (members.deviceDescription)
        m_IDirectDraw::SetDeviceDescriptionTemplate(members.deviceDescription);
    // The stored table never exposes the description: RegisteredDirect3DMembers shows null there
    // even when one was supplied.
    g_members.deviceDescription = nullptr;
}

const Direct3DMembers& RegisteredDirect3DMembers()
{
    return g_members;
}

bool CopyFamilyDeviceDescription(const std::shared_ptr<WrapperLookupTable>& family, void* out)
{
    ComPtr<IDirectDraw> first;
    if (!family || FAILED(QueryFamilyMember(family, IID_IDirectDraw, first.ReceiveVoid())) || !first)
        return false;
    // out must have room for kDeviceDescriptionSize bytes; on a false return it is left unwritten.
    std::memcpy(out, static_cast<m_IDirectDraw*>(first.Get())->DeviceDescription(), kDeviceDescriptionSize);
    return true;
}

IDirectDrawSurface4* FindTextureSurface(const std::shared_ptr<WrapperLookupTable>& family, IDirect3DTexture9* texture)
{
    ComPtr<IDirectDraw4> ddraw;
    if (FAILED(QueryFamilyMember(family, IID_IDirectDraw4, ddraw.ReceiveVoid())) || !ddraw)
        return nullptr;
    return static_cast<m_IDirectDraw4*>(ddraw.Get())->TextureMap().Find(texture);
}

IDirect3DSurface9* AcquireRenderTargetSurface(IDirectDrawSurface4* surface)
{
    m_IDirectDrawSurface4* emulated = static_cast<m_IDirectDrawSurface4*>(surface);
    // Stays null when there is no surface or it has no backing.
    IDirect3DSurface9* target = nullptr;
    if (emulated && emulated->Backing())
        emulated->Backing()->GetSurface(&target);
    return target;
}
