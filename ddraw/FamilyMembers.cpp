/*
 * Routes an identifier to whoever owns it: the two DirectDraw ones go to the family table, while
 * others, and requests without a family, go to the registered Direct3D function.
 */
#include "ddraw/FamilyMembers.h"

#include "ddraw/Direct3DSupport.h"
#include "ddraw/m_IDirectDraw.h"
#include "ddraw/m_IDirectDraw4.h"

HRESULT QueryFamilyMember(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out)
{
    if (family) {
        if (riid == IID_IDirectDraw)
            return family->HandOut<m_IDirectDraw, IDirectDraw>(riid, out);
        if (riid == IID_IDirectDraw4)
            return family->HandOut<m_IDirectDraw4, IDirectDraw4>(riid, out);
    }
    // The other members (IDirect3D3, IDirect3DDevice3) are the Direct3D 6
    // emulation's.
    if (const auto queryMember = RegisteredDirect3DMembers().queryMember)
        return queryMember(family, riid, out);
    // Reached only while no such function is registered.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
}
