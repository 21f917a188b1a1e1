/*
 * Settles a CutRequest in two stages: apply_command_line fills it from the arguments without
 * checking the index, then settle_cut_request checks that index or asks for it, and asks for
 * whatever the chosen mode still needs. Questions go through ask_number, which repeats a prompt
 * until parse_answer yields a number and ends the run at end of input. Answers are read as a
 * stream of tokens, not lines, so what follows a number stays there for the next question.
 */
#include "front_end/dialogue.h"

#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "front_end/roster.h"
#include "platform/console.h"

namespace {

constexpr std::string_view BANNER_TEXT = "--- plom wave ver 0.5 --- \nキャラクターを選んで下さい。\n";

constexpr std::string_view MODE_QUESTION =
    "\nカスタムモードに入ると、バイト単位で細かくデータを切り出せます。カスタムモードに入りますか？"
    "（良く分からない時は 0 を入力して下さい。）\nカスタムモードに入らない : 0  入る : 1 > ";

constexpr std::string_view CUSTOM_MODE_EXPLANATION =
    "\n元データは 11.025khz,8bit,モノラル形式となっています。つまり、一秒間に 11025 bite "
    "のデータを必要とします。逆に言えば 441 bite で 0.04秒分のデータになります。\n\n"
    "例えば先頭位置 に 4410 、切り出す長さに 22050 を入力した場合0.4 秒目から 2 "
    "秒間のデータを抜き出す事を意味します。\n\n"
    "また、一部 22.050khz でサンプリングされているデータが含まれています。その場合、切り出した後に "
    "windows 付属のサウンドレコーダー等で再生速度を上げるとちょうど良いスピードになります。\n\n"
    "なお、一々説明が出るのがうっとうしいという方のためにカスタム専用モードもあります。例えば、"
    "ＣドライブにＣＤが入っていて、ノエルのデータを扱いたい時は、 \n plomwave c:\\ 4 \n"
    "の様に、ドライブ名の後に上に出てきたキャラクターの後ろの数字を入力すれば、"
    "直接カスタムモードに入ります。\n\n";

// The bound is 64-bit so that it stays right for any start, however negative.
constexpr std::string_view START_PROMPT = "先頭位置を入力して下さい。 (0 から %d まで) > ";
constexpr std::string_view LENGTH_PROMPT = "切り出す長さを入力して下さい。 (0 から %lld まで) > ";

constexpr std::string_view TIME_REPORT = "\n%f 秒目から %f 秒間分のデータを抜き出します。\n";

constexpr std::string_view STANDARD_MODE_NOTE =
    "\n一部再生の速度が早い音が含まれている様ですが、その場合、切り出した後に windows "
    "付属のサウンドレコーダー等で再生速度を上げるとちょうど良いスピードになります。\n\n";

constexpr std::string_view INDEX_RANGE_TEXT = "キャラクターの番号は 0 から 7 までです。\n";
constexpr std::string_view NOT_A_NUMBER_TEXT = "数字を入力して下さい。\n";
constexpr std::string_view NEGATIVE_LENGTH_TEXT = "切り出す長さは 0 以上の数を入力して下さい。\n";
constexpr std::string_view NO_INPUT_TEXT = "入力がありません。終了します。\n";

// Takes an int so that EOF can be passed: it matches nothing here, which ends the skipping loop in
// parse_answer.
bool is_white_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The first white-space-delimited token of the text, as "%s" reads it.
std::string first_token(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && is_white_space(static_cast<unsigned char>(text[begin]))) ++begin;
    size_t end = begin;
    while (end < text.size() && !is_white_space(static_cast<unsigned char>(text[end]))) ++end;
    return std::string(text.substr(begin, end - begin));
}

// Shows the prompt and reads an answer, showing it again until the answer is a number.
int32_t ask_number(const std::string& prompt) {
    for (;;) {
        show(prompt);
        flush_console();
        const Answer answer = parse_answer(stdin);
        if (answer.kind == AnswerKind::number) return answer.value;
        if (answer.kind == AnswerKind::end_of_input) fail(NO_INPUT_TEXT);
        // The refused byte is still unread: without this the next round would meet it again and
        // repeat the prompt forever.
        discard_rest_of_line(stdin);
        say(NOT_A_NUMBER_TEXT);
    }
}

