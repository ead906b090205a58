#include <windows.h>

#include "startup/Startup.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        startup::OnProcessAttach();
    else if (reason == DLL_PROCESS_DETACH)
        startup::OnProcessDetach(reserved != nullptr); // null: FreeLibrary, not the end of the process
    return TRUE;
}
