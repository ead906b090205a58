// fxpack [-DNAME[=VALUE]]... input.fx output
// fxpack --cache FOLDER input.fx [-DNAME[=VALUE]]... [-- [-DNAME[=VALUE]]...]...
// Writes the packed effect binary of input.fx; with --cache, one cache file
// per set of macros (sets separated by --) under the name the module's effect
// loader looks for, each path printed on a line of its own. Prints the
// reason and exits with 1 when the file cannot be packed, 2 for a wrong
// command line.
#include "tools/fxpack/FxPack.h"

#include <cstdio>
#include <cstring>

namespace {

fxpack::Macro MacroOf(const char* definition)
{
    const std::string def = definition;
    const size_t eq = def.find('=');
    return eq == std::string::npos ? fxpack::Macro{def, "1"} : fxpack::Macro{def.substr(0, eq), def.substr(eq + 1)};
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: fxpack [-DNAME[=VALUE]]... input.fx output\n"
                 "       fxpack --cache FOLDER input.fx [-DNAME[=VALUE]]... [-- [-DNAME[=VALUE]]...]...\n");
    return 2;
}

int PackIntoCache(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const std::string folder = argv[2], input = argv[3];
    std::vector<std::vector<fxpack::Macro>> sets(1);
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            sets.emplace_back();
        else if (std::strncmp(argv[i], "-D", 2) == 0)
            sets.back().push_back(MacroOf(argv[i] + 2));
        else
            return Usage();
    }
    for (const auto& macros : sets) {
        std::string written, error;
        if (!fxpack::PackEffectToCache(input, macros, folder, &written, &error)) {
            std::fprintf(stderr, "fxpack: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", written.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--cache") == 0)
        return PackIntoCache(argc, argv);
    std::vector<fxpack::Macro> macros;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-D", 2) == 0)
            macros.push_back(MacroOf(argv[i] + 2));
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2)
        return Usage();
    std::string error;
    if (!fxpack::PackEffectToFile(files[0], macros, files[1], &error)) {
        std::fprintf(stderr, "fxpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
