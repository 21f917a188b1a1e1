#pragma once

// Guesses which lines were recorded at twice the sources' rate, and so play at half speed:
// an octave low, their spectrum pressed down by an octave. It takes a few frames of each
// line's samples, spread over it, and frames of the pauses (the caller reads them from the
// source again), and gives the line's voice: its pitch, by a normalised cross-correlation
// with a voicing test that keeps the shortest period that correlates nearly as well as the
// best (so that a period of two cycles is not taken for the pitch), and its brightness, the
// mean frequency of its voiced frames less the noise of the pauses. Each source is one
// speaker's, so a line is judged against the source's other lines: the lines whose pitch
// lies half an octave or more below the middle of the source's are marked together, where
// there are two or more of them, their brightness lies on average 0.3 octave or more below
// the others' and fewer than two of the others lie 0.6 octave or more above the middle of
// those others (which would be another voice). A source with fewer than five voiced lines is
// left unmarked.

#include <cstddef>
#include <cstdint>
#include <vector>

// Samples per frame, and the most frames read from one line.
inline constexpr size_t VOICE_FRAME = 512;
inline constexpr size_t MOST_VOICE_FRAMES = 16;

// The first sample of each frame to read from the line of length samples that starts at
// start: up to the most, spread evenly over it, overlapping by up to half a frame; none for a
// line shorter than a frame.
std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length);

// A line's voice, from its frames: the median pitch of its voiced frames in cycles per
// sample, 0 where too few of its frames are voiced; and, over those frames, the energy of the
// samples about their mean and of the differences of neighbouring samples, which give its
// brightness.
struct LineVoice {
    double pitch = 0;
    double energy = 0;
    double change = 0;
    size_t voiced_frames = 0;
};

// The noise under the lines, from frames of the pauses: per sample, its energy and that of
// the difference of neighbouring samples, which the noise adds to a voice's.
struct PauseNoise {
    double energy = 0;
    double change = 0;
};

// The noise of a frame of VOICE_FRAME samples read from a pause.
PauseNoise frame_noise(const unsigned char* frame);

// The source's noise: the middle of its pauses' frames'.
PauseNoise usual_noise(const std::vector<PauseNoise>& frames);

// frames holds count frames of VOICE_FRAME signed 8-bit samples, one after another; a frame
// voiced only as loud as the noise is none.
LineVoice line_voice(const unsigned char* frames, size_t count, const PauseNoise& noise);

// The mean frequency of the line's voiced frames in cycles per sample, the noise's share taken out.
double brightness(const LineVoice& line, const PauseNoise& noise);

// For each line, whether it was probably recorded at twice the rate.
std::vector<bool> half_speed_marks(const std::vector<LineVoice>& lines, const PauseNoise& noise);
