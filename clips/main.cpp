// plomclips: finds every voice line in the sources and reports where each lies, so that
// plomwave's custom mode gets the right bytes; on request also writes the lines as WAVE
// files, an Audacity label track and a picture of the waveform.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "clips/detector.h"
#include "clips/export.h"
#include "clips/messages.h"
#include "clips/options.h"
#include "clips/page.h"
#include "clips/picture.h"
#include "clips/report.h"
#include "clips/source_scan.h"
#include "front_end/cut_request.h"
#include "front_end/roster.h"
#include "front_end/text_codes.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr std::string_view LABELS_WRITTEN_TEXT = "%s にラベルを書き出しました。\n";
constexpr std::string_view PICTURE_WRITTEN_TEXT = "%s に絵を書き出しました。\n";
constexpr std::string_view PAGE_WRITTEN_TEXT = "%s にページを書き出しました。\n";
constexpr std::string_view CANNOT_OPEN_PAGE_TEXT =
    "plomclips: %s をブラウザーで開けませんでした。ブラウザーを起動して、このファイルを開いて下さい "
    "(Windows では、このファイルをエクスプローラーからブラウザーのウィンドウにドラッグします)。\n";
constexpr std::string_view PAGE_TOO_LARGE_TEXT =
    "plomclips: 元データが合わせて %llu バイトあり、ページには大きすぎます (%llu バイトまで)。"
    "表、ラベル、絵、WAVE ファイルの書き出しは使えます。\n";

// The page of a folder dropped onto the program: a file of this name in a new folder of the
// user's own in the temporary folder, named after the program.
constexpr const char* TEMPORARY_PAGE_FOLDER = "plomclips-";
constexpr const char* TEMPORARY_PAGE_NAME = "plomclips.html";

