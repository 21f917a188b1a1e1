#pragma once

// Guesses which lines were recorded at twice the sources' rate, and so play at half speed:
// an octave low, their spectrum pressed down by an octave and their syllables at half the
// rate. Each source is one speaker's, so a line is judged against the source's other lines.
//
// Limitations:
// - Its frames, lags, bands and reaches are set in samples and windows for sources at
//   STAGE_SAMPLE_RATE; at another rate its pitch range and bands move with the rate.
// - A source is taken to be one speaker's. A source that mixes speakers, or one voice
//   recorded two ways, may have a darker, slower speaker's lines marked.
// - A line shorter than a frame has no measures; a source with too few lines of a sure pitch,
//   or with too few of the speaker's own, has none marked.
// - A frame is voiced only where it stands clear of the noise's variance by a fixed factor
//   (in a quiet source, a lesser one for the noise spread evenly over the frequencies), and
//   above a mean magnitude that follows the source's peak only down to a step, so a line
//   recorded quietly has fewer voiced frames, and is marked less often than a loud one.
// - Only twice the rate is sought: a line recorded at another rate is not.
//
// The stage runs in this order; each step has a file of its own in clips/half_speed/, and
// what several share (a frame's sums and spectrum, the median) is in clips/half_speed/shared.h.
//
// 1. driver.cpp: guess_half_speed, which reads the frames from the source and runs the steps
//    below.
// 2. frames.cpp: where the frames of a line lie: FIRST_VOICE_FRAMES spread over it, and as
//    many between them for a line with few voiced.
// 3. transform.cpp: a frame's power spectrum, by a Hann window and a radix-2 fast Fourier
//    transform.
// 4. noise.cpp: the noise under the lines, from one frame before each of some lines, in the
//    pause: its variance and its power spectrum, the median of the frames'.
// 5. pitch.cpp: each frame's pitch period, by a normalised cross-correlation of the frame's
//    head with the frame further on (the NCCF) and a voicing test, keeping the shortest period
//    that correlates nearly as well as the best (so that two cycles are not taken for one); a
//    line's pitch is the median of its voiced frames'.
// 6. pitch_groups.cpp: the speaker's own pitch, and the lines that lie an octave or so below
//    it (the low lines), which are compared with the speaker's own.
// 7. spectrum.cpp: the power spectrum of a compared line's voiced frames, the noise's taken
//    out: its spectral centroid, its envelope, and the envelope's shift, how much better it
//    matches those of the speaker's own lines an octave up than where they lie.
// 8. syllables.cpp: the syllable rate, the peaks of the windows' energy per loud window.
// 9. verdict.cpp: which low lines are marked: those of a group that lies low by all the
//    measures together, or a lone line that lies far lower, or whose envelope lies far
//    shifted.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "clips/detector.h"

// The rate, in samples per second, that the stage's frames, lags, bands and reaches are set for.
inline constexpr double STAGE_SAMPLE_RATE = 11025;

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

// A line's voice: the median pitch of its voiced frames in cycles per sample, 0 where fewer
// than two of them are voiced; which of its frames are voiced; the spectral centroid (the
// power-weighted mean frequency) of their spectrum in cycles per sample, 0 until measured or
// where nothing stands above the noise; its envelope's shift (envelope_shift below), 0 where
// unknown; and its syllables per window, 0 where unknown.
struct LineVoice {
    double pitch = 0;
    uint32_t voiced = 0;  // bit k for frame k
    double spectral_centroid = 0;
    double envelope_shift = 0;
    double syllable_rate = 0;
};

inline size_t voiced_frames(const LineVoice& line) { return static_cast<size_t>(std::popcount(line.voiced)); }

// The noise under the lines, from frames of the pauses: the variance of its samples (their
// mean power about their mean, in steps squared), and its power at each frequency of a
// frame's spectrum; and of the source's noise, the share of that variance spread evenly over
// the frequencies, as dither's is (hum's lies in a few).
struct PauseNoise {
    double variance = 0;
    std::array<double, SPECTRUM_BINS> spectrum{};
    double even_variance = 0;
};

// 1. The driver.

// The guess for a source's clips: the noise, each clip's voice and whether it is marked.
struct HalfSpeedGuess {
    PauseNoise noise;
    std::vector<LineVoice> voices;
    std::vector<bool> marks;  // per clip: probably recorded at twice the rate
};

// Guesses which clips were recorded at twice the rate, from frames of the source read again
// into block (a piece of a clip that fits in it is read in one go) and the energy codes of the
// windows of window_size samples; false when the frames cannot be read. The lines are measured
// on up to threads threads (0: one for each processor the program may use), each with a block
// of its own beyond the first; the guess is the same, bit for bit, whatever their number.
bool guess_half_speed(std::FILE* source, const std::vector<Clip>& clips, const std::vector<uint8_t>& energies,
                      size_t window_size, std::span<unsigned char> block, size_t threads, HalfSpeedGuess& guess);

