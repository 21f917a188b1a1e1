#pragma once

#include <string_view>

// The clip page's script and style, taken from clips/page/ when the program is built, so
// that the program needs no file beside it.
extern const std::string_view CLIP_PAGE_SCRIPT;
extern const std::string_view CLIP_PAGE_STYLE;
// Each as the page's Content-Security-Policy allows it: "sha256-" and the base64 digest.
extern const std::string_view CLIP_PAGE_SCRIPT_HASH;
extern const std::string_view CLIP_PAGE_STYLE_HASH;
