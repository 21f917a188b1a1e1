/*
 * Ends a run of the program, with or without an error message, and formats short numbers. Each
 * error function puts its paths into a fixed text and hands the result to fail_with, which shows
 * it and goes on to end_clips_run, the way out that a successful run takes too. None of them gives
 * control back to a caller that could carry on.
 */
#include "clips/messages.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/files.h"

namespace {

constexpr std::string_view CANNOT_OPEN_TEXT = "plomclips: %s を開けません。\n";
constexpr std::string_view CANNOT_READ_TEXT = "plomclips: %s を読めません。\n";
constexpr std::string_view PRESS_ENTER_TEXT = "Enter キーを押すと終わります。\n";
constexpr std::string_view CANNOT_WRITE_TEXT = "plomclips: %s に書き込めません。\n";
constexpr std::string_view OTHERS_ENTRY_TEXT =
    "plomclips: %s は他のユーザーのリンク、FIFO またはデバイスで、他の人も書き込めるフォルダーにあります。"
    "書き込みません。\n";
constexpr std::string_view OTHERS_FOLDER_TEXT =
    "plomclips: %s のフォルダーは他のユーザーのものかそのリンクで、他の人も書き込めるフォルダーにあります。"
    "書き込みません。\n";
constexpr std::string_view CANNOT_WRITE_OUTPUT_TEXT = "plomclips: 標準出力に書き込めません。\n";
// The first %s takes the output and the second the source, the order in which output_is_source
// passes them.
constexpr std::string_view OUTPUT_IS_SOURCE_TEXT =
    "plomclips: %s は元データ %s と同じファイルです。元データを残すため、書き出しません。\n";
constexpr std::string_view SAME_EXPORT_NAMES_TEXT =
    "plomclips: %s と %s の WAVE ファイルが同じ名前になります。別々に書き出して下さい。\n";
constexpr std::string_view SAME_OUTPUT_NAMES_TEXT =
    "plomclips: %s と %s は同じファイルです。別々の名前を指定して下さい。\n";
constexpr std::string_view OUT_OF_MEMORY_TEXT = "plomclips: メモリーが足りません。\n";

}  // namespace

void end_clips_run(int status) {
    // Shown directly and not through fail_with, which itself ends by calling this function.
    if (!flush_console()) show_error(console_text(CANNOT_WRITE_OUTPUT_TEXT));
    // end_run turns the status into 1 where the output failed.
    end_run(status);
}

void fail_with(int status, const std::string& console_bytes) {
    show_error(console_bytes);
    // A window of its own closes with the program: it stays until the message is read.
    if (console_window_is_own()) {
        show_error(console_text(PRESS_ENTER_TEXT));
        wait_for_enter();
    }
    end_clips_run(status);
}

// The string from console_path is a temporary that lives until the whole call is done, so its
// c_str() stays valid while format_text reads it.
void cannot_open(const std::string& path) { fail_with(1, format_text(CANNOT_OPEN_TEXT, console_path(path).c_str())); }

void cannot_read(const std::string& path) { fail_with(1, format_text(CANNOT_READ_TEXT, console_path(path).c_str())); }

void cannot_write(const std::string& path) {
    // The reason isn't a parameter but comes from the last refusal recorded, so call this before
    // trying another output. A reason other than the two named gets the general text.
    const OutputRefusal refusal = last_output_refusal();
    const std::string_view text = refusal == OutputRefusal::others_entry    ? OTHERS_ENTRY_TEXT
                                  : refusal == OutputRefusal::others_folder ? OTHERS_FOLDER_TEXT
                                                                            : CANNOT_WRITE_TEXT;
    fail_with(1, format_text(text, console_path(path).c_str()));
}

// Names that clash end the run with status 2, here and in the two functions below; the failures to
// open, read or write end it with 1.
void output_is_source(const std::string& output, const std::string& source) {
    fail_with(2, format_text(OUTPUT_IS_SOURCE_TEXT, console_path(output).c_str(), console_path(source).c_str()));
}

void same_export_names(const std::string& first_source, const std::string& second_source) {
    fail_with(2, format_text(SAME_EXPORT_NAMES_TEXT, console_path(first_source).c_str(),
                             console_path(second_source).c_str()));
}

void same_output_names(const std::string& first_output, const std::string& second_output) {
    fail_with(2, format_text(SAME_OUTPUT_NAMES_TEXT, console_path(first_output).c_str(),
                             console_path(second_output).c_str()));
}

void out_of_memory() { fail_with(1, console_text(OUT_OF_MEMORY_TEXT)); }

std::string short_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    // Two decimals are always printed, so the zeros stripped are decimals: 0.5 goes from "0.50" to
    // "0.5", and 100 from "100.00" to "100.", where the point stops the loop and keeps the whole
    // number's zeros.
    std::string result = text;
    while (result.back() == '0') result.pop_back();
    // Drops the point left bare when both decimals were zero: "100." becomes "100".
    if (result.back() == '.') result.pop_back();
    return result;
}
