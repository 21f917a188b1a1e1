// The verdict: takes the compared lines' measures and the pitch groups, gives whether each
// line was probably recorded at twice the rate.

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// The spectrum, the syllable rate and the envelope's shift of the low lines are taken
// together, in octaves: the rate at half weight, since a short line's syllables are few; the
// shift, in squared power doublings, at a weight that turns it into octaves (a line at half
// speed lies some 3 to 25 below zero, another voice's within about 5 of zero).
constexpr double SYLLABLE_RATE_WEIGHT = 0.5;
constexpr double ENVELOPE_SHIFT_WEIGHT = 0.05;
// The low lines are one group at half speed where there are FEWEST_GROUP_LINES or more and
// they lie GROUP_DROP below the speaker's own on average: about an octave, where another
// voice's formants lie barely lower. Then a low line of the group is marked where its
// measures, its pitch among them, together lie LINE_DROP below, or SHIFTED_LINE_DROP where its
// envelope lies shifted too (below zero); a line of unsure pitch only then. Outside a group a
// low line is marked where its spectrum and rate alone lie LINE_DROP below, or where its
// envelope lies FAR_SHIFTED_ENVELOPE below zero, as only those of lines at half speed lie: a
// lesser shift is too unsteady to mark one line alone.
constexpr double GROUP_DROP = 0.9;
constexpr size_t FEWEST_GROUP_LINES = 2;
constexpr double LINE_DROP = 1.2;
constexpr double SHIFTED_LINE_DROP = 0.8;
constexpr double FAR_SHIFTED_ENVELOPE = 15;

}  // namespace

std::vector<bool> half_speed_marks(const std::vector<LineVoice>& lines, const PitchGroups& groups) {
    std::vector<bool> marks(lines.size(), false);
    std::vector<double> centroids;
    std::vector<double> rates;
    for (const size_t i : groups.own) {
        if (lines[i].spectral_centroid > 0) centroids.push_back(portable_log2(lines[i].spectral_centroid));
        if (lines[i].syllable_rate > 0) rates.push_back(portable_log2(lines[i].syllable_rate));
    }
    if (groups.low.empty() || centroids.empty()) return marks;
    const double own_centroid = median(centroids);
    const double own_rate = rates.empty() ? 0 : median(rates);
    // How far the line's spectrum and syllables lie above the speaker's own, in octaves; a
    // measure unknown counts as the speaker's.
    const auto rise = [&](const LineVoice& line) {
        double octaves = 0;
        if (line.spectral_centroid > 0) octaves += portable_log2(line.spectral_centroid) - own_centroid;
        if (line.syllable_rate > 0 && !rates.empty()) {
            octaves += SYLLABLE_RATE_WEIGHT * (portable_log2(line.syllable_rate) - own_rate);
        }
        return octaves;
    };
    // The same with the envelope's shift, which tells a group apart; alone, only a far shift
    // marks a line.
    const auto rise_in_group = [&](const LineVoice& line) {
        return rise(line) + ENVELOPE_SHIFT_WEIGHT * line.envelope_shift;
    };
    double group_rise = 0;
    for (const size_t i : groups.low) group_rise += rise_in_group(lines[i]);
    group_rise /= static_cast<double>(groups.low.size());
    const bool one_group = groups.low.size() >= FEWEST_GROUP_LINES && group_rise <= -GROUP_DROP;
    const auto group_drop = [&](const LineVoice& line) {
        return portable_log2(line.pitch) - groups.own_pitch + rise_in_group(line);
    };
    // Within the group, a line whose envelope lies shifted too needs less of a drop, and a line
    // of unsure pitch is marked only then.
    const auto grouped_mark = [&](const LineVoice& line, bool sure_pitch) {
        if (line.envelope_shift < 0) return group_drop(line) <= -SHIFTED_LINE_DROP;
        return sure_pitch && group_drop(line) <= -LINE_DROP;
    };
    const auto lone_mark = [&](const LineVoice& line) {
        return rise(line) <= -LINE_DROP || line.envelope_shift <= -FAR_SHIFTED_ENVELOPE;
    };
    for (const size_t i : groups.low) marks[i] = one_group ? grouped_mark(lines[i], true) : lone_mark(lines[i]);
    for (const size_t i : groups.unsure_low) marks[i] = one_group && grouped_mark(lines[i], false);
    return marks;
}
