#include "clips/export.h"

#include <algorithm>
#include <string_view>

#include "clips/messages.h"
#include "conversion/conversion.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::string_view EXPORTED_TEXT = "%s に WAVE ファイルを %d 個書き出しました。\n";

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

}  // namespace

std::string path_in(const std::string& directory, const std::string& name) {
    if (directory.empty() || file_name_start(directory) == directory.size()) return directory + name;
    return directory + "/" + name;
}

void export_clips(std::FILE* source, const SourceReport& report, const std::string& directory, uint32_t sample_rate) {
    if (!make_directory(directory)) cannot_write(directory);
    for (size_t i = 0; i < report.clips.size(); ++i) {
        export_clip(source, report, report.clips[i], path_in(directory, clip_name(report, i + 1) + ".wav"),
                    sample_rate);
    }
    show(format_text(EXPORTED_TEXT, console_path(directory).c_str(), static_cast<int>(report.clips.size())));
}
