// The pitch groups: takes each line's pitch, gives the speaker's own pitch, the lines of the
// speaker's own voice and the low lines that are compared with them.

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// A line with fewer voiced frames has too unsure a pitch to place it among the speaker's own
// lines or the low ones: two or three frames may be a click's or a creak's. With fewer it may
// still have a pitch, which counts only within a group at half speed.
constexpr size_t FEWEST_VOICED_FRAMES = 4;
// Too few lines with a sure pitch tell nothing of the speaker.
constexpr size_t FEWEST_VOICED_LINES = 5;
// How far below the speaker's own pitch a line at half speed lies, in octaves: an octave,
// give or take how a speaker's lines differ. The speaker's own pitch is the median of the
// lines less than LEAST_PITCH_DROP below the median of all, which many lines at half speed
// would pull down.
constexpr double LEAST_PITCH_DROP = 0.5;
constexpr double MOST_PITCH_DROP = 1.6;
// Fewer lines of the speaker's own voice give no measures to compare with.
constexpr size_t FEWEST_OWN_LINES = 3;

}  // namespace

PitchGroups pitch_groups(const std::vector<LineVoice>& lines) {
    PitchGroups groups;
    const auto sure = [](const LineVoice& line) {
        return line.pitch > 0 && voiced_frames(line) >= FEWEST_VOICED_FRAMES;
    };
    std::vector<double> pitches;
    for (const LineVoice& line : lines) {
        if (sure(line)) pitches.push_back(portable_log2(line.pitch));
    }
    if (pitches.size() < FEWEST_VOICED_LINES) return groups;
    const double middle = median(pitches);
    std::vector<double> own_pitches;
    for (const double pitch : pitches) {
        if (pitch > middle - LEAST_PITCH_DROP) own_pitches.push_back(pitch);
    }
    groups.own_pitch = median(own_pitches);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].pitch <= 0) continue;
        const double drop = groups.own_pitch - portable_log2(lines[i].pitch);
        if (!sure(lines[i])) {
            if (drop >= LEAST_PITCH_DROP && drop <= MOST_PITCH_DROP) groups.unsure_low.push_back(i);
        } else if (drop < LEAST_PITCH_DROP) {
            groups.own.push_back(i);
        } else if (drop <= MOST_PITCH_DROP) {
            groups.low.push_back(i);
        }
    }
    if (groups.low.empty() || groups.own.size() < FEWEST_OWN_LINES) return {};
    return groups;
}
