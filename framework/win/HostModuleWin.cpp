#include <windows.h>

#include "framework/HostModule.h"

namespace nexil {

HostModule ReadRunningHostModule()
{
    HostModule host;
    // The module of the process's executable file, not of this library.
    HMODULE executable = GetModuleHandleW(nullptr);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(executable, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            path.clear();
            break;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2); // truncated: try a larger buffer
    }
    host.executablePath.assign(reinterpret_cast<const char16_t*>(path.data()), path.size());
    ReadSectionTable(executable, host.sections);
    return host;
}

} // namespace nexil
