#include "platform/console.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "platform/console_system.h"

namespace {

struct ShiftJisCode {
    char32_t code_point;
    uint16_t code;  // lead byte in the high half, trail byte in the low half
};

// The code page 932 code of every non-ASCII character that the texts use, by code point.
// ASCII passes through unchanged, the backslash included.
constexpr ShiftJisCode SHIFT_JIS_CODES[] = {
    {U'、', 0x8141}, {U'。', 0x8142}, {U'々', 0x8158}, {U'あ', 0x82A0}, {U'い', 0x82A2}, {U'う', 0x82A4},
    {U'え', 0x82A6}, {U'お', 0x82A8}, {U'か', 0x82A9}, {U'が', 0x82AA}, {U'き', 0x82AB}, {U'く', 0x82AD},
    {U'け', 0x82AF}, {U'げ', 0x82B0}, {U'こ', 0x82B1}, {U'さ', 0x82B3}, {U'し', 0x82B5}, {U'じ', 0x82B6},
    {U'す', 0x82B7}, {U'ず', 0x82B8}, {U'せ', 0x82B9}, {U'そ', 0x82BB}, {U'た', 0x82BD}, {U'だ', 0x82BE},
    {U'ち', 0x82BF}, {U'っ', 0x82C1}, {U'つ', 0x82C2}, {U'て', 0x82C4}, {U'で', 0x82C5}, {U'と', 0x82C6},
    {U'ど', 0x82C7}, {U'な', 0x82C8}, {U'に', 0x82C9}, {U'の', 0x82CC}, {U'は', 0x82CD}, {U'ば', 0x82CE},
    {U'べ', 0x82D7}, {U'ほ', 0x82D9}, {U'ま', 0x82DC}, {U'み', 0x82DD}, {U'め', 0x82DF}, {U'も', 0x82E0},
    {U'ょ', 0x82E5}, {U'よ', 0x82E6}, {U'ら', 0x82E7}, {U'り', 0x82E8}, {U'る', 0x82E9}, {U'れ', 0x82EA},
    {U'ろ', 0x82EB}, {U'わ', 0x82ED}, {U'を', 0x82F0}, {U'ん', 0x82F1}, {U'ァ', 0x8340}, {U'イ', 0x8343},
    {U'ウ', 0x8345}, {U'エ', 0x8347}, {U'ォ', 0x8348}, {U'オ', 0x8349}, {U'カ', 0x834A}, {U'キ', 0x834C},
    {U'ク', 0x834E}, {U'グ', 0x834F}, {U'ゲ', 0x8351}, {U'コ', 0x8352}, {U'サ', 0x8354}, {U'ザ', 0x8355},
    {U'シ', 0x8356}, {U'ジ', 0x8357}, {U'ス', 0x8358}, {U'セ', 0x835A}, {U'ゾ', 0x835D}, {U'タ', 0x835E},
    {U'ダ', 0x835F}, {U'ッ', 0x8362}, {U'デ', 0x8366}, {U'ト', 0x8367}, {U'ド', 0x8368}, {U'ナ', 0x8369},
    {U'ノ', 0x836D}, {U'バ', 0x836F}, {U'パ', 0x8370}, {U'ビ', 0x8372}, {U'ピ', 0x8373}, {U'フ', 0x8374},
    {U'ブ', 0x8375}, {U'プ', 0x8376}, {U'ベ', 0x8378}, {U'ペ', 0x8379}, {U'ボ', 0x837B}, {U'マ', 0x837D},
    {U'ム', 0x8380}, {U'メ', 0x8381}, {U'モ', 0x8382}, {U'ャ', 0x8383}, {U'ユ', 0x8386}, {U'ョ', 0x8387},
    {U'ラ', 0x8389}, {U'リ', 0x838A}, {U'ル', 0x838B}, {U'レ', 0x838C}, {U'ロ', 0x838D}, {U'ン', 0x8393},
    {U'・', 0x8145}, {U'ー', 0x815B}, {U'一', 0x88EA}, {U'上', 0x8FE3}, {U'下', 0x89BA}, {U'中', 0x9286},
    {U'了', 0x97B9}, {U'事', 0x8E96}, {U'付', 0x9574}, {U'以', 0x88C8}, {U'位', 0x88CA}, {U'何', 0x89BD},
    {U'余', 0x975D}, {U'使', 0x8E67}, {U'例', 0x97E1}, {U'保', 0x95DB}, {U'個', 0x8CC2}, {U'値', 0x926C},
    {U'元', 0x8CB3}, {U'先', 0x90E6}, {U'入', 0x93FC}, {U'再', 0x8DC4}, {U'出', 0x8F6F}, {U'分', 0x95AA},
    {U'切', 0x90D8}, {U'前', 0x914F}, {U'力', 0x97CD}, {U'功', 0x8CF7}, {U'単', 0x9250}, {U'号', 0x8D86},
    {U'合', 0x8D87}, {U'同', 0x93AF}, {U'名', 0x96BC}, {U'含', 0x8ADC}, {U'味', 0x96A1}, {U'場', 0x8FEA},
    {U'声', 0x90BA}, {U'大', 0x91E5}, {U'子', 0x8E71}, {U'字', 0x8E9A}, {U'存', 0x91B6}, {U'完', 0x8AAE},
    {U'定', 0x92E8}, {U'専', 0x90EA}, {U'属', 0x91AE}, {U'山', 0x8E52}, {U'度', 0x9378}, {U'式', 0x8EAE},
    {U'張', 0x92A3}, {U'形', 0x8C60}, {U'後', 0x8CE3}, {U'必', 0x954B}, {U'意', 0x88D3}, {U'態', 0x91D4},
    {U'成', 0x90AC}, {U'所', 0x8F8A}, {U'扱', 0x88B5}, {U'抜', 0x94B2}, {U'押', 0x899F}, {U'拡', 0x8A67},
    {U'指', 0x8E77}, {U'探', 0x9254}, {U'接', 0x90DA}, {U'数', 0x9094}, {U'方', 0x95FB}, {U'既', 0x8AF9},
    {U'早', 0x9181}, {U'明', 0x96BE}, {U'時', 0x8E9E}, {U'書', 0x8F91}, {U'様', 0x976C}, {U'正', 0x90B3},
    {U'波', 0x9467}, {U'無', 0x96B3}, {U'版', 0x94C5}, {U'状', 0x8FF3}, {U'生', 0x90B6}, {U'用', 0x9770},
    {U'番', 0x94D4}, {U'白', 0x9492}, {U'目', 0x96DA}, {U'直', 0x92BC}, {U'短', 0x925A}, {U'示', 0x8EA6},
    {U'秒', 0x9562}, {U'符', 0x9584}, {U'等', 0x9399}, {U'節', 0x90DF}, {U'細', 0x8DD7}, {U'終', 0x8F49},
    {U'絵', 0x8A47}, {U'続', 0x91B1}, {U'緒', 0x8F8F}, {U'置', 0x9275}, {U'聞', 0x95B7}, {U'良', 0x97C7},
    {U'表', 0x955C}, {U'要', 0x9776}, {U'見', 0x8CA9}, {U'言', 0x8CBE}, {U'誤', 0x8CEB}, {U'説', 0x90E0},
    {U'読', 0x93C7}, {U'調', 0x92B2}, {U'足', 0x91AB}, {U'辞', 0x8EAB}, {U'込', 0x8D9E}, {U'逆', 0x8B74},
    {U'速', 0x91AC}, {U'選', 0x9149}, {U'部', 0x9594}, {U'長', 0x92B7}, {U'開', 0x8A4A}, {U'間', 0x8AD4},
    {U'雑', 0x8E47}, {U'音', 0x89B9}, {U'頭', 0x93AA}, {U'（', 0x8169}, {U'）', 0x816A}, {U'？', 0x8148},
    {U'Ｃ', 0x8262}, {U'Ｄ', 0x8263}, {U'Ｆ', 0x8265},
};

constexpr bool codes_are_sorted() {
    for (size_t i = 1; i < std::size(SHIFT_JIS_CODES); ++i) {
        if (SHIFT_JIS_CODES[i - 1].code_point >= SHIFT_JIS_CODES[i].code_point) return false;
    }
    return true;
}
static_assert(codes_are_sorted(), "the code table is searched by code point");

// A character missing from the table shows as a question mark rather than as broken bytes.
constexpr char UNKNOWN_CHARACTER = '?';

bool console_speaks_utf8 = false;

// Decodes the UTF-8 sequence at text[position] and moves position past it.
char32_t next_code_point(std::string_view text, size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) return lead;
    const int trail_count = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t code_point = lead & (0x3F >> trail_count);
    for (int i = 0; i < trail_count && position < text.size(); ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[position++]) & 0x3F);
    }
    return code_point;
}

