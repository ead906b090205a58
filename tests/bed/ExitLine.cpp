// nexil_exitline.dll: prints the process's very last line. Its detach runs
// when the loader unloads libraries at the end of ExitProcess, after the
// program's own teardown and after the module's exit interception, so a run
// that shows this line finished its shutdown. The runner trusts a lost exit
// code only after it.
#include <windows.h>

namespace {

// The C runtime closes its standard handles on the way out: keep a copy.
HANDLE g_output = nullptr;

} // namespace

extern "C" __declspec(dllexport) void WINAPI NexilExitLineArm() {}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out && out != INVALID_HANDLE_VALUE)
            DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &g_output, 0, FALSE, DUPLICATE_SAME_ACCESS);
    } else if (reason == DLL_PROCESS_DETACH && g_output) {
        static const char kLine[] = "process: shutdown complete\n";
        DWORD written = 0;
        WriteFile(g_output, kLine, sizeof(kLine) - 1, &written, nullptr);
        CloseHandle(g_output);
        g_output = nullptr;
    }
    return TRUE;
}
