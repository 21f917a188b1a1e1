#include "clips/page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "clips/cut_command.h"
#include "clips/markup.h"
#include "clips/messages.h"
#include "clips/page_assets.h"
#include "clips/picture.h"
#include "front_end/roster.h"
#include "platform/files.h"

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

// What a source is called on the page: for a roster file the character's name, for
// another file its path.
std::string display_name(const SourceReport& report) {
    return report.roster_index >= 0 ? std::string(roster_entry(report.roster_index).menu_name) : report.path;
}

// The heading of a source: for a roster file its name, then the file's name, with the path
// given smaller; for another file its name alone.
std::string heading(const SourceReport& report) {
    const std::string name = xml_text(display_name(report));
    if (report.roster_index < 0) return name;
    return "<span class=\"name\">" + name + "</span>　" +
           std::string(roster_entry(report.roster_index).source_file_name) + " <small class=\"path\">" +
           xml_text(report.path) + "</small>";
}

// The medium the page is of: the folder the roster files share, or the files' paths.
std::string medium_of(const std::vector<PageSource>& sources) {
    bool shared = !sources.empty();
    for (const PageSource& source : sources) {
        shared = shared && source.report.roster_index >= 0 &&
                 source.report.roster_prefix == sources.front().report.roster_prefix;
    }
    if (shared && !sources.front().report.roster_prefix.empty()) return sources.front().report.roster_prefix;
    std::string paths;
    for (const PageSource& source : sources) paths += (paths.empty() ? "" : "、") + source.report.path;
    return paths;
}

// What a set of several characters' lines is named after: the folder the roster files
// share ("medium" for medium/), or the program where there is none (a drive's root, or
// files of different folders).
std::string set_name(const std::vector<PageSource>& sources) {
    bool shared = !sources.empty();
    for (const PageSource& source : sources) {
        shared = shared && source.report.roster_index >= 0 &&
                 source.report.roster_prefix == sources.front().report.roster_prefix;
    }
    if (!shared) return "plomclips";
    std::string folder = sources.front().report.roster_prefix;
    // The prefix ends in a separator, or in the start of a file name: only a folder names the set.
    if (file_name_start(folder) != folder.size()) return "plomclips";
    while (!folder.empty() && file_name_start(folder) == folder.size()) folder.pop_back();
    const std::string name = folder.substr(file_name_start(folder));
    return name.empty() || name.back() == ':' || name == "." || name == ".." ? "plomclips" : name;
}

// The section's summary, for a fan: how long the source lasts and how many lines it holds.
std::string page_summary(const SourceReport& report, uint32_t sample_rate) {
    char line[120];
    const double seconds = static_cast<double>(report.sample_count) / sample_rate;
    if (report.clips.empty()) {
        std::snprintf(line, sizeof line, "%.3f秒　セリフは見つかりませんでした。", seconds);
    } else {
        std::snprintf(line, sizeof line, "%.3f秒　セリフ%d個", seconds, static_cast<int>(report.clips.size()));
    }
    return line;
}

