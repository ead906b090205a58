// A plug-in that draws with GDI calls CreateFont next to the SDK headers.
#include "sdk/ID3D9Context.h"

#include "tests/plugins/GdiBesideTheSdk.h"

bool CreateGdiFontBesideTheSdk()
{
    HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, TEXT("Arial"));
    if (!font)
        return false;
    DeleteObject(font);
    return true;
}
