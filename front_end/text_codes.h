#pragma once

#include <span>

#include "platform/console.h"

// The Shift-JIS codes of the characters that the programs' texts use, for
// choose_console_encoding. A text that uses a new character needs its code here.
std::span<const ShiftJisCode> text_shift_jis_codes();
