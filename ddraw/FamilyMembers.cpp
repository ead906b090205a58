#include "ddraw/FamilyMembers.h"

#include "ddraw/Direct3DSupport.h"
#include "ddraw/m_IDirectDraw.h"
#include "ddraw/m_IDirectDraw4.h"

namespace {

template <class Member, class Interface>
HRESULT Hand(const std::shared_ptr<WrapperLookupTable>& family, REFIID iid, void** out)
{
    const bool existed = family->Find(iid) != nullptr;
    Member* member = family->GetOrCreate<Member>(iid);
    if (!member) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    if (existed)
        member->AddRef();
    *out = static_cast<Interface*>(member);
    return S_OK;
}

} // namespace

HRESULT QueryFamilyMember(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out)
{
    if (family) {
        if (riid == IID_IDirectDraw)
            return Hand<m_IDirectDraw, IDirectDraw>(family, riid, out);
        if (riid == IID_IDirectDraw4)
            return Hand<m_IDirectDraw4, IDirectDraw4>(family, riid, out);
    }
    // The other members (IDirect3D3, IDirect3DDevice3) are the Direct3D 6
    // emulation's.
    if (const auto queryMember = RegisteredDirect3DMembers().queryMember)
        return queryMember(family, riid, out);
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
}
