#pragma once

// Media of real speech for the clip finder: espeak-ng phrases, converted by sox to signed
// 8-bit mono at 11025 samples per second, joined with pauses of known lengths over a
// noise floor. The positions of the lines are known from the joining, not from the finder.

#include <cstdint>
#include <string>
#include <vector>

enum class NoiseFloor { digital_silence, dither, hum_50_hz, hum_60_hz };

// Where a line lies, twice: all of it, and its core. espeak-ng's phrases, quantised to 8 bits,
// begin and end with scattered samples of a single step, the level of 8-bit dither; the core
// runs from the first to the last sample of two steps or more, which stand out from it.
struct SpokenLine {
    uint64_t start = 0;       // the line's first sample that is not silence
    uint64_t end = 0;         // one past its last
    uint64_t core_start = 0;  // its first sample of two steps or more
    uint64_t core_end = 0;    // one past its last
};

struct SpeechMedium {
    std::string bytes;  // the source: signed 8-bit samples
    std::vector<SpokenLine> lines;
};

struct MediumRecipe {
    NoiseFloor noise;
    uint32_t seed;       // picks the phrases, levels and pauses
    double quietest_db;  // each line's peak lies between quietest_db and loudest_db
    double loudest_db;
    int line_count;
};

// espeak-ng and sox are there to make speech media.
bool can_make_speech();

// Makes the medium, with scratch files in work_directory.
SpeechMedium speech_medium(const MediumRecipe& recipe, const std::string& work_directory);
