/*
 * Decodes UTF-8 one character at a time and builds cleaned copies of text from the result. Both
 * copying functions walk their input with next_utf8_character and move on by the length it
 * reports, which is at least 1 even for an invalid byte, so their loops end. They part ways on an
 * encoded surrogate: valid_utf8 replaces it, while xml_text drops it because xml_allows refuses
 * it.
 */
#include "clips/markup.h"

namespace {

// U+FFFD, which stands for a byte that is no part of a character, in UTF-8.
constexpr std::string_view REPLACEMENT_CHARACTER = "\uFFFD";

bool is_surrogate(char32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

}  // namespace

bool xml_allows(char32_t code_point) {
    if (code_point < 0x20) return code_point == '\t' || code_point == '\n' || code_point == '\r';
    return !is_surrogate(code_point) && code_point != 0xFFFE && code_point != 0xFFFF;
}

// The position must be below text.size(), since the lead byte is read without a check. For E3 81
// 82 the code point grows from 3 to 0xC1 to 0x3042, with length 3.
Utf8Character next_utf8_character(std::string_view text, size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) return {lead, 1, true};
    // 0x80 to 0xC1 never lead (0xC0 and 0xC1 could only start overlong forms), nor 0xF5 and up.
    const size_t trail_count = lead >= 0xC2 && lead < 0xE0   ? 1
                               : lead >= 0xE0 && lead < 0xF0 ? 2
                               : lead >= 0xF0 && lead < 0xF5 ? 3
                                                             : 0;
    // The remaining count includes the lead byte, so it must exceed trail_count. Empty braces give
    // the struct's defaults, invalid with length 1, so decoding resumes at the very next byte.
    if (trail_count == 0 || text.size() - position <= trail_count) return {};
    char32_t code_point = lead & (0x3F >> trail_count);
    for (size_t k = 1; k <= trail_count; ++k) {
        const auto trail = static_cast<unsigned char>(text[position + k]);
        if ((trail & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (trail & 0x3F);
    }
    // The smallest code point of each length: below it a sequence is an overlong form.
    constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below 0x800, and F4 90 80 80 to 0x110000; both are refused here.
    if (code_point < SMALLEST[trail_count] || code_point > 0x10FFFF) return {};
    return {code_point, trail_count + 1, true};
}

std::string valid_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        const Utf8Character character = next_utf8_character(text, position);
        if (character.valid && !is_surrogate(character.code_point)) {
            result.append(text, position, character.length);
        } else {
            // The surrogate ED A0 80 is decoded whole and becomes one mark, while a cut-off E3 81
            // at the end becomes two, one for each byte.
            result += REPLACEMENT_CHARACTER;
        }
        position += character.length;
    }
    return result;
}

std::string xml_text(const std::string& utf8) {
    std::string result;
    result.reserve(utf8.size());
    for (size_t position = 0; position < utf8.size();) {
        const Utf8Character character = next_utf8_character(utf8, position);
        const size_t at = position;
        // Advancing before the branches lets the continue statements below move on; the saved
        // start serves the copy in the default case.
        position += character.length;
        if (!character.valid) {
            result += REPLACEMENT_CHARACTER;
            continue;
        }
        if (!xml_allows(character.code_point)) continue;
        switch (character.code_point) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            case '\t':
                result += "&#9;";
                break;
            case '\n':
                result += "&#10;";
                break;
            case '\r':
                result += "&#13;";
                break;
            default:
                result.append(utf8, at, character.length);
        }
    }
    return result;
}
