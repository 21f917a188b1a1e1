#pragma once

// Guesses which lines were recorded at twice the sources' rate, and so play at half speed:
// an octave low, their spectrum pressed down by an octave and their syllables at half the
// rate. Each source is one speaker's, so a line is judged against the source's other lines,
// from three measures of it:
// - its pitch, from 16 frames spread over it and the 16 between them where fewer than 8 of
//   the first are voiced (the caller reads them from the source again), by a normalised
//   cross-correlation with a voicing test that keeps the shortest period that correlates
//   nearly as well as the best, so that two cycles are not taken for one;
// - its spectrum over its voiced frames, the noise of the pauses taken out: its mean
//   frequency, and how much better its envelope matches those of the speaker's own lines
//   most like it an octave up than where they lie;
// - its syllable rate: the peaks of its windows' energy per window of its loud stretch.
// The lines whose pitch lies 0.5 to 1.6 octave below the speaker's own are the low lines.
// Where there are two or more, and their spectrum, syllable rate and envelope together lie on
// average 0.9 octave or more below the speaker's own, they are one group recorded at twice
// the rate, and of them those whose measures, pitch among them, together lie 1.2 octave or
// more low are marked, or 0.8 octave where the line's envelope lies shifted too (matches
// better an octave up). Otherwise a low line is marked only where its spectrum and syllable
// rate alone lie 1.2 octave or more low, or where its envelope lies far shifted (15 below
// zero): a lesser shift is too unsteady to mark one line alone. A line whose pitch comes from
// only two or three voiced frames is marked only in a group, and only where its envelope lies
// shifted, at 0.8 octave. Another, deeper voice has its formants barely lower, so it stays
// unmarked; a source with fewer than five lines with a sure pitch (from four voiced frames or
// more) is left unmarked.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Samples per frame, and the frames first read from one line: a line with fewer than
// STEADY_VOICED_FRAMES voiced among them has as many more read between them, so that a line
// whose voiced stretches are short, as those of a line at half speed often are, still has a
// pitch and a spectrum from a few frames.
inline constexpr size_t VOICE_FRAME = 512;
inline constexpr size_t FIRST_VOICE_FRAMES = 16;
inline constexpr size_t MOST_VOICE_FRAMES = 2 * FIRST_VOICE_FRAMES;
inline constexpr size_t STEADY_VOICED_FRAMES = 8;
inline constexpr size_t SPECTRUM_BINS = VOICE_FRAME / 2 + 1;
static_assert(MOST_VOICE_FRAMES <= 32, "a line's voiced frames are the bits of 32");

// The first sample of each frame to read first from the line of length samples that starts
// at start: up to FIRST_VOICE_FRAMES, spread evenly over it, overlapping by up to half a
// frame; none for a line shorter than a frame.
std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length);

// The frames halfway between those, the first one's at the line's start: as many where there
// are FIRST_VOICE_FRAMES of those, else none.
std::vector<uint64_t> voice_frames_between(uint64_t start, uint64_t length);

// The noise under the lines, from frames of the pauses: its energy per sample about its
// mean, and its power at each frequency of a frame's spectrum.
struct PauseNoise {
    double energy = 0;
    std::array<double, SPECTRUM_BINS> spectrum{};
};

// The noise of a frame of VOICE_FRAME samples read from a pause.
PauseNoise frame_noise(const unsigned char* frame);

// The source's noise: the middle of its pauses' frames', at each frequency.
PauseNoise usual_noise(const std::vector<PauseNoise>& frames);

// A line's voice: the median pitch of its voiced frames in cycles per sample, 0 where fewer
// than two of them are voiced; which of its frames are voiced; the mean frequency of their spectrum in
// cycles per sample, 0 until measured or where nothing stands above the noise; its envelope's
// shift (envelope_shift below), 0 where unknown; and its syllables per window, 0 where unknown.
struct LineVoice {
    double pitch = 0;
    uint32_t voiced = 0;  // bit k for frame k
    double spectrum_middle = 0;
    double envelope_shift = 0;
    double syllable_rate = 0;
};

inline size_t voiced_frames(const LineVoice& line) { return static_cast<size_t>(std::popcount(line.voiced)); }

// The pitch period of each frame read from a line, in samples, 0 where it is unvoiced.
struct FramePeriods {
    std::array<double, MOST_VOICE_FRAMES> periods{};
    size_t count = 0;
};

// Adds the periods of count frames of VOICE_FRAME signed 8-bit samples, one after another; a
// frame only as loud as the noise is unvoiced.
void add_frame_periods(const unsigned char* frames, size_t count, const PauseNoise& noise, FramePeriods& periods);

// The line's voice from its frames' periods.
LineVoice line_pitch(const FramePeriods& periods);

// Whether the frames between the first are to be read too.
bool needs_frames_between(const FramePeriods& periods);

// The power at each frequency of the line's voiced frames (those line.voiced names, out of
// the same frames that gave its pitch) on average, less the noise's.
using VoicePower = std::array<double, SPECTRUM_BINS>;
VoicePower voice_power(const unsigned char* frames, const LineVoice& line, const PauseNoise& noise);

// The mean frequency of the power, in cycles per sample; 0 where there is none.
double spectrum_middle(const VoicePower& power);

// The spectrum's envelope: the power's log2 in quarter-octave bands from 100 Hz at 11025 up,
// none lower than 60 dB below the loudest.
inline constexpr size_t ENVELOPE_BANDS = 22;
inline constexpr size_t BANDS_PER_OCTAVE = 4;
using Envelope = std::array<double, ENVELOPE_BANDS>;
Envelope spectrum_envelope(const VoicePower& power);

// How much better a line's envelope matches the envelopes of the speaker's own lines taken an
// octave up than as they stand: the spread of the difference, by bands, from the three own
// lines it matches best an octave up, less that from the three it matches best as they stand.
// A line at half speed has its formants pressed down by an octave, and so lies below zero.
double envelope_shift(const Envelope& line, const std::vector<Envelope>& own);

// The syllables per window of a line from its windows' energy codes (eighths of an octave):
// the peaks that stand 6 dB clear of the dips beside them, within about a second, over the
// windows within 20 dB of the loudest; 0 for a line of fewer than three windows.
double syllable_rate(const uint8_t* energies, size_t count);

// The lines that a source's guess compares: those 0.5 to 1.6 octave below the speaker's own
// pitch (the low lines), the lines of the speaker's own voice, which give the measures to
// compare with, and the lines as low whose pitch is unsure (from two or three voiced frames).
// All are empty where the source has too few lines with a sure pitch.
struct PitchGroups {
    std::vector<size_t> low;
    std::vector<size_t> own;
    std::vector<size_t> unsure_low;
    double own_pitch = 0;  // log2 of cycles per sample
};

PitchGroups pitch_groups(const std::vector<LineVoice>& lines);

// For each line, whether it was probably recorded at twice the rate; lines holds the
// spectrum's middle of the groups' lines (of the own lines, of as many as the caller measured).
std::vector<bool> half_speed_marks(const std::vector<LineVoice>& lines, const PitchGroups& groups);
