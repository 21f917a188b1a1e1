#pragma once

// Media of one speaker's recorded lines, some of them laid in at twice the rate, as a voice
// CD's file may hold them: built at test time from the letters and syllables that
// klettres-data ships for each language, recorded at 44100: a voice is a language's letters
// and syllables where one speaker says both, or one of them where two speakers do.
// Most lines are converted by sox to signed 8-bit at 11025 samples a second; the lines at
// half speed are converted to 22050 and laid in unchanged, so that they play an octave low
// at 11025. Each line has its own peak level, the lines are joined with pauses of known
// lengths over digital silence or dither, and which lines are at half speed is known.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/speech_media.h"

// Where klettres-data puts a language's recordings.
inline const std::string LETTER_SOUNDS = "/usr/share/klettres/";
// Where fillets-ng-data-cs and fillets-ng-data-nl put the game's spoken lines, recorded at
// 22050: whole sentences, a folder per level, and in it a folder per language. A voice
// "fillets/cs/m" is the lines of speaker m (the small fish) in Czech, v the big fish.
inline const std::string GAME_SOUNDS = "/usr/share/games/fillets-ng/sound/";
inline const std::string GAME_VOICE = "fillets/";

struct HalfSpeedRecipe {
    std::string voice;  // a folder of LETTER_SOUNDS (both its alpha and syllab), one of those two, or a GAME_VOICE
    bool dither;        // the floor: ±1 dither, or digital silence
    uint32_t seed;      // picks the lines, which are at half speed, the levels and the pauses
    int line_count;
    int half_speed_count;  // of the lines
    double quietest_db = -12;
    double loudest_db = 0;
};

struct HalfSpeedMedium {
    std::string bytes;  // signed 8-bit samples
    std::vector<SpokenLine> lines;
    std::vector<bool> half_speed;         // per line
    std::vector<std::string> recordings;  // per line
};

// The voice's recordings, sorted: letters, then syllables; or a game's lines by level.
std::vector<std::string> letter_sounds(const std::string& voice);

// sox and the voice's recordings are installed.
bool can_make_half_speed_media(const std::string& voice);

// The medium of a voice over a floor for a seed: 12 to 20 lines, 3 to 5 at half speed.
HalfSpeedRecipe half_speed_recipe(const std::string& voice, bool dither, uint32_t seed);

HalfSpeedMedium half_speed_medium(const HalfSpeedRecipe& recipe, const std::string& work_directory);

// The line of the medium that a clip from start to end overlaps most, or -1 where it
// overlaps none.
int line_of_clip(const std::vector<SpokenLine>& lines, uint64_t start, uint64_t end);
