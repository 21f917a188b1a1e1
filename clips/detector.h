#pragma once

// Finds the voice lines in a source of 8-bit signed mono samples. clips/source_scan.cpp runs
// the stages in this order; each has a file of its own in clips/detector/, and the predicates
// on a window that the noise's levels and the lines both ask are in
// clips/detector/window_predicates.h.
//
// 1. settings.cpp: the options in samples.
// 2. window_summary.cpp: one streaming pass keeps three bytes for each short window: its
//    smallest and largest sample and its energy (the mean magnitude about the middle of the
//    window's range, on a log scale). Where the noise is a low room tone (step 3 tells from a
//    stretch of it read again), a second pass counts the windows' changes (the mean magnitude
//    of the step from sample to sample, on the same scale), which tell a high sound from a low
//    one; while the noise's levels are read, a window's change is read from the source again
//    whenever it is asked for, and then once more to make its verdicts for those levels (two
//    bits a window), which the noise's bursts, the lines and their edges ask.
// 3. noise_levels.cpp: the noise is read from the source's pauses, long runs of windows whose
//    energy, the middle of theirs and their neighbours', stays near the noise's most common
//    energy: its floor (the energy nearly all their windows stay within, per window and over
//    three windows), its resting level (the DC offset), its reach from it, and the clicks and
//    short bursts it has of its own; where few pauses are found, it is read again from the
//    windows far from the voice. Over digital silence the pauses are runs of that silence,
//    and no window with a range is the noise's: a quiet line's faint stretches are not; so too
//    in a quiet source over ±1 dither, with runs of windows no wider than the dither's, and
//    over mains hum, with runs of windows that peak within the hum's reach. Over
//    a low room tone (a hum or a rumble, whose change lies far below its energy) a lull's
//    change stays near the tone's too, and the noise has a floor in change; over a noise part
//    of whose windows are low and the rest hiss, its low windows have a floor of their own.
// 4. segments.cpp: a window well above the floor is voice, by its own energy or by that over
//    three windows (recorded noise swings from window to window, voice lasts), or over a low
//    tone by its change, or as a low window above the noise's low windows, or over ±1 dither
//    in a quiet source by a peak beyond the dither's with its energy above quiet, or over mains
//    hum in a quiet source by a peak beyond the hum's at any energy; two lines are
//    apart only where the windows stay quiet for the shortest pause (hysteresis: what lies
//    between is neither voice nor pause, and a click or a burst like the noise's own between
//    quiet windows is pause).
// 5. edges.cpp: each edge follows the line out over what is not quiet (but not across a quiet
//    stretch to a lone click, nor to a click no louder than the noise's own), and on to a faint
//    onset or tail that stands clear of the noise right beside it (room tone may be far quieter
//    there than elsewhere). The edges are then refined to the sample on the stretches around
//    them, which the caller reads from the source again, against the peaks of the quiet
//    windows next to them.
// 6. padding_and_peaks.cpp: the lines padded into clips that never overlap, and each clip's
//    peak from its own samples, the rims of which the caller reads again.
//
// Once the clips are found, the stage of clips/half_speed.h guesses which lines were recorded
// at twice the rate, from a few frames of each line that it reads from the source again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// 1. Settings.

// The options in samples and levels.
struct DetectorSettings {
    size_t window_size = 0;       // samples per analysis window, about 10 ms
    double threshold_db = 0;      // how far above the noise floor a window's energy must rise to be voice
    uint64_t shortest_pause = 0;  // samples of quiet that separate two lines
    uint64_t shortest_line = 0;   // samples from first to last voice window; shorter is a click
    uint64_t padding = 0;         // samples added before and after each line
};

inline constexpr double DEFAULT_THRESHOLD_DB = 6.0;
inline constexpr double DEFAULT_SHORTEST_PAUSE = 0.35;  // seconds
inline constexpr double DEFAULT_SHORTEST_LINE = 0.1;    // seconds
inline constexpr double DEFAULT_PADDING = 0.03;         // seconds

