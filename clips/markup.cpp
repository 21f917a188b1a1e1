#include "clips/markup.h"

std::string xml_text(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int trail = byte >= 0xF0 && byte < 0xF8 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC2 && byte < 0xE0 ? 1 : 0;
        bool whole = byte < 0x80 || trail > 0;
        for (int k = 1; whole && k <= trail; ++k) {
            whole = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!whole || (byte < 0x20 && byte != '\t')) {
            result += '?';
        } else if (byte == '&') {
            result += "&amp;";
        } else if (byte == '<') {
            result += "&lt;";
        } else if (byte == '>') {
            result += "&gt;";
        } else if (byte == '"') {
            result += "&quot;";
        } else {
            result.append(text, i, static_cast<size_t>(trail) + 1);
            i += static_cast<size_t>(trail);
        }
    }
    return result;
}
