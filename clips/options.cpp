/*
 * Turns the command line into a ClipsOptions, or ends the run with a help text, a version or a
 * usage error. parse_options fills in the defaults, lets getopt_long walk the words, and passes
 * option values through small checkers that refuse bad ones on the spot. Words that getopt_long
 * itself rejects go to refuse_option, which looks them up again in the same option table to say
 * what is wrong. Rules that join several options are checked after the last word is read, so
 * options may come in any order. Messages are converted to the console's encoding before
 * usage_error ends the run with status 2.
 */
#include "clips/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "clips/detector.h"
#include "clips/messages.h"
#include "conversion/conversion.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// The defaults and the 32 MiB limit are written out here by hand, so a change to the DEFAULT_
// constants, SAMPLE_RATE or PAGE_SOURCE_LIMIT (32 << 20 = 33554432) needs the same change in this
// text.
constexpr std::string_view HELP_TEXT =
    "使い方: plomclips [オプション]... 元データ...\n"
    "  または: plomclips [オプション]... --medium 接頭辞\n"
    "  または: plomclips [オプション]... フォルダー\n"
    "8ビット符号付きモノラルの元データからセリフを一つずつ探し、plomwave のカスタムモードに\n"
    "入れる先頭位置と長さ (バイト) を表にします。\n"
    "\n"
    "  --medium 接頭辞      接頭辞の後ろに SE00_01.bin から SE07_01.bin までの名前をそのまま\n"
    "                       付けた8個のファイルを調べます (plomwave と同じ付け方です)。\n"
    "  --threshold DB       雑音の山よりこれだけ大きい所をセリフとします (既定 6)。\n"
    "  --min-pause 秒       これ以上続く無音でセリフを分けます (既定 0.35)。\n"
    "  --min-line 秒        これより短い音はセリフとしません (既定 0.1)。\n"
    "  --padding 秒         セリフの前後に付ける余白です (既定 0.03)。\n"
    "  --rate HZ            元データの1秒間のサンプル数です (既定 11025)。\n"
    "  --labels ファイル    Audacity のラベルトラックを書き出します。--medium では拡張子の\n"
    "                       前に -SE00_01 などを入れた名前で8個書き出します。\n"
    "  --export フォルダー  セリフを一つずつ WAVE ファイル (元データ名-番号.wav) に書き出します。\n"
    "  --names 付け方       --export のファイル名の付け方です。characters ではキャラクターの\n"
    "                       ファイルのセリフをキャラクター名-番号.wav (ノエル-03.wav など) とし、\n"
    "                       ページの保存と同じ名前にします。既定は files (SE04_01-03.wav) です。\n"
    "  --x2-marked          --export で、×2 の印のセリフを --rate の2倍で、名前に -x2 を付けて\n"
    "                       書き出します (ノエル-03-x2.wav)。\n"
    "  --picture ファイル   波形とセリフの位置を SVG の絵にします。\n"
    "  --page ファイル      セリフを聞いて調節し保存できる HTML のページを書き出します。元データは\n"
    "                       合わせて 32 MiB (33554432バイト) までです。\n"
    "  --open               書き出したページを既定のブラウザーで開きます。\n"
    "  --help               この説明を表示して終わります。\n"
    "  --version            版を表示して終わります。\n"
    "\n"
    "フォルダーを一つだけ指定すると、その中の8個のファイルを調べます (--medium と同じです)。\n"
    "ほかに何も指定しなければ、ページを一時フォルダーの中に新しく作るフォルダー\n"
    "(plomclips-XXXXXX) に書き出してブラウザーで開きます。\n"
    "\n"
    "終了状態: 0 成功、1 ファイルが読めない・書けない・メモリーが足りない時など、2 使い方の誤り。\n";

constexpr std::string_view VERSION_TEXT = "plomclips 0.5\n";

// Each %s below is filled by position, so a reworded message must keep the number and order of the
// arguments its caller passes: BAD_VALUE_TEXT takes the option, the value, the lowest and the
// highest.
constexpr std::string_view UNKNOWN_OPTION_TEXT = "plomclips: %s というオプションはありません。\n";
constexpr std::string_view MISSING_VALUE_TEXT = "plomclips: %s には値が要ります。\n";
constexpr std::string_view NO_VALUE_TEXT = "plomclips: %s には値を付けられません。\n";
constexpr std::string_view AMBIGUOUS_OPTION_TEXT = "plomclips: %s では %s のどれか分かりません。\n";
constexpr std::string_view LIST_SEPARATOR_TEXT = "、";
constexpr std::string_view BAD_VALUE_TEXT =
    "plomclips: %s の値 %s は使えません。%s から %s までの数を指定して下さい。\n";