DetectorSettings detector_settings(uint32_t sample_rate, double threshold_db, double shortest_pause_seconds,
                                   double shortest_line_seconds, double padding_seconds);

// 2. The window summary.

// The energy of a window is its mean magnitude about the middle of its range (so that a DC
// offset changes none), coded in eighths of an octave (about 0.75 dB): code 32 is a mean
// magnitude of one step, code 0 one of 1/16 or less.
inline constexpr int ENERGY_CODES_PER_OCTAVE = 8;
inline constexpr int ENERGY_CODE_OF_ONE_STEP = 32;
inline constexpr double DB_PER_ENERGY_CODE = 0.75257498915995302;  // 20 log10(2) / 8

// Where the windows' changes are read from again: read(context, offset, bytes, count) reads
// count bytes of the source from offset, false where they cannot be read.
struct ChangeSource {
    bool (*read)(void* context, uint64_t offset, unsigned char* bytes, size_t count) = nullptr;
    void* context = nullptr;
};

// A change code that stands for one not yet worked out: the codes of 8-bit samples reach 96.
inline constexpr uint8_t CHANGE_NOT_READ = 255;

// The changes of a stretch of windows, as last read from the source.
struct ChangeStretch {
    size_t first_window = 0;
    std::vector<uint8_t> codes;        // CHANGE_NOT_READ where not yet worked out; empty before the first read
    std::vector<unsigned char> bytes;  // the stretch's samples
    bool read_failed = false;          // a read failed: every change since is 0, and the scan fails
};

// Over a low room tone, once a reading of the noise's levels has its levels in change: two
// bits a window, four windows a byte, that say whether its change leaves it quiet and whether
// its change makes it voice by those levels (the parts of is_quiet and is_voice_by_change that
// ask for the change), so that the noise's bursts, the lines and their edges read no change
// again. Empty until they are made.
struct ChangeVerdicts {
    std::vector<uint8_t> bits;
    // The levels they answer for: change_quiet, change_voice, energy_quiet_low, energy_voice_low.
    std::array<int, 4> levels{};
};

// The streaming pass's summary of a source.
struct WindowSummary {
    size_t window_size = 0;
    // Per window: the smallest and largest sample as offset binary (the byte with its top bit
    // flipped, 128 for zero), and the energy code.
    std::vector<uint8_t> lows;
    std::vector<uint8_t> highs;
    std::vector<uint8_t> energies;
    // The change, the mean magnitude of the step from one sample to the next, coded as the
    // energy: it rises with the pitch and the hiss of a sound, so that speech stands clear of a
    // low, rumbling room tone whose energy is as high as its own. Only where the noise is a low
    // tone: the second pass counts the windows of each change, and a window's change is read
    // from the source again when it is asked for (change_of), a stretch of windows at a time,
    // until the noise's levels are read; then the lines take its change verdicts. So such a
    // source takes two bits a window more than any other.
    // Whether the second pass was started: add_samples then counts the changes alone, and
    // the changes can be asked for. It is started too over a loud tone that hisses but holds
    // low windows (changing_tone), whose low windows' floor is then read otherwise.
    bool change_pass = false;
    bool changing_tone = false;
    std::array<uint64_t, 256> change_counts{};
    ChangeSource change_source;
    mutable ChangeStretch change_stretch;  // the windows whose changes were read last
    mutable ChangeVerdicts change_verdicts;  // for the levels read last
    uint64_t sample_count = 0;
    std::vector<unsigned char> open_window;  // the bytes of a window that a block ended inside
};

WindowSummary start_window_summary(size_t window_size, uint64_t sample_count);

// Adds a block of source bytes, of any length.
void add_samples(WindowSummary& summary, const unsigned char* bytes, size_t count);

// Makes room for windows more whole windows at the end of the summary, their samples
// counted as added, for add_windows_at to fill in any order, from several threads at once.
// Only between whole windows, before the change pass.
void open_whole_windows(WindowSummary& summary, size_t windows);

