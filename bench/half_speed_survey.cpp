// Prints, for media of one speaker with lines at half speed (tests/half_speed_media.cpp),
// each line's voice as plomclips measures it and whether it is marked: the figures that
// the half-speed mark's constants were chosen on.
// Usage: half_speed_survey [--seed N] [--level DB] [--recorded] [--espeak] [--dump FOLDER] VOICE...
// --level scales every medium so that its loudest line peaks about DB below full scale (the
// lines' levels drawn as at full level, each DB lower; the recorded media's as in
// tests/recorded_media.h), for the mark on quiet lines.
// --dump writes each medium as N.bin and its clips as N.txt (start, length, whether at half
// speed, the line, the recording), for a look at the lines outside plomclips.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <algorithm>
#include "clips/detector.h"
#include "clips/half_speed.h"
#include "clips/source_scan.h"
#include "platform/files.h"
#include "tests/half_speed_media.h"
#include "tests/plomwave_run.h"
#include "tests/recorded_media.h"
#include "tests/speech_media.h"

namespace {

// Empty means no dump, which is how survey tests it; main fills it from --dump.
std::string dump_folder;
// Numbers the dumped media over the whole run, from 0, so that the media of different voices and
// kinds don't overwrite one another.
int dump_count = 0;
// Totals over all media, added up by each call of survey and printed once at the end of main.
// worst_medium is a maximum, not a sum.
int slow_lines = 0, slow_marked = 0, other_lines = 0, other_marked = 0, worst_medium = 0;

// Takes its list by value, so sorting leaves the caller's order alone. Of an even count it returns
// the upper of the two middle values, as 3 of {1, 2, 3, 4}; of an empty list 0.
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Scans one medium, prints its clips' figures and adds its lines to the run's totals. half_speed
// is indexed by line and must be as long as lines; recordings is either empty or has an entry for
// each line. A medium that can't be opened or scanned ends the whole run with status 1.
void survey(const std::string& name, const std::string& bytes, const std::vector<SpokenLine>& lines,
            const std::vector<bool>& half_speed, const std::vector<std::string>& recordings = {}) {
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    TemporaryDirectory work;
    write_file(work.file("medium.bin"), bytes);
    std::FILE* source = std::fopen(work.file("medium.bin").c_str(), "rb");
    SourceScan scan;
    if (source == nullptr || !scan_source(source, bytes.size(), settings, false, scan)) std::exit(1);
    const std::vector<LineVoice>& voices = scan.voices;
    std::fclose(source);
    if (!dump_folder.empty()) {
        const std::string stem = dump_folder + "/" + std::to_string(dump_count++);
        write_file(stem + ".bin", bytes);
        std::string table = "# " + name + "\n";
        for (size_t c = 0; c < scan.clips.size(); ++c) {
            const Clip& clip = scan.clips[c];
            const int line = line_of_clip(lines, clip.start, clip.start + clip.length);
            // A negative line means that the clip belongs to none of the medium's lines. It has to
            // be tested before the cast to size_t, which would turn it into a huge index. Such a
            // clip counts as normal speed and has "-" for its recording.
            const bool slow = line >= 0 && half_speed[static_cast<size_t>(line)];
            table += std::to_string(clip.start) + " " + std::to_string(clip.length) + " " + (slow ? "1" : "0") + " " +
                     std::to_string(line) + " " +
                     (line >= 0 && !recordings.empty() ? recordings[static_cast<size_t>(line)] : "-") + "\n";
        }
        write_file(stem + ".txt", table);
    }
    // Logarithms to base 2 make each difference from the median a number of octaves: a pitch of
    // half the median gives -1, one of twice the median +1. Measures of 0 are left out, as they
    // have no logarithm.
    std::vector<double> p, b;
    for (const LineVoice& v : voices) {
        if (v.pitch > 0) p.push_back(std::log2(v.pitch));
        if (v.spectral_centroid > 0) b.push_back(std::log2(v.spectral_centroid));
    }
    std::vector<double> r;
    // Syllable rates are taken only from clips that also have a pitch, since only those get a dr
    // figure below.
    for (const LineVoice& v : voices) {
        if (v.pitch > 0 && v.syllable_rate > 0) r.push_back(std::log2(v.syllable_rate));
    }
    // The 0 that an empty list gives is never subtracted: a figure is worked out only for a clip
    // whose own measure is above 0, and that clip has then put a value in the list.
    const double mp = median_of(p), mb = median_of(b), mr = median_of(r);
    // The speaker's own pitch as the guess finds it, where it compares the source's lines.
    const PitchGroups groups = pitch_groups(voices);
    // own_pitch is on the same base 2 scale as mp. Without an own group dv falls back to the
    // median and equals dp.
    const double mv = groups.own.empty() ? mp : groups.own_pitch;
    std::printf("== %s: %zu lines, %zu clips\n", name.c_str(), lines.size(), scan.clips.size());
    // Counts per line rather than per clip, since the finder may cut one line into several clips.
    // The loop below fills both, and the tally after it compares them.
    std::vector<int> marked_clips(lines.size(), 0), clips_of(lines.size(), 0);
    for (size_t c = 0; c < scan.clips.size(); ++c) {
        const Clip& clip = scan.clips[c];
        const LineVoice& voice = voices[c];
        const int line = line_of_clip(lines, clip.start, clip.start + clip.length);
        const bool slow = line >= 0 && half_speed[static_cast<size_t>(line)];
        if (line >= 0) {
            clips_of[static_cast<size_t>(line)]++;
            marked_clips[static_cast<size_t>(line)] += scan.half_speed[c];
        }
        // The measures as they stand, for a look at other rules outside plomclips.
        std::printf("  RAW %s %s %.4f %zu %.4f %.4f %.3f %d\n", name.c_str(), slow ? "HALF" : "norm",
                    voice.pitch > 0 ? std::log2(voice.pitch) : 0.0, voiced_frames(voice),
                    voice.spectral_centroid > 0 ? std::log2(voice.spectral_centroid) : 0.0,
                    voice.syllable_rate > 0 ? std::log2(voice.syllable_rate) : 0.0, voice.envelope_shift, line);
        // Pitch is held in cycles per sample, so multiplying by the rate of 11025 gives Hz: 0.01
        // is printed as 110.2 or so.
        if (voice.pitch > 0)
            std::printf("  DATA %s %s dp %+.2f dv %+.2f db %+.2f dr %+.2f dw %+6.1f nv %2zu pitch %6.1f %s %s\n",
                        name.c_str(), slow ? "HALF" : "norm", std::log2(voice.pitch) - mp, std::log2(voice.pitch) - mv,
                        voice.spectral_centroid > 0 ? std::log2(voice.spectral_centroid) - mb : 0.0,
                        voice.syllable_rate > 0 ? std::log2(voice.syllable_rate) - mr : 0.0, voice.envelope_shift,
                        voiced_frames(voice), voice.pitch * 11025,
                        scan.half_speed[c] ? (slow ? "marked" : "MARKED WRONGLY") : (slow ? "MISSED" : ""),
                        line >= 0 && !recordings.empty() ? recordings[static_cast<size_t>(line)].c_str() : "");
        else
            std::printf("  DATA %s %s unvoiced %s %s\n", name.c_str(), slow ? "HALF" : "norm", slow ? "MISSED" : "",
                        line >= 0 && !recordings.empty() ? recordings[static_cast<size_t>(line)].c_str() : "");
        // A marked clip that lies on no line adds to the run's wrong marks but not to
        // medium_false, which is counted by line.
        if (line < 0 && scan.half_speed[c]) other_marked++;
    }
    int medium_false = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (half_speed[l]) {
            slow_lines++;
            // A half-speed line counts as marked only if all its clips are. The test for at least
            // one clip keeps out a line that the finder missed, where 0 == 0 would pass.
            slow_marked += clips_of[l] > 0 && marked_clips[l] == clips_of[l];
        } else {
            other_lines++;
            // For the other lines a single marked clip is enough: with 2 of 3 clips marked, a
            // normal line is one false mark, while a half-speed line would count as not marked.
            other_marked += marked_clips[l] > 0;
            medium_false += marked_clips[l] > 0;
        }
    }
    worst_medium = std::max(worst_medium, medium_false);
    std::printf("  false marks %d\n", medium_false);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t seed = 1;
    double level_db = 0;
    std::vector<std::string> languages;
    bool recorded = false, espeak = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (word == "--level" && i + 1 < argc) {
            level_db = std::atof(argv[++i]);
        } else if (word == "--dump" && i + 1 < argc) {
            dump_folder = argv[++i];
        } else if (word == "--recorded") {
            recorded = true;
        } else if (word == "--espeak") {
            espeak = true;
        } else {
            languages.push_back(word);
        }
    }
    for (const std::string& language : languages) {
        // Each voice gives two media from the same seed, one without dither and one with it.
        for (const bool dither : {false, true}) {
            TemporaryDirectory work;
            HalfSpeedRecipe recipe = half_speed_recipe(language, dither, seed);
            // Both ends of the range move by the same number of dB, so the spread between quiet
            // and loud lines stays as the recipe has it.
            recipe.quietest_db += level_db;
            recipe.loudest_db += level_db;
            const HalfSpeedMedium medium = half_speed_medium(recipe, work.path);
            survey(language + (dither ? "-dither" : "-silence"), medium.bytes, medium.lines, medium.half_speed,
                   medium.recordings);
        }
    }
    if (recorded) {
        const std::vector<std::string> recordings =
            joined(prompts({"en", "es", "fr", "it", "ru"}, seed % 9, 9),
                   {SPEECH_DATA + "numbers.raw", SPEECH_DATA + "something.raw", SPEECH_DATA + "goforward.raw",
                    SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
                    SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0920.wav"});
        const RoomTone tone{SPEECH_DATA + "numbers.raw", 0, 0.45, 0.8};
        // The same tone serves as both the soft and the loud one.
        for (const RecordedCase& c : recorded_cases(recordings, tone, tone, seed * 100, 20)) {
            TemporaryDirectory work;
            RecordedRecipe recipe = c.recipe;
            recipe.level_db = level_db;
            const SpeechMedium medium = recorded_medium(recipe, work.path);
            // A vector of false for each line: nothing here is at half speed, so each mark on
            // these media is a false one.
            survey(std::string("recorded-") + c.name, medium.bytes, medium.lines,
                   std::vector<bool>(medium.lines.size()));
        }
    }
    if (espeak) {
        const NoiseFloor floors[] = {NoiseFloor::digital_silence, NoiseFloor::dither, NoiseFloor::hum_50_hz};
        // Six media go twice through the three floors, each with its own seed: seed 1 gives 10 to
        // 15 and seed 2 gives 20 to 25, so neighbouring seeds share none.
        for (int k = 0; k < 6; ++k) {
            TemporaryDirectory work;
            // The level shifts both bounds: with --level -24 they go from -18 and 0 to -42 and
            // -24.
            const SpeechMedium medium = speech_medium(
                {floors[k % 3], seed * 10 + static_cast<uint32_t>(k), -18 + level_db, level_db, 14}, work.path);
            survey("espeak-" + std::to_string(k), medium.bytes, medium.lines, std::vector<bool>(medium.lines.size()));
        }
    }
    // With no voice named and neither --recorded nor --espeak given, no medium is made and all
    // these figures are 0.
    std::printf("half-speed lines marked %d of %d; other lines marked %d of %d; most false marks in a medium %d\n",
                slow_marked, slow_lines, other_marked, other_lines, worst_medium);
    return 0;
}
