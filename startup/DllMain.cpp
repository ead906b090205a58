#include <windows.h>

#include "startup/Startup.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        startup::OnProcessAttach();
    return TRUE;
}