int ask_character() {
    const std::string menu = console_text(menu_text());
    for (;;) {
        const int32_t index = ask_number(menu);
        if (is_roster_index(index)) return index;
        say(INDEX_RANGE_TEXT);
    }
}

// The bound is only shown, not enforced: read_samples fills a cut that runs past the source with
// silence.
int32_t ask_cut_length(int64_t bound) {
    const std::string prompt = format_text(LENGTH_PROMPT, static_cast<long long>(bound));
    for (;;) {
        const int32_t length = ask_number(prompt);
        if (length >= 0) return length;
        say(NEGATIVE_LENGTH_TEXT);
    }
}

}  // namespace

CutRequest apply_command_line(const std::vector<std::string>& arguments) {
    CutRequest request;
    if (arguments.size() == 1) {
        const char first = arguments[0][0];
        // A single argument that starts with a digit is a roster index, taken from that digit
        // alone; otherwise it is a path prefix and the run stays interactive.
        if (is_digit(first)) {
            request.character_index = first - '0';
            request.interactive = false;
            request.custom_mode = true;
        } else {
            request.path_prefix = first_token(arguments[0]);
        }
    } else if (arguments.size() == 2) {
        request.path_prefix = first_token(arguments[0]);
        // Not limited here: "x" gives 120 - 48 = 72, which settle_cut_request refuses.
        request.character_index = arguments[1][0] - '0';
        request.interactive = false;
        request.custom_mode = true;
    }
    return request;
}

Answer parse_answer(std::FILE* input) {
    int c = std::getc(input);
    while (is_white_space(c)) c = std::getc(input);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(input);
    }
    if (c == EOF) return {AnswerKind::end_of_input, 0};
    if (!is_digit(c)) {
        // Put back for discard_rest_of_line: after a lone "-" this byte is the line feed, and
        // losing it would drop the following line too.
        std::ungetc(c, input);
        return {AnswerKind::not_a_number, 0};
    }
    // One past the largest magnitude is enough to tell that a value does not fit.
    constexpr int64_t MAGNITUDE_LIMIT = int64_t{INT32_MAX} + 2;
    int64_t magnitude = 0;
    for (; is_digit(c); c = std::getc(input)) {
        // Digits past the limit are read but no longer counted, so a long number cannot overflow.
        // "2147483648" is refused below, while "-2147483648" just fits.
        if (magnitude < MAGNITUDE_LIMIT) magnitude = magnitude * 10 + (c - '0');
    }
    if (c != EOF) std::ungetc(c, input);
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return {AnswerKind::not_a_number, 0};
    return {AnswerKind::number, static_cast<int32_t>(value)};
}

void discard_rest_of_line(std::FILE* input) {
    int c = std::getc(input);
    while (c != EOF && c != '\n') c = std::getc(input);
}

void settle_cut_request(CutRequest& request) {
    if (request.interactive) {
        say(BANNER_TEXT);
        request.character_index = ask_character();
        // Any number but 1 selects the standard mode.
        request.custom_mode = ask_number(console_text(MODE_QUESTION)) == 1;
    } else if (!is_roster_index(request.character_index)) {
        fail(INDEX_RANGE_TEXT);
    }
    const RosterEntry& row = roster_entry(request.character_index);
    if (!request.custom_mode) {
        say(STANDARD_MODE_NOTE);
        request.start_offset = 0;
        request.cut_length = row.data_length;
        return;
    }
    if (request.interactive) say(CUSTOM_MODE_EXPLANATION);
    request.start_offset = ask_number(format_text(START_PROMPT, row.data_length));
    // A start of 4410 in a source of 205078 leaves 200668; a negative start makes the bound larger
    // than the source.
    request.cut_length = ask_cut_length(int64_t{row.data_length} - request.start_offset);
    // A double, because dividing by the unsigned SAMPLE_RATE itself would drop the fraction and
    // turn a negative start into a huge value. A start of 4410 gives 0.4 seconds.
    const double rate = SAMPLE_RATE;
    show(format_text(TIME_REPORT, request.start_offset / rate, request.cut_length / rate));
}
