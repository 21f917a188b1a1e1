#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "conversion/conversion.h"
#include "front_end/console.h"

namespace {

constexpr std::string_view WRITE_ERROR_TEXT = "file write  errror \n";
constexpr std::string_view WRITING_TEXT = "\nfile out.wav にデータを書き出しています。\n";
constexpr std::string_view COMPLETION_TEXT = "\n完了\n";

constexpr const char* OUTPUT_FILE_NAME = "out.wav";

constexpr uint16_t CHANNEL_COUNT = 1;
constexpr uint16_t BITS_PER_SAMPLE = 8;
constexpr uint32_t BYTE_RATE = BITS_PER_SAMPLE * SAMPLE_RATE / 8 * CHANNEL_COUNT;
constexpr uint16_t BLOCK_ALIGN = BITS_PER_SAMPLE / 8 * CHANNEL_COUNT;

constexpr uint32_t FORMAT_CHUNK_SIZE = 16;
constexpr uint16_t PCM_FORMAT_TAG = 1;
// The RIFF chunk counts "WAVE", the format chunk with its 8-byte head, and the data head.
constexpr uint32_t RIFF_SIZE_BEYOND_DATA = 4 + (8 + FORMAT_CHUNK_SIZE) + 8;

// The RIFF chunk's own 8-byte head and everything it counts but the samples: 44 bytes.
constexpr size_t HEADER_SIZE = 8 + RIFF_SIZE_BEYOND_DATA;

// Bytes per write: the stream buffers whole blocks, and large aligned blocks are what the
// file system takes fastest.
constexpr size_t BLOCK_SIZE = 1024 * 1024;

std::FILE* output_stream = nullptr;

// The cut is written under a new name in the same directory and renamed over out.wav only
// once complete, so that a failed write never costs the user an earlier out.wav.
// mkstemp replaces the X's.
char temporary_name[] = "out.wav.XXXXXX";

// The writers below leave any error on the stream; write_wave_file checks it once, after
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

void write_header(int32_t cut_length) {
    const uint32_t data_size = static_cast<uint32_t>(cut_length);
    write_code("RIFF");
    write_u32le(data_size + RIFF_SIZE_BEYOND_DATA);
    write_code("WAVE");
    write_code("fmt ");
    write_u32le(FORMAT_CHUNK_SIZE);
    write_u16le(PCM_FORMAT_TAG);
    write_u16le(CHANNEL_COUNT);
    write_u32le(SAMPLE_RATE);
    write_u32le(BYTE_RATE);
    write_u16le(BLOCK_ALIGN);
    write_u16le(BITS_PER_SAMPLE);
    write_code("data");
    write_u32le(data_size);
}

// True when every sample reached the stream.
bool write_samples(const SampleBuffer& buffer) {
    static unsigned char block[BLOCK_SIZE];
    const size_t length = static_cast<size_t>(buffer.length);
    for (size_t done = 0; done < length;) {
        // The first block tops the header up to a whole block, so that each later one is
        // handed to the file system whole.
        const size_t count = std::min(length - done, done == 0 ? BLOCK_SIZE - HEADER_SIZE : BLOCK_SIZE);
        take_low_bytes(buffer.samples + done, block, count);
        if (std::fwrite(block, 1, count, output_stream) != count) return false;
        done += count;
    }
    return true;
}

// The permissions a newly created file gets: read and write for all, less the umask.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Drops the unfinished file and ends the run; an earlier out.wav stays as it was.
[[noreturn]] void abandon_output() {
    // The run fails already: a close or removal that fails too changes nothing for the user.
    if (output_stream != nullptr) std::fclose(output_stream);
    output_stream = nullptr;
    std::remove(temporary_name);
    fail(WRITE_ERROR_TEXT);
}

void create_output_file() {
    // mkstemp creates a new file exclusively: it never follows or reuses an existing name.
    const int descriptor = mkstemp(temporary_name);
    if (descriptor < 0) fail(WRITE_ERROR_TEXT);
    output_stream = fdopen(descriptor, "wb");
    if (output_stream == nullptr) {
        close(descriptor);
        abandon_output();
    }
    if (fchmod(descriptor, new_file_mode()) != 0) abandon_output();
    static char stream_buffer[BLOCK_SIZE];
    if (std::setvbuf(output_stream, stream_buffer, _IOFBF, BLOCK_SIZE) != 0) abandon_output();
}

}  // namespace

void take_low_bytes(const int32_t* samples, unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(samples[i]);
}

void write_wave_file(const CutRequest& request, SampleBuffer& buffer) {
    create_output_file();
    say(WRITING_TEXT);
    write_header(request.cut_length);
    const bool written = write_samples(buffer) && std::fflush(output_stream) == 0 && !std::ferror(output_stream);
    if (!written) abandon_output();
    const int closed = std::fclose(output_stream);
    output_stream = nullptr;
    if (closed != 0 || std::rename(temporary_name, OUTPUT_FILE_NAME) != 0) abandon_output();
    release_sample_buffer(buffer);
    say(COMPLETION_TEXT);
}
