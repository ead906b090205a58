// Identifiers of the DirectDraw family's members, answered from any member
// (and from surfaces) through the family table.
#pragma once

#include "ddraw/WrapperTables.h"

#include <memory>

// S_OK with the member (reference added, or a new one at count 1), or
// E_NOINTERFACE with a null out-parameter for an identifier no member has.
HRESULT QueryFamilyMember(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out);
