#include "clips/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "clips/cut_command.h"
#include "clips/markup.h"
#include "front_end/roster.h"
#include "platform/console.h"
#include "platform/portable_math.h"

namespace {

constexpr char SUMMARY_TEXT[] = "%lluバイト  %.3f秒  セリフ%d個";
constexpr char NO_CLIPS_SUMMARY_TEXT[] = "%lluバイト  %.3f秒  セリフは見つかりませんでした。";
// The widths follow the console's columns: a Japanese character takes two.
constexpr std::string_view COLUMNS_TEXT = "番号  先頭バイト  長さバイト    先頭秒    長さ秒  ピーク dB";
// The guess, at twice the rate: its header is as wide as its blank cell, so that the commands line up.
constexpr std::string_view MARK_COLUMN_TEXT = "  %u Hz らしい";
constexpr size_t MARK_COLUMN_BEYOND_DIGITS = 10;  // " Hz らしい" in the console's columns
constexpr std::string_view MARK_TEXT = "×2";
constexpr size_t MARK_WIDTH = 3;  // × takes two columns, as in Shift-JIS
constexpr std::string_view COMMAND_COLUMN_TEXT = "  plomwave で切り出すコマンド";
constexpr std::string_view ROW_TEXT = "%4d  %10llu  %10llu  %8.3f  %8.3f  %9.1f";

// The level of a sample magnitude in decibels below full scale (128).
double decibels(int peak) { return 20 * portable_log10(std::max(peak, 1) / 128.0); }

double seconds(uint64_t samples, uint32_t sample_rate) { return static_cast<double>(samples) / sample_rate; }

// A label as the track holds it: UTF-8 on one line, without the tab that ends a field.
// A blank stands for a tab or line break of the file name.
std::string label_text(const std::string& name) {
    std::string label = valid_utf8(name);
    for (char& c : label) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return label;
}

}  // namespace

std::string source_summary(const SourceReport& report, uint32_t sample_rate) {
    const auto bytes = static_cast<unsigned long long>(report.sample_count);
    const double length = seconds(report.sample_count, sample_rate);
    char line[160];
    if (report.clips.empty()) {
        std::snprintf(line, sizeof line, NO_CLIPS_SUMMARY_TEXT, bytes, length);
    } else {
        std::snprintf(line, sizeof line, SUMMARY_TEXT, bytes, length, static_cast<int>(report.clips.size()));
    }
    return line;
}

std::string clip_table(const SourceReport& report, uint32_t sample_rate) {
    std::string table = console_path(report.path) + console_text("  " + source_summary(report, sample_rate)) + "\n";
    if (report.clips.empty()) return table;
    const bool with_commands = report.roster_index >= 0;
    // A command is given only where the console shows its prefix as it is: one with ? in
    // place of a character would cut nothing.
    const bool prefix_shown = console_shows_exactly(report.roster_prefix);
    const unsigned twice_rate = 2 * sample_rate;
    const size_t mark_width = std::to_string(twice_rate).size() + MARK_COLUMN_BEYOND_DIGITS;
    table += console_text(COLUMNS_TEXT) + format_text(MARK_COLUMN_TEXT, twice_rate) +
             (with_commands ? console_text(COMMAND_COLUMN_TEXT) : "") + "\n";
    for (size_t i = 0; i < report.clips.size(); ++i) {
        const Clip& clip = report.clips[i];
        table += format_text(ROW_TEXT, static_cast<int>(i + 1), static_cast<unsigned long long>(clip.start),
                             static_cast<unsigned long long>(clip.length), seconds(clip.start, sample_rate),
                             seconds(clip.length, sample_rate), decibels(clip.peak));
        std::string command;
        if (with_commands && prefix_shown) {
            command = plomwave_cut_command(system_shell_syntax(), report.roster_prefix, report.roster_index, clip.start,
                                           clip.length);
        }
        // The mark's column, two blanks and the header's width: the mark or blanks, and blanks
        // at the end of a row only where a command follows.
        const bool marked = is_half_speed(report, i);
        const size_t filled = marked ? 2 + MARK_WIDTH : 0;
        if (marked) table += "  " + console_text(MARK_TEXT);
        if (!command.empty()) table += std::string(2 + mark_width - filled, ' ') + "  " + console_path(command);
        table += "\n";
    }
    return table;
}

std::string label_track(const SourceReport& report, uint32_t sample_rate) {
    std::string track;
    for (size_t i = 0; i < report.clips.size(); ++i) {
        const Clip& clip = report.clips[i];
        char times[64];
        std::snprintf(times, sizeof times, "%.6f\t%.6f\t", seconds(clip.start, sample_rate),
                      seconds(clip.start + clip.length, sample_rate));
        track +=
            times + label_text(clip_name(report, i + 1)) + (is_half_speed(report, i) ? HALF_SPEED_SIGN : "") + "\n";
    }
    return track;
}

bool is_half_speed(const SourceReport& report, size_t index) {
    return index < report.half_speed.size() && report.half_speed[index];
}

namespace {

// A stem, a hyphen and the number in two digits or more.
std::string numbered(const std::string& stem, size_t number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02zu", number);
    return stem + "-" + digits;
}

}  // namespace

std::string clip_name(const SourceReport& report, size_t number) { return numbered(report.stem, number); }

std::string export_stem(const SourceReport& report, ClipNaming naming) {
    if (naming == ClipNaming::characters && report.roster_index >= 0) {
        return std::string(roster_entry(report.roster_index).menu_name);
    }
    return report.stem;
}

std::string export_name(const SourceReport& report, size_t number, ClipNaming naming, bool twice_the_rate) {
    return numbered(export_stem(report, naming), number) + (twice_the_rate ? "-x2" : "") + ".wav";
}
