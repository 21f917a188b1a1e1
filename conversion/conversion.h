#pragma once

#include <cstddef>
#include <cstdint>

#include "front_end/cut_request.h"

// Samples per second that out.wav declares, and that the dialogue counts seconds in; also
// declared for the sources sampled at 22050.
inline constexpr uint32_t SAMPLE_RATE = 11025;

// The converted cut: one element per sample, each an unsigned 8-bit value 0 to 255.
struct SampleBuffer {
    int32_t* samples = nullptr;
    int32_t length = 0;
};

// Reads the cut from the source file and converts it. Ends the run itself when there is
// no memory for the buffer or the source file cannot be opened.
SampleBuffer read_samples(const CutRequest& request);

// Writes out.wav, releases the buffer and says that the run is done. Ends the run itself,
// leaving any earlier out.wav as it was, when the file cannot be written completely.
void write_wave_file(const CutRequest& request, SampleBuffer& buffer);

// Signed 8-bit source bytes to unsigned 8-bit sample values.
void convert_source_bytes(const unsigned char* source, int32_t* samples, size_t count);

// The low byte of each sample, as out.wav stores it.
void take_low_bytes(const int32_t* samples, unsigned char* bytes, size_t count);

// Releases the buffer's memory; the buffer is empty afterwards.
void release_sample_buffer(SampleBuffer& buffer);