// A link to each source's section, the characters in the roster's order, other files after.
std::string navigation(const std::vector<PageSource>& sources) {
    std::vector<size_t> order(sources.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto rank = [&](size_t i) {
        const int index = sources[i].report.roster_index;
        return index >= 0 ? index : ROSTER_SIZE;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    std::string nav = "<nav aria-label=\"キャラクター\"><ul>\n";
    for (const size_t i : order) {
        nav += "<li><a href=\"#source-" + std::to_string(i + 1) + "\">" + xml_text(display_name(sources[i].report)) +
               "</a></li>\n";
    }
    return nav + "</ul></nav>\n";
}

// What the picture and the page draw alike, for the script: one JSON object.
std::string plot_layout() {
    std::string layout = "{";
    // Appends "name":value, the value written as JSON already.
    const auto field = [&layout](std::string_view name, const std::string& json) {
        if (layout.back() != '{') layout += ',';
        layout += '"';
        layout += name;
        layout += "\":";
        layout += json;
    };
    for (const auto& [name, value] : {std::pair{"left", PLOT_LEFT}, std::pair{"rightMargin", PLOT_RIGHT_MARGIN},
                                      std::pair{"plotHeight", PLOT_HEIGHT}, std::pair{"axisLabelGap", AXIS_LABEL_GAP},
                                      std::pair{"columns", static_cast<int>(PICTURE_COLUMNS)}}) {
        field(name, std::to_string(value));
    }
    std::string steps = "[";
    for (const double step : TICK_STEPS) {
        if (steps.back() != '[') steps += ',';
        steps += short_number(step);
    }
    field("tickSteps", steps + ']');
    field("mostTicks", short_number(MOST_TICKS));
    layout += ",\"colours\":{";
    const PlotColours& colour = PLOT_COLOURS;
    for (const auto& [name, value] :
         {std::pair{"background", colour.background}, std::pair{"plot", colour.plot}, std::pair{"frame", colour.frame},
          std::pair{"clip", colour.clip}, std::pair{"number", colour.number}, std::pair{"wave", colour.wave},
          std::pair{"tick", colour.tick}, std::pair{"time", colour.time}}) {
        std::string text = "\"";
        text += value;
        field(name, text + '"');
    }
    field("clipOpacity", short_number(colour.clip_opacity));
    return layout + "}}";
}

void append_source(std::string& page, const PageSource& source, size_t number, uint32_t sample_rate) {
    const SourceReport& report = source.report;
    page += "<section class=\"source\" id=\"source-" + std::to_string(number) + "\"";
    page += attribute("data-name", display_name(report));
    page += attribute("data-stem", report.stem);
    page += attribute("data-file-stem", export_stem(report, ClipNaming::characters));
    page += attribute("data-sample-count", std::to_string(source.samples.size()));
    page += attribute("data-posix-command", command_template(ShellSyntax::posix, report));
    page += attribute("data-command-prompt-command", command_template(ShellSyntax::command_prompt, report));
    page += ">\n";
    page += "<h2>" + heading(report) + "</h2>\n";
    page += "<p class=\"summary\">" + page_summary(report, sample_rate) + "</p>\n";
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
    const std::string medium = xml_text(medium_of(sources));
    // Nothing leaves the page, and nothing runs in it but its own script: no request but
    // for its own blobs, no inline handler or other script, whatever a file name holds.
    std::string page =
        "<!DOCTYPE html>\n"
        "<html lang=\"ja\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '";
    page += CLIP_PAGE_STYLE_HASH;
    page += "'; script-src '";
    page += CLIP_PAGE_SCRIPT_HASH;
    page +=
        "'; media-src blob:; connect-src blob:\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>セリフの一覧 " + medium + " - plomclips</title>\n";
    // Both without a line break inside, so that each is exactly the bytes its hash is of.
    page += "<style>";
    page += CLIP_PAGE_STYLE;
    page += "</style>\n</head>\n<body" + attribute("data-rate", std::to_string(sample_rate)) +
            attribute("data-set-name", set_name(sources)) + ">\n";
    page += "<header>\n<h1>セリフの一覧 <small class=\"path\">" + medium + "</small></h1>\n";
    page += navigation(sources);
    page += "</header>\n<main>\n";
    page +=
        "<p class=\"help\">波形のセリフをクリックすると再生し、もう一度クリックすると止まります。"
        "Shift を押しながらクリックするか「前後も」を押すと、前後も少し続けて聞けます。"
        "セリフのない所をクリックすると、そこから再生します。"
        "セリフの端を波形の上でドラッグするか、先頭と長さの秒数を書き換えると、切り出す範囲が変わります。"
        "「保存」でセリフを WAVE ファイルに、「まとめて保存」で選んだセリフを一つの ZIP ファイルにして、"
        "ブラウザーのダウンロードのフォルダーに保存します。"
        "「2倍速」は、2倍の速さで録音されたセリフを正しい速さと高さで聞くためのものです。</p>\n";
    page += "<script type=\"application/json\" id=\"layout\">" + plot_layout() + "</script>\n";
    page += "<audio id=\"player\" preload=\"auto\"></audio>\n";
    for (size_t i = 0; i < sources.size(); ++i) append_source(page, sources[i], i + 1, sample_rate);
    page += "</main>\n<script>";
    page += CLIP_PAGE_SCRIPT;
    page += "</script>\n</body>\n</html>\n";
    return page;
}
