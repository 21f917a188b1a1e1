#pragma once

#include <string_view>

// The clip page's script and style, taken from clips/page/ when the program is built, so
// that the program needs no file beside it.
extern const std::string_view CLIP_PAGE_SCRIPT;
extern const std::string_view CLIP_PAGE_STYLE;