// The file name without its extension.
std::string stem_of(const std::string& path) {
    const std::string name = path.substr(file_name_start(path));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The sources to read, each with what is known of it before reading: the roster's files
// under the medium's prefix, or the files named, each a roster file where its name is one.
std::vector<SourceReport> sources_of(const ClipsOptions& options) {
    std::vector<SourceReport> sources;
    if (options.medium_prefix) {
        CutRequest request;
        request.path_prefix = *options.medium_prefix;
        for (int index = 0; index < ROSTER_SIZE; ++index) {
            // The path plomwave itself opens for that row.
            request.character_index = index;
            const std::string path = compose_source_path(request);
            sources.push_back({path, stem_of(path), index, request.path_prefix, 0, {}, {}});
        }
        return sources;
    }
    for (const std::string& path : options.sources) {
        SourceReport source{path, stem_of(path), -1, "", 0, {}, {}};
        const size_t name_start = file_name_start(path);
        for (int index = 0; index < ROSTER_SIZE; ++index) {
            // The system's comparison: on Windows se04_01.bin is the file plomwave opens.
            if (same_file_name(path.substr(name_start), std::string(roster_entry(index).source_file_name))) {
                source.roster_index = index;
                source.roster_prefix = path.substr(0, name_start);
            }
        }
        sources.push_back(source);
    }
    return sources;
}

// Where the labels of a source go: the file named, or with several sources the file named
// with the source's stem put in before its extension (labels.txt: labels-SE04_01.txt).
std::string labels_path(const std::string& labels_file, const std::string& stem, bool several) {
    if (!several) return labels_file;
    const size_t name_start = file_name_start(labels_file);
    const size_t dot = labels_file.rfind('.');
    const size_t insert_at = dot == std::string::npos || dot <= name_start ? labels_file.size() : dot;
    return labels_file.substr(0, insert_at) + "-" + stem + labels_file.substr(insert_at);
}

// The files the run writes whose names are known before reading, each checked by
// check_outputs: the labels, the picture and the page, one line each.
std::vector<std::string> planned_outputs(const ClipsOptions& options, const std::vector<SourceReport>& sources) {
    std::vector<std::string> outputs;
    if (!options.labels_file.empty()) {
        for (const SourceReport& source : sources) {
            outputs.push_back(labels_path(options.labels_file, source.stem, sources.size() > 1));
        }
    }
    if (!options.picture_file.empty()) outputs.push_back(options.picture_file);
    if (!options.page_file.empty()) outputs.push_back(options.page_file);
    return outputs;
}

// A file name that an export of a source with this stem takes: the stem, a hyphen, two
// digits or more, -x2 where it may declare twice the rate, and .wav.
bool is_export_name(std::string name, const std::string& stem, bool doubled_names) {
    if (doubled_names && name.size() >= 7 && same_file_name(name.substr(name.size() - 7), "-x2.wav")) name.erase(name.size() - 7, 3);
    const size_t digits_end = name.size() >= 4 ? name.size() - 4 : 0;
    if (digits_end < stem.size() + 3 || !same_file_name(name.substr(0, stem.size() + 1), stem + "-") ||
        !same_file_name(name.substr(digits_end), ".wav")) {
        return false;
    }
    for (size_t i = stem.size() + 1; i < digits_end; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

// The export that path would be, where it is one: path's name in the export directory,
// where it lies there and bears the name an export of one of the sources may take; else empty.
std::string export_at(const std::string& path, const ClipsOptions& options,
                      const std::vector<SourceReport>& sources) {
    const std::string& export_directory = options.export_directory;
    const size_t name_start = file_name_start(path);
    const std::string name = path.substr(name_start);
    const std::string folder = name_start == 0 ? "." : path.substr(0, name_start);
    if (!same_file(folder, export_directory)) return "";
    for (const SourceReport& exported : sources) {
        if (is_export_name(name, export_stem(exported, options.export_naming), options.marked_at_twice_rate)) {
            return path_in_folder(export_directory, name);
        }
    }
    return "";
}

// Refuses, before anything is read or written, a run that would write over one of its
// sources or give two of its files one name: each planned output is compared with every
// other, with the export directory and its exports, and with every source, and so is each
// source with the exports. An output that is a directory cannot be written.
void check_outputs(const ClipsOptions& options, const std::vector<SourceReport>& sources) {
    std::vector<std::string> paths;
    for (const SourceReport& source : sources) paths.push_back(source.path);
    const std::vector<std::string> outputs = planned_outputs(options, sources);
    const bool exporting = !options.export_directory.empty();
    for (size_t i = 0; i < outputs.size(); ++i) {
        const int source = source_matching_output(outputs[i], paths);
        if (source >= 0) output_is_source(outputs[i], paths[static_cast<size_t>(source)]);
        if (is_directory(outputs[i])) cannot_write(outputs[i]);
        // The later of two outputs of one name would replace the earlier.
        for (size_t j = 0; j < i; ++j) {
            if (same_file(outputs[j], outputs[i])) same_output_names(outputs[j], outputs[i]);
        }
        if (!exporting) continue;
        if (same_file(outputs[i], options.export_directory)) same_output_names(options.export_directory, outputs[i]);
        const std::string exported = export_at(outputs[i], options, sources);
        if (!exported.empty()) same_output_names(exported, outputs[i]);
    }
    if (!exporting) return;
    for (size_t i = 0; i < sources.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (same_file_name(export_stem(sources[j], options.export_naming),
                               export_stem(sources[i], options.export_naming))) {
                same_export_names(sources[j].path, sources[i].path);
            }
        }
        // A source in the export directory that bears the name of an export.
        const std::string exported = export_at(paths[i], options, sources);
        if (!exported.empty()) output_is_source(exported, paths[i]);
    }
}

[[noreturn]] void page_too_large(uint64_t total) {
    fail_with(1, format_text(PAGE_TOO_LARGE_TEXT, static_cast<unsigned long long>(total),
                             static_cast<unsigned long long>(PAGE_SOURCE_LIMIT)));
}

// Refuses a page too large for a browser before anything is read: the sources' sizes as they
// are now, each opened for the moment (one that cannot be opened is said in its turn).
void check_page_size(const std::vector<SourceReport>& sources) {
    uint64_t total = 0;
    for (const SourceReport& source : sources) {
        uint64_t size = 0;
        bool not_regular = false;
        std::FILE* stream = open_regular_file(source.path, size, not_regular);
        if (stream == nullptr) continue;
        std::fclose(stream);
        total += size;
    }
    if (total > PAGE_SOURCE_LIMIT) page_too_large(total);
}

// The page's path for a folder dropped onto the program, in a folder made for it now.
std::string temporary_page_path() {
    const std::string folder = make_private_folder(TEMPORARY_PAGE_FOLDER);
    if (folder.empty()) cannot_write(temporary_folder());
    return path_in_folder(folder, TEMPORARY_PAGE_NAME);
}

// Writes bytes to a file that appears whole or not at all; ends the run where it cannot.
void write_whole_file(const std::string& path, const std::string& bytes) {
    if (!write_whole_output(path, bytes)) cannot_write(path);
}

void find_clips(int argc, char** argv) {
    const ClipsOptions options = parse_options(command_line_arguments(argc, argv));
    const DetectorSettings settings = detector_settings(options.sample_rate, options.threshold_db,
                                                        options.shortest_pause, options.shortest_line, options.padding);
    std::vector<SourceReport> sources = sources_of(options);
    check_outputs(options, sources);
    const bool with_page = !options.page_file.empty() || options.page_in_temporary_folder;
    if (with_page) check_page_size(sources);
    const bool with_picture = !options.picture_file.empty();
    std::vector<PictureRow> rows;
    std::vector<PageSource> page_sources;
    uint64_t page_total = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        SourceReport& report = sources[i];
        uint64_t size = 0;
        bool not_regular = false;
        std::FILE* stream = open_regular_file(report.path, size, not_regular);
        if (stream == nullptr && not_regular) cannot_read(report.path);
        if (stream == nullptr) cannot_open(report.path);
        SourceScan scan;
        if (!scan_source(stream, size, settings, with_picture, scan)) cannot_read(report.path);
        report.sample_count = scan.sample_count;
        report.clips = scan.clips;
        report.half_speed = scan.half_speed;
        if (i > 0) show("\n");
        show(clip_table(report, options.sample_rate));
        if (!options.labels_file.empty()) {
            const std::string path = labels_path(options.labels_file, report.stem, sources.size() > 1);
            write_whole_file(path, label_track(report, options.sample_rate));
            show(format_text(LABELS_WRITTEN_TEXT, console_path(path).c_str()));
        }
        if (!options.export_directory.empty())
            export_clips(stream, report, options.export_directory, options.sample_rate, options.marked_at_twice_rate,
                         options.export_naming);
        if (with_picture) rows.push_back({report.path, scan.sample_count, scan.columns, scan.clips, scan.half_speed});
        if (with_page) {
            // Checked again on what was read, should a source have grown since.
            page_total += scan.sample_count;
            if (page_total > PAGE_SOURCE_LIMIT) page_too_large(page_total);
            PageSource page_source{report, std::string(scan.sample_count, '\0')};
            if (!read_at(stream, 0, reinterpret_cast<unsigned char*>(page_source.samples.data()),
                         page_source.samples.size())) {
                cannot_read(report.path);
            }
            page_sources.push_back(std::move(page_source));
        }
        // Everything needed is read: a failing close of a file only read loses nothing.
        std::fclose(stream);
    }
    if (with_picture) {
        write_whole_file(options.picture_file, picture_svg(rows, options.sample_rate));
        show(format_text(PICTURE_WRITTEN_TEXT, console_path(options.picture_file).c_str()));
    }
    if (with_page) {
        const std::string page_file = options.page_in_temporary_folder ? temporary_page_path() : options.page_file;
        write_whole_file(page_file, clip_page(page_sources, options.sample_rate));
        show(format_text(PAGE_WRITTEN_TEXT, console_path(page_file).c_str()));
        if (options.open_page && !open_with_default_application(page_file)) {
            fail_with(1, format_text(CANNOT_OPEN_PAGE_TEXT, console_path(page_file).c_str()));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    choose_console_encoding(text_shift_jis_codes());
    // A source too large for what the run holds of it (a huge sparse file, a memory limit).
    try {
        find_clips(argc, argv);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    end_clips_run(0);
}
