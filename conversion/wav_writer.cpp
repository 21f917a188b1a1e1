#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/conversion.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::string_view WRITE_ERROR_TEXT = "file write  errror \n";
constexpr std::string_view WRITING_TEXT = "\nfile out.wav にデータを書き出しています。\n";
constexpr std::string_view COMPLETION_TEXT = "\n完了\n";
constexpr std::string_view OTHERS_OUTPUT_TEXT =
    "out.wav は他のユーザーのリンク、FIFO またはデバイスで、他の人も書き込めるフォルダーにあります。書き込みません。\n";

constexpr uint16_t CHANNEL_COUNT = 1;
constexpr uint16_t BITS_PER_SAMPLE = 8;
constexpr uint16_t BLOCK_ALIGN = BITS_PER_SAMPLE / 8 * CHANNEL_COUNT;

constexpr uint32_t FORMAT_CHUNK_SIZE = 16;
constexpr uint16_t PCM_FORMAT_TAG = 1;
// The RIFF chunk counts "WAVE", the format chunk with its 8-byte head, and the data head.
constexpr uint32_t RIFF_SIZE_BEYOND_DATA = 4 + (8 + FORMAT_CHUNK_SIZE) + 8;

// The RIFF chunk's own 8-byte head and everything it counts but the samples: 44 bytes.
constexpr size_t HEADER_SIZE = 8 + RIFF_SIZE_BEYOND_DATA;
static_assert(LONGEST_WAVE_DATA + RIFF_SIZE_BEYOND_DATA == UINT32_MAX);

// Bytes per write: the stream buffers whole blocks, and large aligned blocks are what the
// file system takes fastest.
constexpr size_t BLOCK_SIZE = 1024 * 1024;

std::FILE* output_stream = nullptr;

// Bytes handed to output_stream so far, the header included.
size_t bytes_written = 0;

// The writers below leave any error on the stream; finish_wave_file checks it once, after
// the last sample.
void write_u16le(uint16_t value) {
    std::putc(value & 0xFF, output_stream);
    std::putc(value >> 8, output_stream);
}

void write_u32le(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) std::putc((value >> shift) & 0xFF, output_stream);
}

void write_code(std::string_view code) {
    for (char c : code) std::putc(c, output_stream);
}

void write_header(uint32_t sample_rate, uint32_t sample_count) {
    write_code("RIFF");
    write_u32le(sample_count + RIFF_SIZE_BEYOND_DATA);
    write_code("WAVE");
    write_code("fmt ");
    write_u32le(FORMAT_CHUNK_SIZE);
    write_u16le(PCM_FORMAT_TAG);
    write_u16le(CHANNEL_COUNT);
    write_u32le(sample_rate);
    write_u32le(BITS_PER_SAMPLE * sample_rate / 8 * CHANNEL_COUNT);  // bytes per second
    write_u16le(BLOCK_ALIGN);
    write_u16le(BITS_PER_SAMPLE);
    write_code("data");
    write_u32le(sample_count);
    bytes_written = HEADER_SIZE;
}

}  // namespace

void take_low_bytes(const int32_t* samples, unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(samples[i]);
}

bool start_wave_file(const std::string& file_name, uint32_t sample_rate, uint32_t sample_count) {
    output_stream = create_output(file_name);
    if (output_stream == nullptr) return false;
    static char stream_buffer[BLOCK_SIZE];
    if (std::setvbuf(output_stream, stream_buffer, _IOFBF, BLOCK_SIZE) != 0) {
        abandon_wave_file();
        return false;
    }
    write_header(sample_rate, sample_count);
    return true;
}

bool write_wave_samples(const int32_t* samples, size_t count) {
    static unsigned char block[BLOCK_SIZE];
    for (size_t done = 0; done < count;) {
        // Each write fills the stream buffer up to a block boundary, so that the file
        // system is handed whole, aligned blocks: the first one tops the header up.
        const size_t room = BLOCK_SIZE - bytes_written % BLOCK_SIZE;
        const size_t part = std::min(count - done, room);
        take_low_bytes(samples + done, block, part);
        if (std::fwrite(block, 1, part, output_stream) != part) return false;
        done += part;
        bytes_written += part;
    }
    return true;
}

bool finish_wave_file(const std::string& file_name) {
    const bool written = std::fflush(output_stream) == 0 && !std::ferror(output_stream);
    if (!written) {
        abandon_wave_file();
        return false;
    }
    const bool in_place = commit_output(output_stream, file_name);
    output_stream = nullptr;
    return in_place;
}

void abandon_wave_file() {
    discard_output(output_stream);
    output_stream = nullptr;
}

void write_wave_file(const CutRequest& request, SampleBuffer& buffer) {
    if (!start_wave_file(OUTPUT_FILE_NAME, SAMPLE_RATE, static_cast<uint32_t>(request.cut_length))) {
        if (last_output_refusal() == OutputRefusal::others_entry) say(OTHERS_OUTPUT_TEXT);
        fail(WRITE_ERROR_TEXT);
    }
    say(WRITING_TEXT);
    if (!write_wave_samples(buffer.samples, static_cast<size_t>(buffer.length))) {
        abandon_wave_file();
        fail(WRITE_ERROR_TEXT);
    }
    if (!finish_wave_file(OUTPUT_FILE_NAME)) fail(WRITE_ERROR_TEXT);
    release_sample_buffer(buffer);
    say(COMPLETION_TEXT);
}
