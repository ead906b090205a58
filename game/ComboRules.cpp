/*
 * Holds the combo rules apart from the drawing: which hits count, when a run ends, how pose names
 * are read and how a count is laid out. A hit by the controlled character restarts the timer and
 * game updates advance it; once it passes the limit, the collected poses are dropped together.
 */
#include "game/ComboRules.h"

#include <cstdlib>

#include "framework/FileIO.h"
#include "framework/TextEncoding.h"
#include "game/GameConfigFile.h"

namespace combo {

ComboCounter::ComboCounter()
{
    hits_.reserve(kReservedHits);
}

void ComboCounter::OnHit(int32_t sourceId, int32_t pose)
{
    if (sourceId != playerId_)
        return;
    hits_.push_back(pose);
    active_ = true;
    elapsed_ = 0.0f;
}

void ComboCounter::OnGameUpdate(float delta, float durationLimit)
{
    if (active_)
        elapsed_ += delta;
    // Strictly greater, so a pause of exactly the limit keeps the run alive.
    if (elapsed_ > durationLimit) {
        active_ = false;
        elapsed_ = 0.0f;
        hits_.clear();
    }
}

PoseNames ParsePoseMap(const std::string& whole)
{
    PoseNames names;
    // A line that crosses the size limit is parsed in its shortened form.
    std::string text = whole.substr(0, kPoseMapMaxBytes);
    // A file saved without its byte-order mark keeps its first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        const std::vector<std::string> fields = GameLineFields(line);
        if (fields.empty())
            continue;
        const int32_t pose = static_cast<int32_t>(std::strtol(fields[0].c_str(), nullptr, 10));
        // A later line for the same pose replaces the earlier name, and a number standing alone
        // gets an empty name.
        names[pose] = fields.size() > 1 ? nexil::Utf8ToUtf16(fields[1]) : std::u16string();
    }
    return names;
}

bool ReadPoseMap(const std::string& path, PoseNames* names)
{
    std::string bytes;
    if (!nexil::ReadFileBytes(path, bytes))
        return false;
    *names = ParsePoseMap(bytes);
    return true;
}

std::u16string ComboText(const std::vector<int32_t>& hits, const PoseNames& names)
{
    std::u16string text = u"\u9023\u64CA";
    const std::string count = std::to_string(hits.size());
    text.append(count.begin(), count.end());
    text += u'\n';
    if (!hits.empty()) {
        const auto name = names.find(hits.back());
        if (name != names.end())
            text += name->second;
    }
    // The cut falls at the end, so the pose name is shortened before the count.
    if (text.size() > kComboTextLimit)
        text.resize(kComboTextLimit);
    return text;
}

std::vector<PicturePiece> ComboPicture(size_t count)
{
    // The picture has room for two digits. 42 gives a 4 at x 48 and a 2 at x 86, 7 gives only the
    // ones digit, and 105 shows as 5.
    const int n = static_cast<int>(count % 100);
    const int tens = n / 10, ones = n % 10;
    std::vector<PicturePiece> pieces = {{PicturePiece::kBackground, 0.0f, 0.0f}};
    if (tens > 0)
        pieces.push_back({tens, 48.0f, 8.0f});
    pieces.push_back({ones, 86.0f, 8.0f});
    return pieces;
}

} // namespace combo
