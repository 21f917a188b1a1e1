#pragma once

// Names made safe for the files that show them: a name is the bytes a file system gave,
// which on POSIX need not be UTF-8 at all.

#include <cstddef>
#include <string>
#include <string_view>

// The character at text[position]: its code point and how many bytes it takes. A byte that
// starts no well-formed UTF-8 sequence (a stray trail byte, a cut-off sequence, an overlong
// form, a code point past U+10FFFF) is invalid and takes one byte. A surrogate encoded in
// UTF-8 is decoded, so that callers can tell it apart; UTF-8 itself does not allow it.
struct Utf8Character {
    char32_t code_point = 0;
    size_t length = 1;
    bool valid = false;
};
Utf8Character next_utf8_character(std::string_view text, size_t position);

// Whether XML 1.0 allows the character in a document (its Char production).
bool xml_allows(char32_t code_point);

// The text as valid UTF-8: each invalid byte, and each encoded surrogate, becomes U+FFFD.
std::string valid_utf8(std::string_view text);

// Text for an XML document, in element content or in a quoted attribute: markup characters
// escaped, each invalid byte as U+FFFD, and the characters XML does not allow (C0 controls
// other than tab, line feed and carriage return; surrogates; U+FFFE and U+FFFF) dropped.
// Tab, line feed and carriage return are written as character references, so that a parser
// keeps them as they are.
std::string xml_text(const std::string& utf8);