constexpr std::string_view NO_SOURCE_TEXT = "plomclips: 元データのファイルを指定して下さい。\n";
constexpr std::string_view MEDIUM_AND_SOURCES_TEXT =
    "plomclips: --medium と元データのファイルは一緒に指定できません。\n";
constexpr std::string_view LABELS_FOR_ONE_TEXT =
    "plomclips: --labels は元データのファイル一つか --medium と一緒に指定して下さい。\n";
constexpr std::string_view FOLDER_AMONG_SOURCES_TEXT =
    "plomclips: フォルダー %s はほかの元データと一緒に指定できません。\n";
constexpr std::string_view OPEN_WITHOUT_PAGE_TEXT = "plomclips: --open は --page と一緒に指定して下さい。\n";
constexpr std::string_view X2_WITHOUT_EXPORT_TEXT = "plomclips: --x2-marked は --export と一緒に指定して下さい。\n";
constexpr std::string_view NAMES_WITHOUT_EXPORT_TEXT = "plomclips: --names は --export と一緒に指定して下さい。\n";
constexpr std::string_view BAD_NAMES_TEXT =
    "plomclips: --names の値 %s は使えません。characters か files を指定して下さい。\n";
constexpr std::string_view SEE_HELP_TEXT = "使い方は plomclips --help で表示されます。\n";

// Codes start at 256, above every character value, so that none can be mistaken for 'h', 'V', '?',
// ':' or the code 1 of a source.
enum OptionCode {
    MEDIUM = 256,
    THRESHOLD,
    MIN_PAUSE,
    MIN_LINE,
    PADDING,
    RATE,
    LABELS,
    EXPORT,
    NAMES,
    X2_MARKED,
    PICTURE,
    PAGE,
    OPEN
};

