// Sleeps forever: the runner must kill it at its timeout.
#include <windows.h>
#include <cstdio>

int main()
{
    std::printf("hanging\n");
    std::fflush(stdout);
    for (;;)
        Sleep(1000);
}