// Sums windows whole windows of bytes into the places, from window first on, that
// open_whole_windows made: the same facts as add_samples gives them.
void add_windows_at(WindowSummary& summary, size_t first, const unsigned char* bytes, size_t windows);
// The same by the build for any x86-64 processor, where add_windows_at takes AVX2's wider
// vectors: for the tests that compare the two.
void baseline_add_windows_at(WindowSummary& summary, size_t first, const unsigned char* bytes, size_t windows);

// Closes the last window, however few samples it holds.
void finish_window(WindowSummary& summary);

// Starts the second pass over the same source, once the first is finished: add_samples and
// finish_window then count the windows' changes and nothing else; each change is then read
// again from the source when it is asked for.
void start_change_pass(WindowSummary& summary, const ChangeSource& source, bool changing_tone = false);

// Reads the changes of the stretch of windows that holds the window from the source, and
// gives the window's: change_of (clips/detector/window_predicates.h) asks it for a window
// beyond the stretch read last.
uint8_t read_change(const WindowSummary& summary, size_t window);

// The change codes of the given number of whole windows.
std::vector<uint8_t> change_codes(const unsigned char* bytes, size_t windows, size_t window_size);

// 3. The noise's levels.

// What tells noise from voice.
struct NoiseLevels {
    // Peaks, measured from the resting level: the peak that the quietest tenth of the windows
    // stays within, and the peaks of a window that is noise at most and voice at least.
    int peak_floor = 0;
    int peak_quiet = 0;
    int peak_voice = 0;
    int peak_voice_over_three = 0;  // the least peak of a window whose energy over three windows is voice
    int burst_peak = 0;             // the peak that most short bursts in the noise's pauses stay within, 0 where few
    int click_peak = 0;             // the peak that most clicks of the noise itself stay within, 0 where it has few
    // Energy codes: the floor, the most a quiet window has, the least a voice window has.
    int energy_floor = 0;
    int energy_quiet = 0;
    int energy_voice = 0;
    // The least energy of a window that is voice by its peak (peak_voice or more): energy_voice,
    // but over ±1 dither in a quiet source one above quiet, since the dither never peaks at
    // voice and a line of 3 steps adds to its energy too little; and over mains hum in a quiet
    // source 0, since the hum's energy swings with its phase from window to window by more
    // than a quiet line adds to it, but its peak never passes the hum's reach.
    int energy_voice_by_peak = 0;
    int energy_voice_over_three = 0;  // the least a voice window has over it and its neighbours
    int energy_usual = 0;             // the most that most of the pauses' windows have: a faint rim rises above it
    // Change codes of a low room tone, whose change from sample to sample lies far below its
    // energy: the most a quiet window has, the least a voice window has. Beyond every code
    // (256) over any other noise, where they tell nothing the energy does not.
    int change_quiet = 256;
    int change_voice = 256;
    // Energy codes of a noise part of whose windows are low and the rest hiss (a room tone
    // whose sound changes as it goes), for a low window, whose change lies LOW_TONE_CODES below
    // its energy: the most a quiet one has, the least a voice one has, from the noise's low
    // windows alone. Beyond every code elsewhere.
    int energy_quiet_low = 256;
    int energy_voice_low = 256;
    // The resting level (the DC offset) as offset binary, doubled so that a level halfway
    // between two steps is kept exactly: 256 plus twice the offset.
    int resting_twice = 256;
};

// The windows read again to tell whether the noise is a low room tone: the quietest stretch of
// the source, in a pause (none over digital silence, or in a source shorter than the stretch).
struct NoiseSample {
    size_t first_window = 0;
    size_t windows = 0;
    int common_energy = 0;  // the noise's most common energy, which its changes are set against
};

NoiseSample noise_sample(const WindowSummary& summary);

