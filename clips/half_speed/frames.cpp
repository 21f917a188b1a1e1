// Where the frames of a line lie: takes a line's start and length, gives the first samples of
// the frames that its pitch and spectrum are read from.

#include <algorithm>

#include "clips/half_speed.h"

namespace {

// How many frames are read first from a line of length samples: overlapping by half where the
// line is short, so that a short line still has a few.
uint64_t first_frame_count(uint64_t length) {
    if (length < VOICE_FRAME) return 0;
    return std::min<uint64_t>(FIRST_VOICE_FRAMES, 2 * length / VOICE_FRAME - 1);
}

}  // namespace

std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    const uint64_t count = first_frame_count(length);
    if (count == 0) return starts;
    starts.reserve(count);
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < count; ++k) starts.push_back(start + room * (2 * k + 1) / (2 * count));
    return starts;
}

std::vector<uint64_t> voice_frames_between(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    if (first_frame_count(length) < FIRST_VOICE_FRAMES) return starts;
    starts.reserve(FIRST_VOICE_FRAMES);
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < FIRST_VOICE_FRAMES; ++k) starts.push_back(start + room * k / FIRST_VOICE_FRAMES);
    return starts;
}
