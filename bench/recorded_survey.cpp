// A survey of the clip finder over more recorded media than the suite holds: 11 sets of the
// suite's eight floors, from other choices of the same recordings, other room tones at RMS
// 0.6 to 2.2 steps and other seeds. Each medium is made as the suite makes it, plomclips
// runs on it at its defaults, and each line is judged by the suite's rule. It prints the
// lines found per set and per medium and the media that lose more than 1 of 20 lines.
// Not a test, and it judges no step. Its media helped choose the detector's handling of
// clicks and faint room tone. With --tones 1.2 and 1.4, its tones 20% and 40% louder and
// other seeds, they were first run only to be judged; their failures later led to reading
// the noise again where pauses are few, and its pauses of 0.45 to 0.6 s (--pauses) to how
// far from the voice that reading keeps.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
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

struct Judged {
    int found = 0;
    int extra = 0;   // clips beyond the lines found
    int marked = 0;  // clips marked as recorded at twice the rate: none is
};

std::map<std::string, int> miss_kinds;

// With detail, each line missed is printed with the clips near it, and the medium is kept.
Judged judge(const RecordedRecipe& recipe, const std::string& detail) {
    TemporaryDirectory work;
    const SpeechMedium medium = recorded_medium(recipe, work.path);
    write_file(work.file("SE03_01.bin"), medium.bytes);
    if (!detail.empty()) {
        write_file(detail + ".bin", medium.bytes);
        std::string lines;
        for (const SpokenLine& line : medium.lines) {
            lines += std::to_string(line.start) + " " + std::to_string(line.end) + " " +
                     std::to_string(line.core_start) + " " + std::to_string(line.core_end) + "\n";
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
    for (const SpokenLine& line : medium.lines) {
        int holding = 0;
        for (const TableRow& row : found) holding += clip_holds_line(row.start, row.start + row.length, line);
        judged.found += holding == 1;
        if (detail.empty() || holding == 1) continue;
        std::printf("    missed: whole %llu-%llu core %llu-%llu:", static_cast<unsigned long long>(line.start),
                    static_cast<unsigned long long>(line.end), static_cast<unsigned long long>(line.core_start),
                    static_cast<unsigned long long>(line.core_end));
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

}  // namespace

// Usage: recorded_survey [--tones LEVEL] [--pauses SHORTEST LONGEST] [SET NAME FILE]: with
// --tones, every room tone at LEVEL times its level and other seeds; with --pauses, pauses
// between lines of SHORTEST to LONGEST seconds (0.5 to 1.3 otherwise); with a set's number (0
// for all) and a medium's name (- for all), only those media, each line missed with the
// clips over it and the tally of how they miss, each medium kept in FILE.bin and its lines'
// whole and core in FILE.lines.
int main(int argc, char** argv) {
    std::vector<SurveySet> sets = survey_sets();
    double shortest_pause = 0.5;
    double longest_pause = 1.3;
    for (;;) {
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
    int all_found = 0;
    int all_lines = 0;
    int all_marked = 0;
    std::vector<std::string> losing;
    for (size_t s = 0; s < sets.size(); ++s) {
        const SurveySet& set = sets[s];
        int set_found = 0;
        std::printf("set %zu (seed %u)\n", s + 1, set.seed);
        if (only_set != 0 && only_set != s + 1) continue;
        for (const RecordedCase& recorded : recorded_cases(set.recordings, set.soft, set.loud, set.seed, LINES)) {
            if (!only_name.empty() && only_name != recorded.name) continue;
            RecordedRecipe recipe = recorded.recipe;
            recipe.shortest_pause = shortest_pause;
            recipe.longest_pause = longest_pause;
            const Judged judged = judge(recipe, detail);
            std::printf("  %-24s %2d/%d found, %d other clips, %d marked x2\n", recorded.name, judged.found, LINES,
                        judged.extra, judged.marked);
            std::fflush(stdout);
            set_found += judged.found;
            all_marked += judged.marked;
            if (judged.found < LINES - 1) losing.push_back("set " + std::to_string(s + 1) + " " + recorded.name);
        }
        std::printf("set %zu: %d/%d\n", s + 1, set_found, 8 * LINES);
        all_found += set_found;
        all_lines += 8 * LINES;
    }
    std::printf("all sets: %d/%d lines found, %d marked as recorded at twice the rate\n", all_found, all_lines,
                all_marked);
    std::printf("media that lose more than 1 of %d lines: %zu\n", LINES, losing.size());
    for (const std::string& name : losing) std::printf("  %s\n", name.c_str());
    for (const auto& [kind, count] : miss_kinds) std::printf("%s: %d\n", kind.c_str(), count);
}
