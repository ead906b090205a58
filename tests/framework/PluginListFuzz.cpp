// Fuzzes plugins.ini parsing: at most ten entries, none empty, none with
// blanks at either end, each one a value present in the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = nexil::ParsePluginList(text);
    if (entries.size() > 10)
        std::abort();
    for (const std::string& entry : entries) {
        if (entry.empty() || entry.front() == ' ' || entry.back() == ' ' || entry.front() == '\t' ||
            entry.back() == '\t' || entry.find_first_of("\r\n") != std::string::npos ||
            text.find(entry) == std::string::npos)
            std::abort();
    }
    return 0;
}
