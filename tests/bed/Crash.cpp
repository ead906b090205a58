// Dies of an access violation: the run must end at once with a failure.
#include <cstdio>

int main(int argc, char**)
{
    std::printf("crashing\n");
    std::fflush(stdout);
    volatile int* p = reinterpret_cast<int*>(static_cast<unsigned long>(argc - 1));
    *p = 1;
    return 0;
}
