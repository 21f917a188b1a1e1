// Where the frames of a line lie: takes a line's start and length, gives the first samples of
// the frames that its pitch and spectrum are read from.

#include <algorithm>

#include "clips/half_speed.h"

std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    if (length < VOICE_FRAME) return starts;
    // Overlapping by half where the line is short, so that a short line still has a few.
    const uint64_t count = std::min<uint64_t>(FIRST_VOICE_FRAMES, 2 * length / VOICE_FRAME - 1);
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < count; ++k) starts.push_back(start + room * (2 * k + 1) / (2 * count));
    return starts;
}

std::vector<uint64_t> voice_frames_between(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    if (voice_frame_starts(start, length).size() < FIRST_VOICE_FRAMES) return starts;
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < FIRST_VOICE_FRAMES; ++k) starts.push_back(start + room * k / FIRST_VOICE_FRAMES);
    return starts;
}