// Whether the noise is a low room tone, whose windows' changes the noise's levels need: the
// middle change of its sample's windows lies far below their common energy.
bool is_low_tone(const NoiseSample& sample, const std::vector<uint8_t>& sample_changes);

// Whether the noise is a loud room tone that hisses but rumbles now and then, whose low windows
// the noise's levels need too: its common energy a mean magnitude of two steps or more, and of
// its sample's windows both the low ones and the rest a tenth or more.
bool is_changing_tone(const WindowSummary& summary, const NoiseSample& sample,
                      const std::vector<uint8_t>& sample_changes);

// The levels; over a low room tone, from the windows' changes too where the second pass kept them.
NoiseLevels noise_levels(const WindowSummary& summary, double threshold_db);

// Over a low room tone, works out each window's change verdicts for the levels, unless they
// answer for them already, reading the changes from the source once more in order
// (clips/detector/window_predicates.h asks them): each reading of the levels makes them for
// its own before it reads the noise's bursts, and the lines ask those of the levels read last.
void make_change_verdicts(const WindowSummary& summary, const NoiseLevels& levels);

// 4. The lines' segments.

// One line before its edges are refined: its first and last voice windows.
struct Segment {
    size_t first_window = 0;
    size_t last_window = 0;
};

std::vector<Segment> find_segments(const WindowSummary& summary, const NoiseLevels& levels,
                                   const DetectorSettings& settings);

// 5. The edges.

// A line's two edges, each sought outwards: the start back towards the source's start, the
// end on towards its end.
enum class Edge { start, end };

// Where a line's edge lies, and the noise to tell it from: the samples from begin to end,
// the resting level, and the largest distance from it of the quiet windows next to that stretch.
struct EdgeSearch {
    Edge edge = Edge::start;
    uint64_t begin = 0;
    uint64_t end = 0;
    int resting_twice = 256;
    int noise_peak = 0;
    uint64_t outer_window = 0;  // samples of the stretch's outermost window, which is not noise
};

// The edge of segment index: the stretch from its outermost voice window out to the last
// window before the quiet, or to a faint onset or tail that stands clear of the noise beside
// it further out.
EdgeSearch edge_search(const WindowSummary& summary, const NoiseLevels& levels, const std::vector<Segment>& segments,
                       size_t index, Edge edge);

// The edge to the sample, in the stretch (which begins at search.begin): at the start, the
// first sample that lies further from the resting level than the noise; at the end, one past
// the last. Never inside the stretch's outermost window, which is not noise.
uint64_t refine_edge(const EdgeSearch& search, const unsigned char* stretch);

// 6. Padding and peaks.

// A line found: its bytes, padded, and its loudest sample.
struct Clip {
    uint64_t start = 0;
    uint64_t length = 0;
    int peak = 0;  // the largest magnitude of its samples, 0 to 128
};

// The refined lines, padded without reaching past the source or past the middle of the
// pause to a neighbour, so that clips never overlap. starts and ends hold each segment's
// refined edges. The peaks are left to the caller, from windows_peak and samples_peak.
std::vector<Clip> padded_clips(uint64_t sample_count, const std::vector<uint64_t>& starts,
                               const std::vector<uint64_t>& ends, uint64_t padding);

// The samples of a clip that the windows wholly inside it do not cover: a head from its
// start and a tail up to its end, which the caller reads from the source again.
struct ClipRims {
    uint64_t head_begin = 0;
    uint64_t head_end = 0;
    uint64_t tail_begin = 0;
    uint64_t tail_end = 0;
    size_t first_inner_window = 0;  // the windows wholly inside, from first up to (not
    size_t end_inner_window = 0;    // including) end
};

ClipRims clip_rims(const WindowSummary& summary, const Clip& clip);

// The largest magnitude of the samples of the windows from first up to (not including) end.
int windows_peak(const WindowSummary& summary, size_t first, size_t end);

// The largest magnitude of count samples.
int samples_peak(const unsigned char* bytes, size_t count);
