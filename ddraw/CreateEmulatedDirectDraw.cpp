#include "ddraw/CreateEmulatedDirectDraw.h"

#include "ddraw/m_IDirectDraw.h"

HRESULT CreateEmulatedDirectDraw(IDirectDraw** out)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    std::shared_ptr<WrapperLookupTable> family = WrapperLookupTable::Create();
    if (!family)
        return E_OUTOFMEMORY;
    *out = family->GetOrCreate<m_IDirectDraw>(IID_IDirectDraw);
    // Our reference to the family goes here; the new object keeps it alive.
    return *out ? DD_OK : E_OUTOFMEMORY;
}
