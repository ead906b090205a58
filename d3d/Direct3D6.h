// The legacy Direct3D interfaces beside Direct3D 9. Their type headers clash
// with Direct3D 9's (colour, vector, matrix and enum names), so the legacy
// ones live in the namespace dx6; their identifiers still link, being
// declared extern "C".
#pragma once

#include <windows.h>
#include <ddraw.h>
#include <d3d9.h>

namespace dx6 {
#include <d3d.h>
}

// A legacy material handle is the material's address: 32-bit pointers only.
static_assert(sizeof(void*) == sizeof(dx6::D3DMATERIALHANDLE), "material handles hold an address");
static_assert(sizeof(dx6::D3DDEVICEDESC) == 252, "DirectX 6 device description layout");
static_assert(sizeof(dx6::D3DMATERIAL) == 80, "legacy material record");
static_assert(sizeof(dx6::D3DLIGHT2) == 80, "legacy light record with flags");
static_assert(sizeof(D3DLIGHT9) == 104, "Direct3D 9 light record");
static_assert(sizeof(dx6::D3DVIEWPORT2) == 44, "legacy viewport record");
static_assert(sizeof(dx6::D3DRECT) == sizeof(D3DRECT), "clear rectangles pass through unchanged");
static_assert(sizeof(dx6::D3DMATRIX) == sizeof(D3DMATRIX), "matrices pass through unchanged");
