// A survey of the clip finder over more recorded media than the suite holds: 11 sets of the
// suite's eight floors, from other choices of the same recordings, other room tones at RMS
// 0.6 to 2.2 steps and other seeds. Each medium is made as the suite makes it, plomclips
// runs on it at its defaults, and each line is judged by the suite's rule. Each medium is
// also made quieter, its lines and room tone scaled so that the loudest line peaks at -18 dB
// and at -24 dB, as a quiet recording of the same lines. It prints the lines found per set
// and per medium at each level (and of them those that peak at 3 steps or more; over digital
// silence and over dither, by bands of the line's peak), and the media that lose more than 1
// of 20 lines.
// Not a test, and it judges no step. Its media helped choose the detector's handling of
// clicks and faint room tone. With --tones 1.2 and 1.4, its tones 20% and 40% louder and
// other seeds, they were first run only to be judged; their failures later led to reading
// the noise again where pauses are few, and its pauses of 0.45 to 0.6 s (--pauses) to how
// far from the voice that reading keeps.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/clips_table.h"
#include "tests/plomwave_run.h"
#include "tests/recorded_media.h"

namespace {

const std::string LIBRIVOX = SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-";
constexpr int LINES = 20;

RoomTone tone(const std::string& recording, double length, double rms) { return {recording, 0, length, rms}; }

struct SurveySet {
    std::vector<std::string> recordings;
    RoomTone soft;
    RoomTone loud;
    uint32_t seed;
};

std::vector<SurveySet> survey_sets() {
    const std::string goforward = SPEECH_DATA + "goforward.raw";
    const std::string numbers = SPEECH_DATA + "numbers.raw";
    const std::string something = SPEECH_DATA + "something.raw";
    const std::string tidigits = SPEECH_DATA + "tidigits/dhd.2934z.raw";
    const std::vector<std::string> cards = recordings_in(SPEECH_DATA + "cards", ".wav");
    return {
        {prompts({"en", "fr"}, 1, 11), tone(goforward, 0.45, 2.0), tone(LIBRIVOX + "0870.wav", 0.23, 1.6), 1000},
        {prompts({"es", "it"}, 2, 11), tone(goforward, 0.45, 1.6), tone(LIBRIVOX + "0920.wav", 0.25, 2.2), 1100},
        {joined(prompts({"ru"}, 3, 7), {numbers, something}), tone(something, 0.45, 1.8), tone(numbers, 0.45, 2.0),
         1200},
        {joined(prompts({"en"}, 5, 13), cards), tone(numbers, 0.45, 1.2), tone(goforward, 0.45, 2.2), 1300},
        {joined(prompts({"fr", "ru"}, 6, 13), {tidigits}), tone(tidigits, 0.25, 0.6), tone(something, 0.45, 2.0), 1400},
        {joined(prompts({"it"}, 7, 9), {LIBRIVOX + "0880.wav", LIBRIVOX + "0890.wav"}), tone(goforward, 0.45, 1.0),
         tone(LIBRIVOX + "0930.wav", 0.2, 1.8), 1500},
        {prompts({"en", "es", "fr", "it", "ru"}, 8, 17), tone(something, 0.45, 1.2), tone(goforward, 0.45, 1.8), 1600},
        {joined(prompts({"es"}, 1, 10), {goforward, numbers}), tone(numbers, 0.45, 0.8), tone(numbers, 0.45, 1.6),
         1700},
        {joined(cards, {LIBRIVOX + "0920.wav", LIBRIVOX + "0930.wav"}), tone(goforward, 0.45, 0.6),
         tone(something, 0.45, 1.4), 1800},
        {joined(prompts({"en", "ru"}, 2, 15), {something}), tone(LIBRIVOX + "0870.wav", 0.23, 1.0),
         tone(goforward, 0.45, 1.4), 1900},
        {prompts({"fr", "it", "es"}, 3, 12), tone(tidigits, 0.25, 1.2), tone(LIBRIVOX + "0880.wav", 0.2, 2.0), 2000},
    };
}

// Every step-th prompt of a subfolder (digits, letters, phonetic, followme, dictate) of each
// language, from the first-th: prompts that neither the suite nor the survey's sets use.
std::vector<std::string> other_prompts(const std::vector<std::string>& languages, const std::string& folder,
                                       size_t first, size_t step) {
    std::vector<std::string> chosen;
    for (const std::string& language : languages) {
        const std::vector<std::string> all = recordings_in(PROMPTS + language + "/" + folder, ".wav");
        for (size_t i = first; i < all.size(); i += step) chosen.push_back(all[i]);
    }
    return chosen;
}

// Sets that no choice of the detector's was made on (--unseen): their lines are prompts of the
// subfolders that nothing else uses, and their room tones the background after the last word
// of the speech test data's recordings, where no other set takes its tone.
std::vector<SurveySet> unseen_sets() {
    const std::string numbers = SPEECH_DATA + "numbers.raw";
    const std::string something = SPEECH_DATA + "something.raw";
    const std::string goforward = SPEECH_DATA + "goforward.raw";
    const auto tail = [](const std::string& recording, double start, double length, double rms) {
        return RoomTone{recording, start, length, rms};
    };
    return {
        {other_prompts({"en", "fr"}, "phonetic", 0, 2), tail(something, 2.3, 0.6, 1.4),
         tail(LIBRIVOX + "0880.wav", 0.95, 0.2, 2.0), 3000},
        {joined(other_prompts({"en", "es", "fr", "it", "ru"}, "followme", 0, 1),
                other_prompts({"en", "es", "fr", "it", "ru"}, "dictate", 0, 2)),
         tail(numbers, 3.5, 0.45, 1.2), tail(LIBRIVOX + "0920.wav", 5.8, 0.22, 2.2), 3100},
        {other_prompts({"es", "it", "ru"}, "digits", 1, 5), tail(goforward, 2.55, 0.18, 1.0),
         tail(LIBRIVOX + "0920.wav", 5.5, 0.15, 1.8), 3200},
        {other_prompts({"ru", "en", "it"}, "letters", 2, 3), tail(LIBRIVOX + "0870.wav", 4.3, 0.1, 1.6),
         tail(something, 2.3, 0.6, 2.4), 3300},
    };
}

// The bands of line peak, in steps, by which the lines over digital silence and over dither
// are tallied: from the least AUDIBLE_PEAK up.
constexpr int PEAK_BANDS[] = {3, 4, 6, 8, 11, 17};
constexpr size_t BAND_COUNT = std::size(PEAK_BANDS);

// A peak's band: BAND_COUNT for a peak below the least.
size_t band_of(int peak) {
    size_t band = BAND_COUNT;
    for (size_t b = 0; b < BAND_COUNT; ++b) {
        if (peak >= PEAK_BANDS[b]) band = b;
    }
    return band;
}

// Lines and those found, per band of peak.
struct BandTally {
    std::array<int, BAND_COUNT> lines{};
    std::array<int, BAND_COUNT> found{};
};

struct Judged {
    int found = 0;
    int extra = 0;          // clips beyond the lines found
    int marked = 0;         // clips marked as recorded at twice the rate: none is
    int audible = 0;        // lines that peak at AUDIBLE_PEAK steps or more
    int audible_found = 0;  // of them, found
    BandTally bands;
};

// Over digital silence a line of this peak, in steps, is plain in the waveform and audible:
// the finder is to find it.
constexpr int AUDIBLE_PEAK = 3;

std::map<std::string, int> miss_kinds;

// With detail, each line missed is printed with the clips near it, and the medium is kept.
Judged judge(const RecordedRecipe& recipe, const std::string& detail) {
    TemporaryDirectory work;
    std::vector<int> peaks;
    const SpeechMedium medium = recorded_medium(recipe, work.path, &peaks);
    write_file(work.file("SE03_01.bin"), medium.bytes);
    if (!detail.empty()) {
        write_file(detail + ".bin", medium.bytes);
        std::string lines;
        for (const SpokenLine& line : medium.lines) {
            lines += std::to_string(line.start) + " " + std::to_string(line.end) + " " +
                     std::to_string(line.core_start) + " " + std::to_string(line.core_end) + " " +
                     std::to_string(peaks[static_cast<size_t>(&line - medium.lines.data())]) + "\n";
        }
        write_file(detail + ".lines", lines);
    }
    const RunResult run = run_plomclips(work, {"SE03_01.bin"});
    if (run.status != 0) {
        std::fprintf(stderr, "plomclips failed: %s\n", run.errors.c_str());
        std::exit(1);
    }
    const std::vector<TableRow> found = table_rows(run.output);
    Judged judged;
    for (size_t l = 0; l < medium.lines.size(); ++l) {
        const SpokenLine& line = medium.lines[l];
        int holding = 0;
        for (const TableRow& row : found) holding += clip_holds_line(row.start, row.start + row.length, line);
        judged.found += holding == 1;
        judged.audible += peaks[l] >= AUDIBLE_PEAK;
        judged.audible_found += peaks[l] >= AUDIBLE_PEAK && holding == 1;
        const size_t band = band_of(peaks[l]);
        if (band < BAND_COUNT) {
            ++judged.bands.lines[band];
            judged.bands.found[band] += holding == 1;
        }
        if (detail.empty() || holding == 1) continue;
        std::printf("    missed (peak %d): whole %llu-%llu core %llu-%llu:", peaks[l],
                    static_cast<unsigned long long>(line.start), static_cast<unsigned long long>(line.end),
                    static_cast<unsigned long long>(line.core_start), static_cast<unsigned long long>(line.core_end));
        for (const TableRow& row : found) {
            const uint64_t end = row.start + row.length;
            if (end <= line.start || row.start >= line.end) continue;
            // How far each edge lies from what the rule allows, in ms: + too late, - too early.
            const auto ms = [](int64_t samples) { return static_cast<int>(samples * 1000 / 11025); };
            std::printf(" clip %llu-%llu (start %+d/%+d ms, end %+d/%+d ms)",
                        static_cast<unsigned long long>(row.start), static_cast<unsigned long long>(end),
                        ms(static_cast<int64_t>(row.start) - static_cast<int64_t>(line.core_start)),
                        ms(static_cast<int64_t>(row.start) - static_cast<int64_t>(line.start)),
                        ms(static_cast<int64_t>(end) - static_cast<int64_t>(line.core_end)),
                        ms(static_cast<int64_t>(end) - static_cast<int64_t>(line.end)));
        }
        std::printf("\n");
        int overlapping = 0;
        for (const TableRow& row : found) overlapping += row.start + row.length > line.start && row.start < line.end;
        for (const TableRow& row : found) {
            if (row.start + row.length <= line.start || row.start >= line.end) continue;
            const uint64_t end = row.start + row.length;
            if (overlapping > 1) {
                ++miss_kinds["split"];
                break;
            }
            if (row.start > line.core_start + 110) ++miss_kinds["start late"];
            if (row.start + 661 < line.start) ++miss_kinds["start early"];
            if (end + 110 < line.core_end) ++miss_kinds["end early"];
            if (end > line.end + 661) ++miss_kinds["end late"];
        }
        if (overlapping == 0) ++miss_kinds["not found"];
    }
    judged.extra = std::max(0, static_cast<int>(found.size()) - judged.found);
    const std::string mark = to_cp932("×2");
    for (size_t at = run.output.find(mark); at != std::string::npos; at = run.output.find(mark, at + 1))
        ++judged.marked;
    return judged;
}

// The tallies of one level over all the media.
struct LevelTally {
    int found = 0;
    int lines = 0;
    int extra = 0;
    int marked = 0;
    int audible = 0;
    int audible_found = 0;
    int silent_audible = 0;  // the audible lines over digital silence (with or without an offset)
    int silent_audible_found = 0;
    BandTally silent_bands;  // over digital silence, with or without an offset
    BandTally dither_bands;  // over dither, with or without an offset
    std::vector<std::string> losing;
};

}  // namespace

