/*
 * Makes a medium by converting recordings with sox and joining them with pauses, noting where each
 * line lies and which were converted at 22050. A voice name leads to a sorted list of recordings,
 * a recipe fixes the counts and the seed, and half_speed_medium carries the recipe out. The random
 * draws come from one generator in a fixed order, so adding or moving a draw changes all that
 * follow it. Failed conversions and a shortage of usable recordings throw, while a missing game
 * folder only gives an empty list.
 */
#include "tests/half_speed_media.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "tests/plomwave_run.h"
#include "tests/recorded_media.h"

namespace {

constexpr double RATE = 11025;

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The recording as signed 8-bit mono at rate, its peak at level_db, without dither so that
// silence stays zero; the zeros around it cut off.
std::string converted_line(const std::string& recording, int rate, double level_db, const std::string& work) {
    // Each call overwrites the same file, so two media must not be built in one work folder at the
    // same time.
    const std::string line = work + "/line.raw";
    // The gain comes after the rate change because resampling can alter the peak. A level of -12
    // dB leaves a peak of about 32 out of 128.
    run("sox -D '" + recording + "' -t raw -e signed -b 8 -c 1 '" + line + "' rate " + std::to_string(rate) +
        " gain -n " + std::to_string(level_db));
    const std::string samples = read_file(line);
    const size_t first = samples.find_first_not_of('\0');
    // A recording that is all zeros gives an empty line, which the caller drops as too short.
    if (first == std::string::npos) return "";
    return samples.substr(first, samples.find_last_not_of('\0') - first + 1);
}

}  // namespace

// The lines of one speaker of the game in one language, such as "cs/m".
std::vector<std::string> game_lines(const std::string& language_and_speaker) {
    // Expects one slash: "cs/m" splits into language "cs" and speaker "m".
    const size_t slash = language_and_speaker.find('/');
    const std::string language = language_and_speaker.substr(0, slash);
    const std::string speaker = language_and_speaker.substr(slash + 1);
    std::vector<std::string> lines;
    DIR* levels = opendir(GAME_SOUNDS.c_str());
    if (levels == nullptr) return lines;
    std::vector<std::string> level_names;
    while (const dirent* entry = readdir(levels)) {
        if (entry->d_name[0] != '.') level_names.push_back(entry->d_name);
    }
    closedir(levels);
    // readdir promises no order; sorting lets a seed pick the same lines on each machine with the
    // same files.
    std::sort(level_names.begin(), level_names.end());
    for (const std::string& level : level_names) {
        for (const std::string& path : recordings_in(GAME_SOUNDS + level + "/" + language, ".ogg")) {
            // Named level-speaker-word.ogg, or speaker-word.ogg.
            const std::string name = path.substr(path.rfind('/') + 1);
            // The hyphens keep speaker "m" from matching a longer word that merely starts with or
            // contains that letter.
            if (name.rfind(speaker + "-", 0) == 0 || name.find("-" + speaker + "-") != std::string::npos) {
                lines.push_back(path);
            }
        }
    }
    return lines;
}

// The Danish syllables ad-23 to ad-27 are said by a second, deeper voice, 0.9 octave below
// the rest at their own rate: a medium is one speaker's, so they are left out.
bool another_speaker(const std::string& recording) {
    for (const char* other : {"ad-23", "ad-24", "ad-25", "ad-26", "ad-27"}) {
        if (recording == LETTER_SOUNDS + "da/syllab/" + other + ".ogg") return true;
    }
    return false;
}

// The game prefix is tested first because such names contain a slash too and would otherwise be
// taken for a single folder of letters.
std::vector<std::string> letter_sounds(const std::string& voice) {
    if (voice.rfind(GAME_VOICE, 0) == 0) return game_lines(voice.substr(GAME_VOICE.size()));
    std::vector<std::string> recordings = voice.find('/') != std::string::npos
                                              ? recordings_in(LETTER_SOUNDS + voice, ".ogg")
                                              : joined(recordings_in(LETTER_SOUNDS + voice + "/alpha", ".ogg"),
                                                       recordings_in(LETTER_SOUNDS + voice + "/syllab", ".ogg"));
    std::erase_if(recordings, another_speaker);
    return recordings;
}

bool can_make_half_speed_media(const std::string& voice) {
    // Twenty is the longest medium a recipe can ask for. Recordings skipped as too short can still
    // use up the list, and then half_speed_medium throws.
    return have_program("sox") && letter_sounds(voice).size() >= 20;
}

