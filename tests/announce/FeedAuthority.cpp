// The feed test bed's authority for programs that cannot trust it themselves
// (the stand-in game): run before them to add it to the user's trusted roots,
// and after them to take it out again.
//
//   feed_authority.exe add PEM       prints "authority: added (N stale removed)"
//   feed_authority.exe remove        prints "authority: removed N"
// A path starting with "/" is one of the machine's (Wine's drive Z:).

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/TestAuthority.h"

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "add") == 0) {
        std::string path = argv[2];
        if (!path.empty() && path[0] == '/')
            path = "Z:" + path;
        int stale = 0;
        std::string reason;
        if (!nexil::test::AddTestAuthority(path, &stale, &reason)) {
            std::printf("authority: not added: %s\n", reason.c_str());
            return 1;
        }
        std::printf("authority: added (%d stale removed)\n", stale);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "remove") == 0) {
        const int removed = nexil::test::RemoveTestAuthorities();
        std::printf("authority: removed %d\n", removed);
        return removed < 0 ? 1 : 0;
    }
    std::fprintf(stderr, "usage: feed_authority add PEM | remove\n");
    return 2;
}
