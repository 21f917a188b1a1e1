/*
 * Fixes the wording of two console tools' messages, plomwave in expected and plomclips in
 * expected_clips, down to spaces and newlines. Whole messages are constants; where a path, number
 * or option varies, a function joins it into the sentence. Most numbers arrive as text, so a test
 * states the exact digits it expects, and nothing here rounds or pads them. Some constants copy
 * others while they are initialised, as WRITTEN does, so a part must stay defined above what is
 * built from it.
 */
#pragma once

// What the console must show, as UTF-8, written out independently of the tool's sources.
// Tests turn these into Shift-JIS with iconv to get the bytes a code page 932 console gets.

#include <string>

namespace expected {

// The space before the first newline belongs to the text; an editor that trims it changes the
// expected bytes.
inline const std::string BANNER =
    "--- plom wave ver 0.5 --- \n"
    "キャラクターを選んで下さい。\n";

// Ends after "> " without a newline, so whatever is printed next continues this line unless it
// brings its own.
inline const std::string MENU = "ユナ:0 ロコ:1 セルカ:2 みずほし:3 ノエル:4 ばくれ:5 ゲント:6 ボルゾン:7 > ";

inline const std::string MODE_QUESTION =
    "\n"
    "カスタムモードに入ると、バイト単位で細かくデータを切り出せます。カスタムモードに入りますか？（良く分からない時は 0 を入力して下さい。）\n"
    "カスタムモードに入らない : 0  入る : 1 > ";

inline const std::string EXPLANATION =
    "\n"
    "元データは 11.025khz,8bit,モノラル形式となっています。つまり、一秒間に 11025 bite のデータを必要とします。逆に言えば 441 bite で 0.04秒分のデータになります。\n"
    "\n"
    "例えば先頭位置 に 4410 、切り出す長さに 22050 を入力した場合0.4 秒目から 2 秒間のデータを抜き出す事を意味します。\n"
    "\n"
    "また、一部 22.050khz でサンプリングされているデータが含まれています。その場合、切り出した後に windows 付属のサウンドレコーダー等で再生速度を上げるとちょうど良いスピードになります。\n"
    "\n"
    "なお、一々説明が出るのがうっとうしいという方のためにカスタム専用モードもあります。例えば、ＣドライブにＣＤが入っていて、ノエルのデータを扱いたい時は、 \n"
    " plomwave c:\\ 4 \n"
    "の様に、ドライブ名の後に上に出てきたキャラクターの後ろの数字を入力すれば、直接カスタムモードに入ります。\n"
    "\n";

// From その場合 on, this matches the sentence on playback speed in EXPLANATION word for word.
inline const std::string STANDARD_NOTE =
    "\n"
    "一部再生の速度が早い音が含まれている様ですが、その場合、切り出した後に windows 付属のサウンドレコーダー等で再生速度を上げるとちょうど良いスピードになります。\n"
    "\n";

inline const std::string OUT_OF_MEMORY =
    "メモリーが足りません。カスタムモードに入ってデータ長を短くして下さい。\n";

inline const std::string NOT_FOUND =
    "ファイルが見つかりません。正しいパスを入れて下さい。例えばＦドライブにＣＤが入っている場合は\n"
    " plomwave f:\\ \n"
    "と入力して下さい。\n";

inline const std::string READ_ERROR = "ファイルを読めませんでした。ＣＤに傷や汚れがないか確かめて下さい。\n";
inline const std::string SOURCE_IS_OUTPUT =
    "out.wav が元データと同じファイルです。元データを残すため、別のフォルダーで実行して下さい。\n";

inline const std::string WRITE_ERROR = "file write  errror \n";
// COMPLETION opens with a newline of its own, so the two joined in WRITTEN leave a blank line
// between them.
inline const std::string WRITING = "\nfile out.wav にデータを書き出しています。\n";
inline const std::string COMPLETION = "\n完了\n";

// The range repeats the numbers listed in MENU; a character added there changes this text as well.
inline const std::string INDEX_RANGE = "キャラクターの番号は 0 から 7 までです。\n";
inline const std::string NOT_A_NUMBER = "数字を入力して下さい。\n";
// Zero is an accepted length by this wording; the refusal is for numbers below it.
inline const std::string NEGATIVE_LENGTH = "切り出す長さは 0 以上の数を入力して下さい。\n";
inline const std::string NO_INPUT = "入力がありません。終了します。\n";

// The bound is inserted as given and is itself an allowed answer: "44100" yields "(0 から 44100 まで)
// > ".
inline std::string start_prompt(const std::string& bound) { return "先頭位置を入力して下さい。 (0 から " + bound + " まで) > "; }
inline std::string length_prompt(const std::string& bound) { return "切り出す長さを入力して下さい。 (0 から " + bound + " まで) > "; }
// Takes seconds, not bytes: for a start of 4410 and a length of 22050 the caller passes 0.4 and 2,
// in the digits the tool prints.
inline std::string time_report(const std::string& start, const std::string& length) {
    return "\n" + start + " 秒目から " + length + " 秒間分のデータを抜き出します。\n";
}
inline std::string reading(const std::string& path) { return "\nfile  " + path + " を読んでいます。\n"; }

// What every run that writes out.wav ends with.
inline const std::string WRITTEN = WRITING + COMPLETION;

}  // namespace expected