std::string shift_jis_text(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        const char32_t code_point = next_code_point(text, position);
        if (code_point < 0x80) {
            result += static_cast<char>(code_point);
            continue;
        }
        const auto* found =
            std::lower_bound(std::begin(SHIFT_JIS_CODES), std::end(SHIFT_JIS_CODES), code_point,
                             [](const ShiftJisCode& entry, char32_t wanted) { return entry.code_point < wanted; });
        if (found == std::end(SHIFT_JIS_CODES) || found->code_point != code_point) {
            result += UNKNOWN_CHARACTER;
            continue;
        }
        result += static_cast<char>(found->code >> 8);
        result += static_cast<char>(found->code & 0xFF);
    }
    return result;
}

}  // namespace

void choose_console_encoding() { console_speaks_utf8 = system_console_speaks_utf8(); }

std::string console_text(std::string_view text) {
    return console_speaks_utf8 ? std::string(text) : shift_jis_text(text);
}

std::string console_path(const std::string& path) { return system_console_path(path, console_speaks_utf8); }

// A console that stops taking output does not stop the cut halfway: the error is kept, and
// end_run turns it into status 1.
void show(std::string_view console_bytes) { write_console_stream(ConsoleStream::output, console_bytes); }

void show_error(std::string_view console_bytes) { write_console_stream(ConsoleStream::errors, console_bytes); }

void say(std::string_view text) { show(console_text(text)); }

void flush_console() { flush_console_streams(); }

void end_run(int status) { std::exit(flush_console_streams() ? status : 1); }

void fail(std::string_view text) {
    say(text);
    end_run(1);
}
