// The Direct3D 6 members of a DirectDraw family, and their registration with
// the DirectDraw emulation, which hands them out from QueryInterface.
#pragma once

#include "ddraw/Direct3DSupport.h"

#include <memory>

// IID_IDirect3D3 or IID_IDirect3DDevice3: S_OK with the family's member
// (reference added, or a new one at count 1). Any other identifier:
// E_NOINTERFACE with a null out-parameter.
HRESULT QueryDirect3DMember(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out);

// Makes the Direct3D 6 members, the texture objects of texture surfaces and
// the device description known to DirectDraw (Direct3DSupport.h). Start-up
// calls it once, before the game can ask for DirectDraw.
void RegisterDirect3D6WithDirectDraw();