// 2. The frames.

// The first sample of each frame to read first from the line of length samples that starts
// at start: up to FIRST_VOICE_FRAMES, spread evenly over it, overlapping by up to half a
// frame; none for a line shorter than a frame.
std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length);

// The frames halfway between those, the first one's at the line's start: as many where there
// are FIRST_VOICE_FRAMES of those, else none.
std::vector<uint64_t> voice_frames_between(uint64_t start, uint64_t length);

// 3. The transform: in clips/half_speed/shared.h, for the steps that take a frame's spectrum.

// 4. The noise.

// The noise of a frame of VOICE_FRAME samples read from a pause.
PauseNoise frame_noise(const unsigned char* frame);

// The source's noise: the median of its pauses' frames', and at each frequency.
PauseNoise usual_noise(const std::vector<PauseNoise>& frames);

// 5. The pitch.

// The pitch period of each frame read from a line, in samples, 0 where it is unvoiced.
struct FramePeriods {
    std::array<double, MOST_VOICE_FRAMES> periods{};
    size_t count = 0;
};

// Adds the periods of count frames of VOICE_FRAME signed 8-bit samples, one after another; a
// frame only as loud as the noise, or far below the source's peak (its loudest clip's largest
// magnitude, 0 to 128), is unvoiced; in a quiet source, how far above the noise a voiced frame
// lies follows the line's own peak (its clip's) too.
void add_frame_periods(const unsigned char* frames, size_t count, const PauseNoise& noise, FramePeriods& periods,
                       int source_peak = 128, int line_peak = 128);

// The line's voice from its frames' periods.
LineVoice line_pitch(const FramePeriods& periods);

// Whether the frames between the first are to be read too.
bool needs_frames_between(const FramePeriods& periods);

// 6. The pitch groups.

// The lines that a source's guess compares: those that lie from about half an octave to
// somewhat more than an octave below the speaker's own pitch (the low lines), the lines of
// the speaker's own voice, which give the measures to compare with, and the lines as low whose
// pitch is unsure (from too few voiced frames). All are empty where the source has too few
// lines with a sure pitch.
struct PitchGroups {
    std::vector<size_t> low;
    std::vector<size_t> own;
    std::vector<size_t> unsure_low;
    double own_pitch = 0;  // log2 of cycles per sample
};

PitchGroups pitch_groups(const std::vector<LineVoice>& lines);

// 7. The spectrum.

// The power at each frequency of the line's voiced frames (those line.voiced names, out of
// the same frames that gave its pitch) on average, less the noise's.
using VoicePower = std::array<double, SPECTRUM_BINS>;
VoicePower voice_power(const unsigned char* frames, const LineVoice& line, const PauseNoise& noise);

// The spectral centroid of the power, in cycles per sample; 0 where there is none.
double spectral_centroid(const VoicePower& power);

// The spectrum's envelope: the log2 of the power (power doublings, each 10 log10(2) dB, about
// 3 dB) in quarter-octave bands from a little above the lowest voices' pitch, none lower than
// the floor below the loudest band that keeps an empty band from weighing without end.
inline constexpr size_t ENVELOPE_BANDS = 22;
inline constexpr size_t BANDS_PER_OCTAVE = 4;
using Envelope = std::array<double, ENVELOPE_BANDS>;
Envelope spectrum_envelope(const VoicePower& power);

// How much better a line's envelope matches the envelopes of the speaker's own lines taken an
// octave up than as they stand: the variance, over the bands, of the difference from the own
// lines it matches best an octave up, less that from those it matches best as they stand. Its
// unit is the squared power doubling (about 9.06 dB squared), the variance's unit of an
// envelope's log2 of power. A line at half speed has its formants pressed down by an octave,
// and so lies below zero.
double envelope_shift(const Envelope& line, const std::vector<Envelope>& own);

// 8. The syllables.

// The syllables per window of a line from its windows' energy codes (clips/detector.h): the
// peaks that stand clear of the dips beside them, within about a second, over the windows
// within a range of the loudest; 0 for a line of fewer than three windows.
double syllable_rate(const uint8_t* energies, size_t count);

// 9. The verdict.

// For each line, whether it was probably recorded at twice the rate; lines holds the
// spectral centroid of the groups' lines (of the own lines, of as many as the caller measured).
std::vector<bool> half_speed_marks(const std::vector<LineVoice>& lines, const PitchGroups& groups);
