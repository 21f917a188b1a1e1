#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/conversion.h"
#include "front_end/roster.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

constexpr std::string_view OUT_OF_MEMORY_TEXT =
    "メモリーが足りません。カスタムモードに入ってデータ長を短くして下さい。\n";
constexpr std::string_view READING_TEXT = "\nfile  %s を読んでいます。\n";
constexpr std::string_view NOT_FOUND_TEXT =
    "ファイルが見つかりません。正しいパスを入れて下さい。例えばＦドライブにＣＤが入っている場合は\n"
    " plomwave f:\\ \nと入力して下さい。\n";
constexpr std::string_view READ_ERROR_TEXT = "ファイルを読めませんでした。ＣＤに傷や汚れがないか確かめて下さい。\n";
constexpr std::string_view SOURCE_IS_OUTPUT_TEXT =
    "out.wav が元データと同じファイルです。元データを残すため、別のフォルダーで実行して下さい。\n";

// Samples past the end of the source are silence: the unsigned mid level.
constexpr int32_t SILENCE = 0x80;

// Bytes read from the source per block: large blocks keep the system calls few.
constexpr size_t BLOCK_SIZE = 1024 * 1024;

std::FILE* source_stream = nullptr;
unsigned char source_block[BLOCK_SIZE];

// The buffer for the cut, or an empty buffer without memory for a cut of 0.
SampleBuffer request_sample_buffer(int32_t cut_length) {
    SampleBuffer buffer;
    if (cut_length <= 0) return buffer;
    const uint64_t size = uint64_t{sizeof(int32_t)} * static_cast<uint64_t>(cut_length);
    void* memory = allocate_large_buffer(static_cast<size_t>(size));
    if (memory == nullptr) fail(OUT_OF_MEMORY_TEXT);
    buffer.samples = static_cast<int32_t*>(memory);
    buffer.length = cut_length;
    return buffer;
}

// Reads up to count bytes; fewer only at the end of the file. A read error (a scratched
// CD) ends the run: the cut would hold silence where the source has sound.
size_t read_block(size_t count) {
    const size_t got = std::fread(source_block, 1, count, source_stream);
    if (got < count && std::ferror(source_stream)) fail(READ_ERROR_TEXT);
    return got;
}

// Skips by reading, one block after another.
void skip_source_bytes(int32_t count) {
    for (uint64_t left = count > 0 ? static_cast<uint64_t>(count) : 0; left > 0;) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, BLOCK_SIZE));
        if (read_block(wanted) < wanted) return;
        left -= wanted;
    }
}

void read_cut(SampleBuffer& buffer) {
    const size_t length = static_cast<size_t>(buffer.length);
    size_t done = 0;
    while (done < length) {
        const size_t wanted = std::min(length - done, BLOCK_SIZE);
        const size_t got = read_block(wanted);
        convert_source_bytes(source_block, buffer.samples + done, got);
        done += got;
        if (got < wanted) break;
    }
    std::fill(buffer.samples + done, buffer.samples + length, SILENCE);
}

}  // namespace

void convert_source_bytes(const unsigned char* source, int32_t* samples, size_t count) {
    // Flipping the top bit turns two's complement into offset binary: 0x00 becomes 0x80.
    for (size_t i = 0; i < count; ++i) samples[i] = source[i] ^ 0x80;
}

void release_sample_buffer(SampleBuffer& buffer) {
    release_large_buffer(buffer.samples);
    buffer = SampleBuffer{};
}

SampleBuffer read_samples(const CutRequest& request) {
    SampleBuffer buffer = request_sample_buffer(request.cut_length);
    const std::string path = compose_source_path(request);
    show(format_text(READING_TEXT, console_path(path).c_str()));
    // Only a regular file is a source: a FIFO, a socket, a device or a directory is not
    // found, and is said at once, without waiting for a writer.
    uint64_t size = 0;
    bool not_regular = false;
    source_stream = open_regular_file(path, size, not_regular);
    if (source_stream == nullptr) fail(NOT_FOUND_TEXT);
    // Replacing out.wav would destroy the source before it is read.
    if (same_file(OUTPUT_FILE_NAME, path)) {
        say(SOURCE_IS_OUTPUT_TEXT);
        end_run(2);
    }
    skip_source_bytes(request.start_offset);
    read_cut(buffer);
    // Everything needed is in the buffer: a failing close of a file only read loses nothing.
    std::fclose(source_stream);
    source_stream = nullptr;
    return buffer;
}
