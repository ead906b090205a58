// The Direct3D 6 members of a DirectDraw family, for DirectDraw objects to
// hand out from QueryInterface without the legacy Direct3D headers.
#pragma once

#include "ddraw/WrapperTables.h"

#include <memory>

// IID_IDirect3D3 or IID_IDirect3DDevice3: S_OK with the family's member
// (reference added, or a new one at count 1). Any other identifier:
// E_NOINTERFACE with a null out-parameter.
HRESULT QueryDirect3DMember(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out);