// Usage: recorded_survey [--unseen] [--tones LEVEL] [--pauses SHORTEST LONGEST] [--level DB]
// [SET NAME FILE]: with --unseen, the sets of recordings that nothing else uses in place of
// the survey's; with --tones, every room tone at LEVEL times its level and other seeds; with --pauses,
// pauses between lines of SHORTEST to LONGEST seconds (0.5 to 1.3 otherwise); with --level,
// only the media at that level (0, as drawn, or the loudest line's peak in dB; otherwise
// each medium at 0, -18 and -24 dB); with a set's number (0 for all) and a medium's name (-
// for all), only those media, each line missed with its peak and the clips over it and the
// tally of how they miss, each medium kept in FILE-NAME.bin (FILE-NAME-18.bin at -18 dB)
// and its lines' whole, core and peak in FILE-NAME.lines.
int main(int argc, char** argv) {
    std::vector<SurveySet> sets = survey_sets();
    double shortest_pause = 0.5;
    double longest_pause = 1.3;
    std::vector<double> levels = {0, -18, -24};
    for (;;) {
        if (argc >= 2 && std::string(argv[1]) == "--unseen") {
            sets = unseen_sets();
            argc -= 1;
            argv += 1;
            continue;
        }
        // Other tones: each room tone's level scaled, and other seeds.
        if (argc >= 3 && std::string(argv[1]) == "--tones") {
            const double level = std::strtod(argv[2], nullptr);
            for (size_t s = 0; s < sets.size(); ++s) {
                sets[s].soft.rms *= level;
                sets[s].loud.rms *= level;
                sets[s].seed += 777;
            }
            argc -= 2;
            argv += 2;
        } else if (argc >= 4 && std::string(argv[1]) == "--pauses") {
            shortest_pause = std::strtod(argv[2], nullptr);
            longest_pause = std::strtod(argv[3], nullptr);
            argc -= 3;
            argv += 3;
        } else if (argc >= 3 && std::string(argv[1]) == "--level") {
            levels = {std::strtod(argv[2], nullptr)};
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    const size_t only_set = argc == 4 ? std::strtoul(argv[1], nullptr, 10) : 0;
    const std::string only_name = argc == 4 && std::string(argv[2]) != "-" ? argv[2] : "";
    const std::string detail = argc == 4 ? argv[3] : "";
    if (!can_make_recorded_speech(sets.front().recordings)) {
        std::fprintf(stderr, "sox, asterisk-core-sounds-*-wav and pocketsphinx-testdata make the media\n");
        return 2;
    }
    std::vector<LevelTally> tallies(levels.size());
    for (size_t s = 0; s < sets.size(); ++s) {
        const SurveySet& set = sets[s];
        std::vector<int> set_found(levels.size(), 0);
        std::printf("set %zu (seed %u)\n", s + 1, set.seed);
        if (only_set != 0 && only_set != s + 1) continue;
        for (const RecordedCase& recorded : recorded_cases(set.recordings, set.soft, set.loud, set.seed, LINES)) {
            if (!only_name.empty() && only_name != recorded.name) continue;
            std::printf("  %-24s", recorded.name);
            for (size_t l = 0; l < levels.size(); ++l) {
                RecordedRecipe recipe = recorded.recipe;
                recipe.shortest_pause = shortest_pause;
                recipe.longest_pause = longest_pause;
                recipe.level_db = levels[l];
                const std::string level_detail =
                    detail.empty() ? ""
                                   : detail + "-" + recorded.name +
                                         (levels[l] == 0 ? "" : std::to_string(static_cast<int>(levels[l])));
                const Judged judged = judge(recipe, level_detail);
                if (levels[l] == 0) {
                    std::printf(" %2d/%d found, %d other clips, %d marked x2", judged.found, LINES, judged.extra,
                                judged.marked);
                } else {
                    std::printf(" | %g dB: %2d/%d (%d/%d of %d steps or more), %d other, %d x2", levels[l],
                                judged.found, LINES, judged.audible_found, judged.audible, AUDIBLE_PEAK, judged.extra,
                                judged.marked);
                }
                std::fflush(stdout);
                LevelTally& tally = tallies[l];
                set_found[l] += judged.found;
                tally.found += judged.found;
                tally.lines += LINES;
                tally.extra += judged.extra;
                tally.marked += judged.marked;
                tally.audible += judged.audible;
                tally.audible_found += judged.audible_found;
                if (recorded.recipe.floor == RecordedFloor::digital_silence) {
                    tally.silent_audible += judged.audible;
                    tally.silent_audible_found += judged.audible_found;
                }
                BandTally* bands = recorded.recipe.floor == RecordedFloor::digital_silence ? &tally.silent_bands
                                   : recorded.recipe.floor == RecordedFloor::dither        ? &tally.dither_bands
                                                                                           : nullptr;
                for (size_t b = 0; bands != nullptr && b < BAND_COUNT; ++b) {
                    bands->lines[b] += judged.bands.lines[b];
                    bands->found[b] += judged.bands.found[b];
                }
                if (judged.found < LINES - 1)
                    tally.losing.push_back("set " + std::to_string(s + 1) + " " + recorded.name);
            }
            std::printf("\n");
        }
        std::printf("set %zu:", s + 1);
        for (size_t l = 0; l < levels.size(); ++l) std::printf(" %g dB %d/%d", levels[l], set_found[l], 8 * LINES);
        std::printf("\n");
    }
    for (size_t l = 0; l < levels.size(); ++l) {
        const LevelTally& tally = tallies[l];
        std::printf("at %g dB: %d/%d lines found, %d other clips, %d marked as recorded at twice the rate\n", levels[l],
                    tally.found, tally.lines, tally.extra, tally.marked);
        std::printf("  lines of %d steps or more: %d/%d found; over digital silence: %d/%d\n", AUDIBLE_PEAK,
                    tally.audible_found, tally.audible, tally.silent_audible_found, tally.silent_audible);
        for (const auto& [floor, bands] :
             {std::pair{"digital silence", &tally.silent_bands}, std::pair{"dither", &tally.dither_bands}}) {
            std::printf("  over %s, by the line's peak in steps:", floor);
            for (size_t b = 0; b < BAND_COUNT; ++b) {
                if (b + 1 < BAND_COUNT && PEAK_BANDS[b + 1] == PEAK_BANDS[b] + 1) {
                    std::printf(" %d %d/%d,", PEAK_BANDS[b], bands->found[b], bands->lines[b]);
                } else if (b + 1 < BAND_COUNT) {
                    std::printf(" %d-%d %d/%d,", PEAK_BANDS[b], PEAK_BANDS[b + 1] - 1, bands->found[b],
                                bands->lines[b]);
                } else {
                    std::printf(" %d+ %d/%d\n", PEAK_BANDS[b], bands->found[b], bands->lines[b]);
                }
            }
        }
        std::printf("  media that lose more than 1 of %d lines: %zu\n", LINES, tally.losing.size());
        // Named at full level; at a lower level most media lose more, and the count says enough.
        if (levels[l] == 0) {
            for (const std::string& name : tally.losing) std::printf("    %s\n", name.c_str());
        }
    }
    for (const auto& [kind, count] : miss_kinds) std::printf("%s: %d\n", kind.c_str(), count);
}
