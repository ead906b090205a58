// Ends in a chosen way after printing its verdict, for the runner's rule on
// exit codes lost at the end of a run:
//   crash       an access violation during static destruction
//   terminate   TerminateProcess with code 1 before the libraries unload
//   vanish      TerminateProcess with code 0 before the libraries unload (as
//               a crash in teardown that Wine reports as a clean exit)
//   failed      a GoogleTest failure line, then exit code 1
//   lost        a clean shutdown that ends with exit code 1 (as Wine's
//               unloading sometimes reports a finished program)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* g_mode = "";

struct CrashOnDestruction {
    ~CrashOnDestruction()
    {
        if (std::strcmp(g_mode, "crash") == 0) {
            volatile int* p = nullptr;
            *p = 1;
        }
    }
} g_crash;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    g_mode = argv[1];
    if (std::strcmp(g_mode, "failed") == 0)
        std::printf("[  FAILED  ] Case.Fails\n");
    std::printf("verdict: pass\n");
    std::fflush(stdout);
    if (std::strcmp(g_mode, "terminate") == 0)
        TerminateProcess(GetCurrentProcess(), 1);
    if (std::strcmp(g_mode, "vanish") == 0)
        TerminateProcess(GetCurrentProcess(), 0);
    if (std::strcmp(g_mode, "crash") == 0)
        return 0;
    return 1;
}
