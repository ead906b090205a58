// The combo counter's rules, apart from the device: which hits count and
// when a combo ends, the pose names of PoseMap.txt, the counter's text and
// the images its picture is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace combo {

// The hits of the character the player controls, each within the duration
// limit of the one before.
class ComboCounter {
public:
    static constexpr size_t kReservedHits = 1024;

    ComboCounter();

    void OnPlayerControlled(int32_t id) { playerId_ = id; }
    // A hit by `sourceId` with the attack's pose: counted only for the player.
    void OnHit(int32_t sourceId, int32_t pose);
    // Game time passes; past the limit without a hit the combo ends.
    void OnGameUpdate(float delta, float durationLimit);

    int32_t PlayerId() const { return playerId_; }
    bool Active() const { return active_; }
    size_t Count() const { return hits_.size(); }
    const std::vector<int32_t>& Hits() const { return hits_; }
    float Elapsed() const { return elapsed_; }

private:
    int32_t playerId_ = -1;
    bool active_ = false;
    std::vector<int32_t> hits_;
    float elapsed_ = 0.0f;
};

// Pose value -> pose name (UTF-16).
typedef std::map<int32_t, std::u16string> PoseNames;

constexpr size_t kPoseMapMaxBytes = 20480;

// PoseMap.txt: UTF-8 with a byte-order mark; lines at line feeds; empty
// lines and lines starting with ';' skipped; otherwise "value name" split at
// runs of spaces, carriage returns dropped at both ends of each field. A later
// line for the same value wins; a line without a name maps to "".
PoseNames ParsePoseMap(const std::string& bytes);
// The file by UTF-8 path, its first kPoseMapMaxBytes parsed; false (names
// untouched) when it cannot be read.
bool ReadPoseMap(const std::string& path, PoseNames* names);

constexpr size_t kComboTextLimit = 1024;

// "連擊<count>\n<name of the last hit's pose>", cut to kComboTextLimit
// characters; the name is empty for a pose without one.
std::u16string ComboText(const std::vector<int32_t>& hits, const PoseNames& names);

// One image of the combo picture, in unscaled sprite units.
struct PicturePiece {
    static constexpr int kBackground = -1;
    int image; // kBackground or a digit 0-9
    float x, y;
};

// The background, the tens digit when the count mod 100 has one, and the
// ones digit.
std::vector<PicturePiece> ComboPicture(size_t count);

} // namespace combo
