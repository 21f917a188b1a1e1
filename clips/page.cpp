#include "clips/page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "clips/cut_command.h"
#include "clips/markup.h"
#include "clips/page_assets.h"

namespace {

// Stand-ins for a clip's start and length in a command built for the script: it puts the
// clip's current edges in their place. Their sum leaves plomwave's 32-bit answers whole.
constexpr int32_t START_STAND_IN = 1000000001;
constexpr int32_t LENGTH_STAND_IN = 1000000002;

std::string base64(const std::string& bytes) {
    constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) text += k <= count ? DIGITS[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

// True where every byte is part of a UTF-8 character that xml_text keeps as it is and none
// is a control character: the page shows such a text exactly, and a command is worth giving
// only when it is shown so.
bool shows_exactly(const std::string& text) {
    for (size_t position = 0; position < text.size();) {
        const Utf8Character character = next_utf8_character(text, position);
        if (!character.valid || character.code_point < 0x20 || character.code_point == 0x7F ||
            !xml_allows(character.code_point)) {
            return false;
        }
        position += character.length;
    }
    return true;
}

// The command with {start} and {length} where the clip's edges go; empty where there is none.
std::string command_template(ShellSyntax syntax, const SourceReport& report) {
    if (report.roster_index < 0) return "";
    std::string command =
        plomwave_cut_command(syntax, report.roster_prefix, report.roster_index, START_STAND_IN, LENGTH_STAND_IN);
    if (command.empty() || !shows_exactly(command)) return "";
    // The numbers come before the prefix in both forms, so the first of each is the stand-in.
    for (const auto& [stand_in, field] :
         {std::pair{START_STAND_IN, "{start}"}, std::pair{LENGTH_STAND_IN, "{length}"}}) {
        const std::string digits = std::to_string(stand_in);
        command.replace(command.find(digits), digits.size(), field);
    }
    return command;
}

std::string attribute(std::string_view name, const std::string& value) {
    std::string text = " ";
    text += name;
    text += "=\"";
    text += xml_text(value);
    text += '"';
    return text;
}

std::string summary_line(const SourceReport& report, uint32_t sample_rate) {
    char line[160];
    const double seconds = static_cast<double>(report.sample_count) / sample_rate;
    if (report.clips.empty()) {
        std::snprintf(line, sizeof line, "%llu バイト  %.3f 秒  声は見つかりませんでした。",
                      static_cast<unsigned long long>(report.sample_count), seconds);
    } else {
        std::snprintf(line, sizeof line, "%llu バイト  %.3f 秒  声 %zu 個",
                      static_cast<unsigned long long>(report.sample_count), seconds, report.clips.size());
    }
    return line;
}

void append_source(std::string& page, const PageSource& source, uint32_t sample_rate) {
    const SourceReport& report = source.report;
    page += "<section class=\"source\"";
    page += attribute("data-stem", report.stem);
    page += attribute("data-sample-count", std::to_string(source.samples.size()));
    page += attribute("data-posix-command", command_template(ShellSyntax::posix, report));
    page += attribute("data-command-prompt-command", command_template(ShellSyntax::command_prompt, report));
    page += ">\n";
    page += "<h2>" + xml_text(report.path) + "</h2>\n";
    page += "<p class=\"summary\">";
    page += summary_line(report, sample_rate);
    page += "</p>\n";
    // Each clip as start, length, peak and mark (1 where probably recorded at twice the rate): what the table says.
    page += "<script type=\"application/json\" class=\"clips\">[";
    for (size_t i = 0; i < report.clips.size(); ++i) {
        const Clip& clip = report.clips[i];
        char numbers[80];
        std::snprintf(numbers, sizeof numbers, "%s[%llu,%llu,%d,%d]", i > 0 ? "," : "",
                      static_cast<unsigned long long>(clip.start), static_cast<unsigned long long>(clip.length),
                      clip.peak, is_half_speed(report, i) ? 1 : 0);
        page += numbers;
    }
    page += "]</script>\n";
    page += "<script type=\"text/plain\" class=\"samples\">";
    page += base64(source.samples);
    page += "</script>\n";
    page += "</section>\n";
}

}  // namespace

std::string clip_page(const std::vector<PageSource>& sources, uint32_t sample_rate) {
    std::string page =
        "<!DOCTYPE html>\n"
        "<html lang=\"ja\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        // Nothing leaves the page: no request but for its own blobs.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'; media-src blob:; connect-src blob:\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>plomclips 声の一覧</title>\n"
        "<style>\n";
    page += CLIP_PAGE_STYLE;
    page += "</style>\n</head>\n<body" + attribute("data-rate", std::to_string(sample_rate)) + ">\n";
    page +=
        "<h1>声の一覧</h1>\n"
        "<p class=\"help\">声をクリックするか、矢印キーで選んでスペースキーを押すと再生します。"
        "波形の上で声の端をドラッグするか、先頭と長さのバイト数を書き換えると、切り出す範囲が変わります。"
        "「保存」で WAVE ファイルを保存します。「2 倍速」は 22050 Hz で録音された声のためのものです。</p>\n"
        "<audio id=\"player\" preload=\"auto\"></audio>\n";
    for (const PageSource& source : sources) append_source(page, source, sample_rate);
    page += "<script>\n";
    page += CLIP_PAGE_SCRIPT;
    page += "</script>\n</body>\n</html>\n";
    return page;
}
