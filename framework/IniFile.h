#pragma once
// A small reader of INI text: "[Section]" headers and "key=value" lines.
// Section and key names compare case-insensitively (ASCII); bytes are used
// as they are. Lines starting with ';' or '#' are comments; lines without
// '=' are ignored. Names and values are trimmed of spaces and tabs.

#include <string>
#include <vector>

namespace nexil {

class IniFile {
public:
    explicit IniFile(const std::string& text);

    // The first value of `key` in the first section named `section` that
    // has it; false when absent.
    bool Find(const std::string& section, const std::string& key, std::string& value) const;

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries_;
};

// Entries of plugins.ini: the values of Plugin1 ... Plugin10 in section
// [Plugins], trimmed, empty ones skipped, in key-number order.
std::vector<std::string> ParsePluginList(const std::string& text);

} // namespace nexil
