#include "clips/export.h"

#include <algorithm>
#include <string_view>

#include "clips/messages.h"
#include "conversion/conversion.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::string_view EXPORTED_TEXT = "%s に WAVE ファイルを%d個書き出しました。\n";
constexpr std::string_view TOO_LONG_TEXT =
    "plomclips: %s の%d番のセリフは長すぎて WAVE ファイルに書き出せません (4 GiB まで)。\n";

// Samples converted per step: the sample buffer of a block stays small whatever the clip.
constexpr size_t BLOCK_SIZE = 64 * 1024;

void export_clip(std::FILE* source, const SourceReport& report, const Clip& clip, const std::string& path,
                 uint32_t sample_rate) {
    static unsigned char bytes[BLOCK_SIZE];
    static int32_t samples[BLOCK_SIZE];
    if (!start_wave_file(path, sample_rate, static_cast<uint32_t>(clip.length))) cannot_write(path);
    for (uint64_t done = 0; done < clip.length;) {
        const auto part = static_cast<size_t>(std::min<uint64_t>(clip.length - done, BLOCK_SIZE));
        if (!read_at(source, clip.start + done, bytes, part)) {
            abandon_wave_file();
            cannot_read(report.path);
        }
        convert_source_bytes(bytes, samples, part);
        if (!write_wave_samples(samples, part)) {
            abandon_wave_file();
            cannot_write(path);
        }
        done += part;
    }
    if (!finish_wave_file(path)) cannot_write(path);
}

// Makes the folder and every missing folder above it; true when it exists afterwards.
bool make_folder_with_parents(const std::string& path) {
    if (make_directory(path)) return true;
    // The folder above: the path up to its last separator, which is dropped.
    const size_t name_start = file_name_start(path);
    if (name_start < 2) return false;  // nothing above, or the root
    const std::string parent = path.substr(0, name_start - 1);
    return make_folder_with_parents(parent) && make_directory(path);
}

}  // namespace

void export_clips(std::FILE* source, const SourceReport& report, const std::string& directory, uint32_t sample_rate,
                  bool marked_at_twice_rate, ClipNaming naming) {
    // Refused before anything is written: the header could not say the clip's size.
    for (size_t i = 0; i < report.clips.size(); ++i) {
        if (report.clips[i].length > LONGEST_WAVE_DATA) {
            fail_with(1, format_text(TOO_LONG_TEXT, console_path(report.path).c_str(), static_cast<int>(i + 1)));
        }
    }
    if (!make_folder_with_parents(directory)) cannot_write(directory);
    for (size_t i = 0; i < report.clips.size(); ++i) {
        const bool twice = marked_at_twice_rate && is_half_speed(report, i);
        export_clip(source, report, report.clips[i], path_in_folder(directory, export_name(report, i + 1, naming, twice)),
                    twice ? 2 * sample_rate : sample_rate);
    }
    show(format_text(EXPORTED_TEXT, console_path(directory).c_str(), static_cast<int>(report.clips.size())));
}
