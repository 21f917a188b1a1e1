/*
 * Compares file names without regard to case, finds which source an output would overwrite, and
 * writes an output file in one go. For a comparison, each name is decoded from UTF-8 one character
 * at a time, looked up in the case fold table and encoded again, and the two results are compared
 * as bytes. Writing goes through a stream that ends either discarded or committed.
 */
#include "platform/files.h"

#include <algorithm>
#include <iterator>

#include "platform/case_fold_table.h"

namespace {

// The code point that starts at text[position] and how many bytes it takes; a byte that
// starts no well-formed sequence is taken alone, as itself, and not folded.
struct NameCharacter {
    char32_t code_point = 0;
    size_t length = 1;
    bool valid = false;
};

NameCharacter name_character(const std::string& text, size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    // This one-byte, invalid result is what every early return below hands back.
    NameCharacter character{lead, 1, lead < 0x80};
    if (character.valid) return character;
    const size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || position + length > text.size()) return character;
    char32_t code_point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto trail = static_cast<unsigned char>(text[position + i]);
        if ((trail & 0xC0) != 0x80) return character;
        code_point = (code_point << 6) | (trail & 0x3F);
    }
    // Indexed by length, this rejects overlong forms: E0 80 AF decodes to 0x2F, below the 0x800
    // that three bytes must reach, so E0 is taken alone.
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < shortest[length] || code_point > 0x10FFFF) return character;
    return {code_point, length, true};
}

void append_utf8(std::string& text, char32_t code_point) {
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

char32_t folded_character(char32_t code_point) {
    // The binary search needs the table sorted by from. It stops at the first entry not below
    // code_point, which may be a different character, hence the equality test.
    const auto pair = std::lower_bound(std::begin(CASE_FOLD_TABLE), std::end(CASE_FOLD_TABLE), code_point,
                                       [](const CaseFoldPair& entry, char32_t point) { return entry.from < point; });
    return pair != std::end(CASE_FOLD_TABLE) && pair->from == code_point ? pair->to : code_point;
}

}  // namespace

std::string case_folded(const std::string& name) {
    std::string folded;
    for (size_t position = 0; position < name.size();) {
        const NameCharacter character = name_character(name, position);
        if (character.valid) {
            append_utf8(folded, folded_character(character.code_point));
        } else {
            // Copied raw, because encoding it would turn a lone E9 into C3 A9 and make the name
            // equal to one holding a real é.
            folded += name[position];
        }
        position += character.length;
    }
    return folded;
}

bool same_name_but_case(const std::string& first, const std::string& second) {
    return case_folded(first) == case_folded(second);
}

// Returns the index of the first match, or -1 when there is none.
int source_matching_output(const std::string& output, const std::vector<std::string>& sources) {
    for (size_t i = 0; i < sources.size(); ++i) {
        if (same_file(output, sources[i])) return static_cast<int>(i);
    }
    return -1;
}

bool write_whole_output(const std::string& path, std::string_view bytes) {
    std::FILE* stream = create_output(path);
    if (stream == nullptr) return false;
    // Empty bytes pass this test, 0 being equal to 0, and go on to be committed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        discard_output(stream);
        return false;
    }
    return commit_output(stream, path);
}