// plomclips: what its table and its messages must say, as UTF-8.
namespace expected_clips {

inline const std::string COLUMNS = "番号  先頭バイト  長さバイト    先頭秒    長さ秒  ピーク dB  22050 Hz らしい";
// The guess's cell of a row: ×2 (× two columns wide, as a Japanese console shows it), or
// blank, as wide as its heading where a command follows.
inline const std::string MARKED = "  ×2";
// The last heading in COLUMNS takes 17 columns: two spaces, nine for "22050 Hz " and six for three
// kana of two columns each.
inline const std::string UNMARKED_BEFORE_COMMAND = std::string(17, ' ');
// MARKED fills 5 columns (two spaces, two for ×, one for 2), so 12 spaces bring it to the same 17
// and the command stays aligned.
inline const std::string MARKED_BEFORE_COMMAND = MARKED + std::string(12, ' ');
inline const std::string COMMAND_COLUMN = "  plomwave で切り出すコマンド";
inline std::string heading(const std::string& path, const std::string& bytes, const std::string& seconds, int clips) {
    return path + "  " + bytes + "バイト  " + seconds + "秒  セリフ" + std::to_string(clips) + "個\n";
}
// Stands in for heading when the count is zero, with a sentence in place of the number.
inline std::string no_clips(const std::string& path, const std::string& bytes, const std::string& seconds) {
    return path + "  " + bytes + "バイト  " + seconds + "秒  セリフは見つかりませんでした。\n";
}

// Closes the messages about wrong usage; those about files, memory or output leave it out.
inline const std::string SEE_HELP = "使い方は plomclips --help で表示されます。\n";
inline std::string unknown_option(const std::string& option) {
    return "plomclips: " + option + " というオプションはありません。\n" + SEE_HELP;
}
inline std::string missing_value(const std::string& option) {
    return "plomclips: " + option + " には値が要ります。\n" + SEE_HELP;
}
inline std::string bad_value(const std::string& option, const std::string& value, const std::string& low,
                             const std::string& high) {
    return "plomclips: " + option + " の値 " + value + " は使えません。" + low + " から " + high +
           " までの数を指定して下さい。\n" + SEE_HELP;
}
inline std::string no_value(const std::string& option) {
    return "plomclips: " + option + " には値を付けられません。\n" + SEE_HELP;
}
// The candidates come already joined in one string, separators included.
inline std::string ambiguous_option(const std::string& given, const std::string& options) {
    return "plomclips: " + given + " では " + options + " のどれか分かりません。\n" + SEE_HELP;
}
inline const std::string NO_SOURCE = "plomclips: 元データのファイルを指定して下さい。\n" + SEE_HELP;
inline const std::string MEDIUM_AND_SOURCES =
    "plomclips: --medium と元データのファイルは一緒に指定できません。\n" + SEE_HELP;
inline const std::string LABELS_FOR_ONE =
    "plomclips: --labels は元データのファイル一つか --medium と一緒に指定して下さい。\n" + SEE_HELP;
inline const std::string NAMES_WITHOUT_EXPORT = "plomclips: --names は --export と一緒に指定して下さい。\n" + SEE_HELP;
inline std::string bad_names(const std::string& value) {
    return "plomclips: --names の値 " + value + " は使えません。characters か files を指定して下さい。\n" + SEE_HELP;
}
inline const std::string OPEN_WITHOUT_PAGE = "plomclips: --open は --page と一緒に指定して下さい。\n" + SEE_HELP;
inline std::string folder_among_sources(const std::string& folder) {
    return "plomclips: フォルダー " + folder + " はほかの元データと一緒に指定できません。\n" + SEE_HELP;
}
inline std::string page_written(const std::string& path) { return path + " にページを書き出しました。\n"; }
inline std::string cannot_open_page(const std::string& path) {
    return "plomclips: " + path +
           " をブラウザーで開けませんでした。ブラウザーを起動して、このファイルを開いて下さい (Windows "
           "では、このファイルをエクスプローラーからブラウザーのウィンドウにドラッグします)。\n";
}
inline std::string cannot_open(const std::string& path) { return "plomclips: " + path + " を開けません。\n"; }
inline std::string cannot_read(const std::string& path) { return "plomclips: " + path + " を読めません。\n"; }
inline std::string cannot_write(const std::string& path) { return "plomclips: " + path + " に書き込めません。\n"; }
inline const std::string CANNOT_WRITE_OUTPUT = "plomclips: 標準出力に書き込めません。\n";
// The clip is named by its number in the table; the limit comes from WAVE's 32-bit size fields.
inline std::string too_long_for_wave(const std::string& path, int clip) {
    return "plomclips: " + path + " の" + std::to_string(clip) + "番のセリフは長すぎて WAVE ファイルに書き出せません (4 GiB まで)。\n";
}
inline std::string output_is_source(const std::string& output, const std::string& source) {
    return "plomclips: " + output + " は元データ " + source + " と同じファイルです。元データを残すため、書き出しません。\n";
}
// Concerns two sources whose exported clips would share names, whereas same_output_names concerns
// two output paths that are one file.
inline std::string same_export_names(const std::string& first, const std::string& second) {
    return "plomclips: " + first + " と " + second + " の WAVE ファイルが同じ名前になります。別々に書き出して下さい。\n";
}
inline std::string same_output_names(const std::string& first, const std::string& second) {
    return "plomclips: " + first + " と " + second + " は同じファイルです。別々の名前を指定して下さい。\n";
}
inline const std::string OUT_OF_MEMORY = "plomclips: メモリーが足りません。\n";
// The limit of 33554432 is 32 × 1024 × 1024, and bytes is the total over the sources, not the size
// of one.
inline std::string page_too_large(const std::string& bytes) {
    return "plomclips: 元データが合わせて " + bytes +
           " バイトあり、ページには大きすぎます (33554432 バイトまで)。表、ラベル、絵、WAVE ファイルの書き出しは使えます。\n";
}
inline std::string labels_written(const std::string& path) { return path + " にラベルを書き出しました。\n"; }
inline std::string picture_written(const std::string& path) { return path + " に絵を書き出しました。\n"; }
inline std::string exported(const std::string& directory, int count) {
    return directory + " に WAVE ファイルを" + std::to_string(count) + "個書き出しました。\n";
}

}  // namespace expected_clips
