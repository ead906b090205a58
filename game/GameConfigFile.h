// The game's own ".\config.ini": lines of "Name Value", of which only the
// resolution is read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct GameResolution {
    int width = 640;
    int height = 480;
};

constexpr size_t kGameConfigReadLimit = 2048;

// The game's text files are lines of up to two fields separated by runs of
// spaces (anything after the second is ignored), carriage returns dropped at
// either end of a field.
std::vector<std::string> GameLineFields(const std::string& line);

// `text` is what was read from the file (at most kGameConfigReadLimit bytes
// are looked at). Lines are split at line feeds, fields at runs of spaces;
// carriage returns at either end of a field are dropped.
GameResolution ParseGameResolution(const std::string& text);
// ".\config.ini" relative to the working directory; 640 x 480 without it.
GameResolution ReadGameResolution(const char* path);
