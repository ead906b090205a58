/*
 * Parses INI text once into a flat list of section, key and value entries, in file order; lookups
 * then scan that list. The plug-in list is built on top by asking for numbered keys.
 */
#include "framework/IniFile.h"

namespace nexil {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text, size_t begin, size_t end)
{
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

const int kMaxPlugins = 10;

} // namespace

IniFile::IniFile(const std::string& text)
{
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        // Either character ends a line, so "\r\n" yields an extra empty line, which is skipped
        // below.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        size_t begin = pos;
        // A UTF-8 byte order mark in front of the first line is not text.
        if (begin == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            begin = 3;
        const std::string line = Trim(text, begin, end);
        pos = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without ']' is ignored and the previous section stays in force. Keys before
            // the first header belong to the section with the empty name.
            if (close != std::string::npos)
                section = Trim(line, 1, close);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; "a=" is kept with an
        // empty value.
        entries_.push_back(Entry{section, Trim(line, 0, equals), Trim(line, equals + 1, line.size())});
    }
}

bool IniFile::Find(const std::string& section, const std::string& key, std::string& value) const
{
    // Repeated sections and keys stay separate entries, and the earliest match wins. `value` is
    // untouched when nothing matches.
    for (const Entry& entry : entries_) {
        if (EqualNoCase(entry.section, section) && EqualNoCase(entry.key, key)) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

std::vector<std::string> ParsePluginList(const std::string& text)
{
    std::vector<std::string> entries;
    const IniFile ini(text);
    // Gaps do not end the search: with Plugin1 and Plugin3 set, both are returned, in that order.
    for (int n = 1; n <= kMaxPlugins; ++n) {
        std::string value;
        if (ini.Find("Plugins", "Plugin" + std::to_string(n), value) && !value.empty())
            entries.push_back(value);
    }
    return entries;
}

} // namespace nexil
