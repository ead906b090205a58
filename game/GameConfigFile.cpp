/*
 * Turns lines of names and values into a resolution, starting from the defaults so that a missing
 * file or name leaves them standing. The file is read in one go up to the limit, then split into
 * lines and each line into fields. Names must match in exact case, and the last line for a name
 * wins.
 */
#include "game/GameConfigFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string TrimCarriageReturns(std::string field)
{
    while (!field.empty() && field.front() == '\r')
        field.erase(field.begin());
    while (!field.empty() && field.back() == '\r')
        field.pop_back();
    return field;
}

} // namespace

std::vector<std::string> GameLineFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 2) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at >= line.size())
            break;
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        // Trimming comes after the split, so a field of carriage returns alone is kept as an empty
        // string and still counts as one of the two.
        fields.push_back(TrimCarriageReturns(line.substr(at, end - at)));
        at = end;
    }
    return fields;
}

GameResolution ParseGameResolution(const std::string& whole)
{
    GameResolution result;
    const std::string text = whole.substr(0, kGameConfigReadLimit);
    size_t start = 0;
    // When the text ends in a line feed, start reaches text.size() and one last empty line is
    // parsed, which yields no fields.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string> fields = GameLineFields(text.substr(start, end - start));
        if (fields.size() == 2) {
            if (fields[0] == "Width")
                result.width = std::atoi(fields[1].c_str());
            else if (fields[0] == "Height")
                result.height = std::atoi(fields[1].c_str());
        }
        start = end + 1;
    }
    return result;
}

GameResolution ReadGameResolution(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return GameResolution();
    std::string text(kGameConfigReadLimit, '\0');
    text.resize(std::fread(&text[0], 1, kGameConfigReadLimit, file));
    std::fclose(file);
    return ParseGameResolution(text);
}
