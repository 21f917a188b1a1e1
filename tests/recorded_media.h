#pragma once

// Media of recorded human speech for the clip finder, built at test time from recordings
// that Debian packages ship: telephone prompts (asterisk-core-sounds-*-wav) and speech
// recognition test data (pocketsphinx-testdata). Each recording is cut into lines where its
// own background lasts a while, each line is converted by sox to signed 8-bit mono at
// 11025 samples per second at its own peak level, and the lines are joined with pauses of
// known lengths over a floor: digital silence, dither, hum or the room tone of a recording,
// all of it moved by a DC offset. The positions of the lines are known from the joining.
//
// A line's whole is its stretch of the recording, trimmed of the recording's own leading
// and trailing background: from the first to the last 10 ms frame whose level rises 6 dB
// above that background (the recording's quietest tenth of frames) and within 50 dB of its
// loudest frame. Its core runs from the first to the last sample of two steps or more in
// the frames whose level, once converted, reaches two steps, twice the RMS of the floor it
// is laid on and lies within 30 dB of the line's loudest frame: the speech that stands
// clear of the floor. A piece with 0.3 s inside it where no frame does so would be two
// lines to a listener, and is not used. At a lower level the pieces are those of full
// level, and the core's two steps are scaled with the level, down to one step: what still
// stands out of the 8-bit floor.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/speech_media.h"

enum class RecordedFloor { digital_silence, dither, hum_50_hz, room_tone };

// A stretch of a recording's own background, looped under the whole medium.
struct RoomTone {
    std::string recording;
    double start = 0;   // seconds
    double length = 0;  // seconds
    double rms = 0;     // its level in the medium, in steps
};

struct RecordedRecipe {
    std::vector<std::string> recordings;  // the recordings the lines are cut from
    RecordedFloor floor;
    RoomTone room_tone;  // for RecordedFloor::room_tone
    int dc_offset;       // steps added to every sample
    uint32_t seed;       // picks the lines, levels and pauses
    int line_count;
    double shortest_pause = 0.5;  // seconds between two lines, at least
    double longest_pause = 1.3;   // and at most
    // The medium's level: 0 as drawn (each line's peak between -18 and 0 dB); below 0, the
    // same lines and room tone scaled together, as a quieter recording of them, so that the
    // loudest line peaks this many dB below full scale (dither, hum and DC offset, which
    // come from the 8-bit medium, stay as they are).
    double level_db = 0;
};

// One medium of each floor a voice CD may have, with and without a DC offset.
struct RecordedCase {
    const char* name;
    RecordedRecipe recipe;
};

// The eight cases, from the same recordings: soft room tone for two, loud for one.
std::vector<RecordedCase> recorded_cases(const std::vector<std::string>& recordings, const RoomTone& soft,
                                         const RoomTone& loud, uint32_t seed, int line_count);

// Where the Debian packages put the recordings: the telephone prompts of each language
// (asterisk-core-sounds-*-wav) and the speech recognition test data (pocketsphinx-testdata).
inline const std::string PROMPTS = "/usr/share/asterisk/sounds/";
inline const std::string SPEECH_DATA = "/usr/share/pocketsphinx/test/data/";

// Every step-th prompt of each language, from the first-th.
std::vector<std::string> prompts(const std::vector<std::string>& languages, size_t first, size_t step);

// The recordings of first, then those of second.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second);

// sox and the recordings are installed.
bool can_make_recorded_speech(const std::vector<std::string>& recordings);

// The recordings of a folder whose names end in extension, sorted.
std::vector<std::string> recordings_in(const std::string& folder, const std::string& extension);

// With peaks, each line's peak in steps is put there, in the order of the lines.
SpeechMedium recorded_medium(const RecordedRecipe& recipe, const std::string& work_directory,
                             std::vector<int>* peaks = nullptr);

// Whether the clip from start to end holds the line: all of its core but for at most 10 ms
// at either end, and at most 60 ms past the whole line. A line is found where exactly one
// clip holds it.
bool clip_holds_line(uint64_t start, uint64_t end, const SpokenLine& line);
