// The generated lookup tables (see SmaaTables.h for their layout).
#pragma once

#include "tools/smaatables/SmaaTables.h"

namespace smaa {

extern const unsigned char kAreaTableData[kAreaPitch * kAreaHeight];
extern const unsigned char kSearchTableData[kSearchPitch * kSearchHeight];

} // namespace smaa
