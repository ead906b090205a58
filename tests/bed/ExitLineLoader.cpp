// Linked into every Windows test program: loads nexil_exitline.dll from the
// program's folder before main, so the run ends with the shutdown line. A
// program copied somewhere without the library simply runs without it.
#include <windows.h>

#include <string>

namespace {

struct ExitLineLoader {
    ExitLineLoader()
    {
        char path[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return;
        std::string folder(path, n);
        folder.erase(folder.find_last_of("\\/") + 1);
        LoadLibraryA((folder + "nexil_exitline.dll").c_str());
    }
};

const ExitLineLoader g_loader;

} // namespace