HalfSpeedRecipe half_speed_recipe(const std::string& voice, bool dither, uint32_t seed) {
    // Each voice and floor its own draw of the seed.
    for (const char c : voice) seed = seed * 31 + static_cast<unsigned char>(c);
    // Doubling makes the seed even for silence and odd for dither, so the two floors of a voice
    // never share one.
    seed = seed * 2 + (dither ? 1 : 0);
    std::mt19937 random(seed);
    const int lines = 12 + static_cast<int>(random() % 9);
    const int half_speed = 3 + static_cast<int>(random() % 3);
    // Stores the mixed seed, not the one passed in; half_speed_medium starts a fresh generator
    // from it.
    return {voice, dither, seed, lines, half_speed};
}

HalfSpeedMedium half_speed_medium(const HalfSpeedRecipe& recipe, const std::string& work) {
    std::mt19937 random(recipe.seed);
    const auto between = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto samples = [](double seconds) { return static_cast<size_t>(std::lround(seconds * RATE)); };
    std::vector<std::string> recordings = letter_sounds(recipe.voice);
    std::shuffle(recordings.begin(), recordings.end(), random);
    std::vector<bool> half_speed(static_cast<size_t>(recipe.line_count), false);
    // Setting the first flags and then shuffling gives exactly the requested number of half-speed
    // lines.
    std::fill(half_speed.begin(), half_speed.begin() + recipe.half_speed_count, true);
    std::shuffle(half_speed.begin(), half_speed.end(), random);

    HalfSpeedMedium medium;
    std::string clean(samples(between(0.4, 0.9)), '\0');
    for (size_t next = 0; medium.lines.size() < half_speed.size(); ++next) {
        if (next == recordings.size()) throw std::runtime_error("too few recordings in " + recipe.voice);
        // Indexed by lines accepted, not recordings tried, so a skipped recording does not use up
        // a flag.
        const bool slow = half_speed[medium.lines.size()];
        // One second converted at 22050 becomes 22050 bytes, which last two seconds at 11025.
        const std::string line = converted_line(recordings[next], slow ? 22050 : 11025,
                                                between(recipe.quietest_db, recipe.loudest_db), work);
        // The least length is 1654 bytes, 0.15 s as played; for a half-speed line that is only
        // 0.075 s of the recording.
        if (line.size() < samples(0.15)) continue;
        // A magnitude of 2 is the first that dither of ±1 can't reach by itself, so the core is
        // the part that stands out from the floor.
        const auto loud = [](char sample) { return std::abs(static_cast<signed char>(sample)) >= 2; };
        const auto core_start = static_cast<uint64_t>(std::find_if(line.begin(), line.end(), loud) - line.begin());
        // Counts from the front to just past the last loud sample: if that is index 5 of 8, the
        // result is 6.
        const auto core_end = static_cast<uint64_t>(line.rend() - std::find_if(line.rbegin(), line.rend(), loud));
        // Must come before the line is appended, while the size of clean is still the line's
        // start.
        medium.lines.push_back(
            {clean.size(), clean.size() + line.size(), clean.size() + core_start, clean.size() + core_end});
        medium.half_speed.push_back(slow);
        medium.recordings.push_back(recordings[next]);
        clean += line;
        clean += std::string(samples(between(0.5, 1.3)), '\0');
    }
    medium.bytes.resize(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        const int dither = recipe.dither ? static_cast<int>(random() % 3) - 1 : 0;
        // The sum is an int, so -128 - 1 is clamped to -128 instead of wrapping round to 127.
        medium.bytes[i] = static_cast<char>(std::clamp(static_cast<signed char>(clean[i]) + dither, -128, 127));
    }
    return medium;
}

int line_of_clip(const std::vector<SpokenLine>& lines, uint64_t start, uint64_t end) {
    int best = -1;
    uint64_t most = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const uint64_t from = std::max(start, lines[i].start);
        const uint64_t to = std::min(end, lines[i].end);
        // Testing the order first keeps the unsigned subtraction from wrapping where there is no
        // overlap. A clip from 180 to 350 shares 20 samples with a line at 100 to 200 and 50 with
        // one at 300 to 400, so the second wins; on a tie the earlier line stays.
        if (to > from && to - from > most) {
            most = to - from;
            best = static_cast<int>(i);
        }
    }
    return best;
}
