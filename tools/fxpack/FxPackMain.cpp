// fxpack [-DNAME[=VALUE]]... input.fx output
// Writes the packed effect binary of input.fx; prints the reason and exits
// with 1 when the file cannot be packed.
#include "tools/fxpack/FxPack.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::vector<fxpack::Macro> macros;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-D", 2) == 0) {
            std::string def = argv[i] + 2;
            size_t eq = def.find('=');
            macros.push_back(eq == std::string::npos ? fxpack::Macro{def, "1"}
                                                     : fxpack::Macro{def.substr(0, eq), def.substr(eq + 1)});
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: fxpack [-DNAME[=VALUE]]... input.fx output\n");
        return 2;
    }
    std::string error;
    if (!fxpack::PackEffectToFile(files[0], macros, files[1], &error)) {
        std::fprintf(stderr, "fxpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