// A null flag field makes getopt_long return the last field as its code. The all-zero entry must
// stay last: getopt_long and meant_options both stop at it.
constexpr option LONG_OPTIONS[] = {
    {"medium", required_argument, nullptr, MEDIUM},
    {"threshold", required_argument, nullptr, THRESHOLD},
    {"min-pause", required_argument, nullptr, MIN_PAUSE},
    {"min-line", required_argument, nullptr, MIN_LINE},
    {"padding", required_argument, nullptr, PADDING},
    {"rate", required_argument, nullptr, RATE},
    {"labels", required_argument, nullptr, LABELS},
    {"export", required_argument, nullptr, EXPORT},
    {"names", required_argument, nullptr, NAMES},
    {"x2-marked", no_argument, nullptr, X2_MARKED},
    {"picture", required_argument, nullptr, PICTURE},
    {"page", required_argument, nullptr, PAGE},
    {"open", no_argument, nullptr, OPEN},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The message must already be in the console's encoding, since only the closing hint is converted
// here.
[[noreturn]] void usage_error(const std::string& message) { fail_with(2, message + console_text(SEE_HELP_TEXT)); }

// The long options that a word --NAME or --NAME=VALUE can mean: the one of that name, or
// every one whose name begins with it, as getopt_long takes abbreviations.
std::vector<const option*> meant_options(const std::string& word) {
    // Drops the two dashes and anything from '=' on: --rate=8000 gives a length of 6 - 2 = 4,
    // "rate". Without '=' the length stays huge and substr takes the rest of the word.
    const std::string given = word.substr(2, word.find('=') - 2);
    std::vector<const option*> meant;
    for (const option& entry : LONG_OPTIONS) {
        if (entry.name == nullptr) break;
        // A full name wins alone, discarding longer names that merely begin with it.
        if (given == entry.name) return {&entry};
        // --pa collects padding and page, and so is ambiguous; --pad collects padding alone.
        if (std::string_view(entry.name).starts_with(given)) meant.push_back(&entry);
    }
    return meant;
}

// Refuses a word that getopt_long did not take: an unknown or ambiguous option, a value
// given to one that takes none, or none given to one that needs it.
[[noreturn]] void refuse_option(const std::string& word, int short_option) {
    // A word without two dashes is a group of short letters, and short_option is the letter in it
    // that was refused.
    if (!word.starts_with("--")) {
        const std::string name = std::string("-") + static_cast<char>(short_option);
        usage_error(format_text(UNKNOWN_OPTION_TEXT, console_path(name).c_str()));
    }
    const std::string given = word.substr(0, word.find('='));
    const std::vector<const option*> meant = meant_options(word);
    if (meant.empty()) usage_error(format_text(UNKNOWN_OPTION_TEXT, console_path(given).c_str()));
    // The candidates are listed in table order: --min names --min-pause, then --min-line.
    if (meant.size() > 1) {
        std::string names;
        for (const option* entry : meant) {
            names += (names.empty() ? "" : console_text(LIST_SEPARATOR_TEXT)) + "--" + entry->name;
        }
        usage_error(format_text(AMBIGUOUS_OPTION_TEXT, console_path(given).c_str(), names.c_str()));
    }
    const std::string name = std::string("--") + meant.front()->name;
    // With one meaning left, the value is what was wrong: --open=1 has one too many, a final
    // --rate has none. The name comes from the table, so an abbreviation is answered with the full
    // option.
    usage_error(format_text(meant.front()->has_arg == no_argument ? NO_VALUE_TEXT : MISSING_VALUE_TEXT, name.c_str()));
}

// The name of a file or folder to write, which cannot be empty.
std::string file_value(const char* option_name, const char* text) {
    // --labels= arrives here as an empty text. ClipsOptions uses an empty name for "not asked
    // for", so taking it would silently drop the option.
    if (*text == '\0') usage_error(format_text(MISSING_VALUE_TEXT, option_name));
    return text;
}

// A number of the option's range, written in full: 0.5, 1e-1 or 22050.
double number_value(const char* option_name, const char* text, double lowest, double highest, bool whole) {
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // In turn this refuses text with no number, trailing text (6dB), overflow (1e999), inf and
    // nan, values outside the range, whose two ends are both allowed, and fractions where a whole
    // number is needed (22050.5).
    const bool valid = end != text && *end == '\0' && errno == 0 && std::isfinite(value) && value >= lowest &&
                       value <= highest && (!whole || value == std::floor(value));
    if (!valid) {
        usage_error(format_text(BAD_VALUE_TEXT, option_name, console_path(text).c_str(), short_number(lowest).c_str(),
                                short_number(highest).c_str()));
    }
    return value;
}

// How --export names its files: by the source files, or by the characters.
ClipNaming naming_value(const char* text) {
    // Values are matched exactly: unlike option names, they cannot be abbreviated.
    if (std::string_view(text) == "characters") return ClipNaming::characters;
    if (std::string_view(text) == "files") return ClipNaming::files;
    usage_error(format_text(BAD_NAMES_TEXT, console_path(text).c_str()));
}

}  // namespace

