// Made by cmake/unicode_tables.py from the Unicode data's PropList.txt and
// DerivedCoreProperties.txt; do not edit.
#pragma once

// The characters that reorder or hide text: Bidi_Control, Default_Ignorable_Code_Point and
// the line and paragraph separators, as ranges of code points, first and last, in order.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

inline constexpr CodePointRange HIDDEN_CHARACTER_TABLE[] = {
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180B, 0x180F},
    {0x200B, 0x200F},
    {0x2028, 0x202E},
    {0x2060, 0x206F},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};
