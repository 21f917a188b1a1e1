#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clips/detector.h"

// A source as plomclips reports on it.
struct SourceReport {
    std::string path;           // as given
    std::string stem;           // its file name without the extension: names exports and labels
    int roster_index = -1;      // the roster row whose file it is, or -1
    std::string roster_prefix;  // what plomwave puts in front of that row's file name to reach it
    uint64_t sample_count = 0;
    std::vector<Clip> clips;
    std::vector<bool> half_speed;  // per clip: probably recorded at twice the rate
};

// The source's size and length and how many clips it holds, UTF-8 on one line:
// "208114バイト  18.877秒  セリフ10個", or that no clip was found.
std::string source_summary(const SourceReport& report, uint32_t sample_rate);

// The source's table in the console's encoding: a heading line, then one row per clip with
// its number, start and length in bytes and in seconds, peak level, ×2 where it was
// probably recorded at twice the rate and, for a roster file, the plomwave command that cuts
// exactly that clip; or a line that says there are none.
std::string clip_table(const SourceReport& report, uint32_t sample_rate);

// An Audacity label track, UTF-8: a line per clip, start TAB end TAB label, in seconds
// with six decimals. Each label is the clip's name without the extension, as export gives it,
// made valid UTF-8 (U+FFFD for each invalid byte) with a blank for each tab or line break,
// and ` ×2` after it where the clip was probably recorded at twice the rate.
std::string label_track(const SourceReport& report, uint32_t sample_rate);

// The sign of a clip probably recorded at twice the rate, after its number or name.
inline constexpr const char* HALF_SPEED_SIGN = " ×2";

// Whether clip index (from 0) of the source is marked as recorded at twice the rate.
bool is_half_speed(const SourceReport& report, size_t index);

// The name of clip number (from 1): the source's stem, a hyphen and the number in two digits or more.
std::string clip_name(const SourceReport& report, size_t number);

// What a clip's saved file is named after: the source's file (SE04_01-03.wav), or, for a
// roster file, its character (ノエル-03.wav).
enum class ClipNaming { files, characters };

// The name a source's saved clips begin with: the character's name where naming by
// characters and the source is a roster file, else the source's stem.
std::string export_stem(const SourceReport& report, ClipNaming naming);

// The file name of clip number (from 1) as the export and the page save it: the export
// stem, a hyphen, the number in two digits or more, "-x2" where it declares twice the rate,
// and ".wav" (ノエル-03-x2.wav).
std::string export_name(const SourceReport& report, size_t number, ClipNaming naming, bool twice_the_rate);