// Meant to be called once per run: getopt_long keeps its place in the global optind, which is not
// reset here. An option given twice keeps its last value, while sources add up in the order given.
ClipsOptions parse_options(const std::vector<std::string>& arguments) {
    ClipsOptions options;
    // The struct starts these five at zero, so the defaults must be in place before the loop
    // overwrites those that were given.
    options.threshold_db = DEFAULT_THRESHOLD_DB;
    options.shortest_pause = DEFAULT_SHORTEST_PAUSE;
    options.shortest_line = DEFAULT_SHORTEST_LINE;
    options.padding = DEFAULT_PADDING;
    options.sample_rate = SAMPLE_RATE;

    // getopt_long skips the first word as the program's name, which arguments does not hold. The
    // pointers in argv and optarg point into these strings, so words must not change once argv is
    // built.
    std::vector<std::string> words = {"plomclips"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    bool naming_given = false;
    opterr = 0;  // the messages below are the program's own, in its console's language
    for (;;) {
        // The leading '-' has getopt_long return each source in its place (code 1) rather
        // than stop at the first one, whatever POSIXLY_CORRECT says. The word it reads is
        // argv[optind], which stays put until the last letter of a group such as -hV.
        const int word_index = optind;
        // The ':' after the '-' has a missing value reported as ':' instead of '?'.
        const int code = getopt_long(argc, argv.data(), "-:hV", LONG_OPTIONS, nullptr);
        // Reached after the last word or at --; a source does not end the loop.
        if (code == -1) break;
        // Kept for refuse_option, as optopt is a single int and cannot hold a long option's name.
        const std::string word = word_index < argc ? argv[static_cast<size_t>(word_index)] : "";
        switch (code) {
            case 1:  // a source
                options.sources.push_back(optarg);
                break;
            case 'h':
                // Answered as soon as it is read: --help --rate 5 shows the help, while --rate 5
                // --help is refused for the 5.
                show(console_text(HELP_TEXT));
                end_clips_run(0);
            case 'V':
                show(console_text(VERSION_TEXT));
                end_clips_run(0);
            case MEDIUM:
                // An empty prefix is accepted and still counts as given, because the later checks
                // ask whether the optional holds a value.
                options.medium_prefix = optarg;
                break;
            case THRESHOLD:
                options.threshold_db = number_value("--threshold", optarg, 0.5, 40, false);
                break;
            case MIN_PAUSE:
                options.shortest_pause = number_value("--min-pause", optarg, 0.01, 60, false);
                break;
            case MIN_LINE:
                options.shortest_line = number_value("--min-line", optarg, 0, 60, false);
                break;
            case PADDING:
                options.padding = number_value("--padding", optarg, 0, 1, false);
                break;
            case RATE:
                // The range fits in 32 bits and fractions are refused, so the cast loses nothing.
                options.sample_rate = static_cast<uint32_t>(number_value("--rate", optarg, 1000, 384000, true));
                break;
            case LABELS:
                options.labels_file = file_value("--labels", optarg);
                break;
            case EXPORT:
                options.export_directory = file_value("--export", optarg);
                break;
            case NAMES:
                options.export_naming = naming_value(optarg);
                // Remembered apart because files is also the default, so export_naming alone
                // cannot tell that --names files was written.
                naming_given = true;
                break;
            case X2_MARKED:
                options.marked_at_twice_rate = true;
                break;
            case PICTURE:
                options.picture_file = file_value("--picture", optarg);
                break;
            case PAGE:
                options.page_file = file_value("--page", optarg);
                break;
            case OPEN:
                options.open_page = true;
                break;
            default:  // '?', or ':' for a missing value
                refuse_option(word, optopt);
        }
    }
    // The words after --, all of them sources.
    options.sources.insert(options.sources.end(), argv.begin() + optind, argv.end() - 1);
    // Must come before the folder step, which sets medium_prefix itself.
    if (options.medium_prefix && !options.sources.empty()) usage_error(console_text(MEDIUM_AND_SOURCES_TEXT));
    // A folder is a medium: the roster's files in it, with the separator put in.
    const auto folder = std::find_if(options.sources.begin(), options.sources.end(), is_directory);
    if (folder != options.sources.end()) {
        if (options.sources.size() > 1)
            usage_error(format_text(FOLDER_AMONG_SOURCES_TEXT, console_path(*folder).c_str()));
        options.medium_prefix = path_in_folder(*folder, "");
        // Only after the prefix is built, since folder points into this vector. From here on,
        // either medium_prefix or sources is in use, not both.
        options.sources.clear();
        // Dropped onto the program, the folder comes alone: the page is what to show.
        if (arguments.size() == 1) {
            // One word in all means the folder came without options; with --picture a.svg before
            // it there are three words, and no page is asked for.
            options.page_in_temporary_folder = true;
            options.open_page = true;
        }
    }
    // Checked after the folder step, whose temporary page sets open_page without a page_file.
    if (options.open_page && options.page_file.empty() && !options.page_in_temporary_folder) {
        usage_error(console_text(OPEN_WITHOUT_PAGE_TEXT));
    }
    if (options.marked_at_twice_rate && options.export_directory.empty()) {
        usage_error(console_text(X2_WITHOUT_EXPORT_TEXT));
    }
    if (naming_given && options.export_directory.empty()) usage_error(console_text(NAMES_WITHOUT_EXPORT_TEXT));
    if (!options.medium_prefix && options.sources.empty()) usage_error(console_text(NO_SOURCE_TEXT));
    // A medium or folder leaves sources empty here and so passes; two or more source files would
    // have to share one label file.
    if (!options.labels_file.empty() && options.sources.size() > 1) usage_error(console_text(LABELS_FOR_ONE_TEXT));
    return options;
}
