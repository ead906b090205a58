/* The bed's own probe: a program at the game's fixed base, without
 * relocations, that says how the root's loader ran it and ends threads the
 * two ways Wine ends them from a signal (TerminateThread, and ExitProcess for
 * those still running). Each of them must leave the process's exit code and
 * its shutdown line alone. */
#include <windows.h>
#include <stdio.h>

static DWORD WINAPI Waits(LPVOID unused)
{
    (void)unused;
    for (;;)
        Sleep(5);
}

static DWORD WINAPI Spins(LPVOID unused)
{
    volatile unsigned n = 0;
    (void)unused;
    for (;;)
        ++n;
}

int main(void)
{
    char ran[32] = "";
    HANDLE ended[4];
    int failures = 0;
    if (!GetEnvironmentVariableA("NEXIL_WINE_RAN", ran, sizeof(ran)))
        lstrcpyA(ran, "unknown");
    printf("probe: 32-bit code ran %s\n", ran);
    printf("probe: image at %p\n", (void*)GetModuleHandleA(NULL));

    /* Threads in a wait (inside a system call) and threads in plain code:
     * the signal reaches them in different states. */
    for (int i = 0; i < 4; ++i)
        ended[i] = CreateThread(NULL, 0, (i & 1) ? Spins : Waits, NULL, 0, NULL);
    for (int i = 0; i < 4; ++i)
        CreateThread(NULL, 0, (i & 1) ? Spins : Waits, NULL, 0, NULL);
    Sleep(100);
    for (int i = 0; i < 4; ++i) {
        if (!ended[i] || !TerminateThread(ended[i], 7) || WaitForSingleObject(ended[i], 30000) != WAIT_OBJECT_0) {
            printf("FAILED: thread %d was not ended\n", i);
            ++failures;
        }
    }
    printf("probe: 4 threads ended, 4 left running for the exit\n");
    printf("verdict: %s\n", failures ? "fail" : "pass");
    fflush(stdout);
    return failures ? 1 : 0;
}
