#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "front_end/cut_request.h"

// Samples per second that out.wav declares, and that the dialogue counts seconds in; also
// declared for the sources sampled at 22050.
inline constexpr uint32_t SAMPLE_RATE = 11025;

// The file the cut goes to, in the current working directory.
inline constexpr const char* OUTPUT_FILE_NAME = "out.wav";

// The converted cut: one element per sample, each an unsigned 8-bit value 0 to 255.
struct SampleBuffer {
    int32_t* samples = nullptr;
    int32_t length = 0;
};

// Reads the cut from the source file and converts it. Ends the run itself when there is
// no memory for the buffer, the source file cannot be opened or read, or it is out.wav.
SampleBuffer read_samples(const CutRequest& request);

// Writes out.wav, releases the buffer and says that the run is done. Ends the run itself,
// leaving any earlier out.wav as it was, when the file cannot be written completely.
void write_wave_file(const CutRequest& request, SampleBuffer& buffer);

// Signed 8-bit source bytes to unsigned 8-bit sample values.
void convert_source_bytes(const unsigned char* source, int32_t* samples, size_t count);

// The low byte of each sample, as a WAVE file stores it.
void take_low_bytes(const int32_t* samples, unsigned char* bytes, size_t count);

// Releases the buffer's memory; the buffer is empty afterwards.
void release_sample_buffer(SampleBuffer& buffer);

// Any WAVE file of 8-bit mono PCM, written in three steps: start_wave_file creates its new
// version and writes the 44-byte header; write_wave_samples adds samples (the low byte of
// each); finish_wave_file puts the complete file in place of any earlier one. A step that
// fails returns false. After a failed write_wave_samples the caller calls abandon_wave_file;
// the other two clean up themselves. Either way no part of the new file is left, and an
// earlier file of that name stays as it was. One file at a time.
bool start_wave_file(const std::string& file_name, uint32_t sample_rate, uint32_t sample_count);

// The most samples a WAVE file can hold: its RIFF size, 36 bytes more, is a 32-bit number.
inline constexpr uint64_t LONGEST_WAVE_DATA = UINT32_MAX - 36;
bool write_wave_samples(const int32_t* samples, size_t count);
bool finish_wave_file(const std::string& file_name);
void abandon_wave_file();
