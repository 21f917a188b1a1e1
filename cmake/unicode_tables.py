#!/usr/bin/env python3
"""Writes the two tables of characters the programs take from the Unicode data, or checks
that the tables in the source tree are still what the data gives.

platform/case_fold_table.h: each character and the one it folds to by simple case folding
(CaseFolding.txt, statuses C and S), as file systems that ignore case compare names.
clips/hidden_character_table.h: the ranges of characters that a shown command must not
hold: Bidi_Control (PropList.txt), Default_Ignorable_Code_Point
(DerivedCoreProperties.txt), and the line and paragraph separators U+2028 and U+2029.

Usage: unicode_tables.py [--check] SOURCE_TREE [UNICODE_DATA_FOLDER]
The data folder is Debian's unicode-data package's, /usr/share/unicode, unless given.
"""

import os
import sys

SEPARATORS = [(0x2028, 0x2029)]


def data_lines(path):
    with open(path, encoding="utf-8") as data:
        for line in data:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(field):
    first, _, last = field.partition("..")
    return int(first, 16), int(last or first, 16)


def property_ranges(path, name):
    return [code_range(fields[0]) for fields in data_lines(path) if fields[1] == name]


def merged(ranges):
    result = []
    for first, last in sorted(ranges):
        if result and first <= result[-1][1] + 1:
            result[-1] = (result[-1][0], max(result[-1][1], last))
        else:
            result.append((first, last))
    return result


def case_fold_table(data):
    pairs = [(int(fields[0], 16), int(fields[2], 16))
             for fields in data_lines(os.path.join(data, "CaseFolding.txt")) if fields[1] in ("C", "S")]
    rows = "".join("    {0x%04X, 0x%04X},\n" % pair for pair in sorted(pairs))
    return ("// Made by cmake/unicode_tables.py from the Unicode data's CaseFolding.txt; do not edit.\n"
            "#pragma once\n\n"
            "// Each character that simple case folding changes, and what it becomes, by code point.\n"
            "struct CaseFoldPair {\n    char32_t from;\n    char32_t to;\n};\n\n"
            "inline constexpr CaseFoldPair CASE_FOLD_TABLE[] = {\n" + rows + "};\n")


def hidden_character_table(data):
    ranges = merged(property_ranges(os.path.join(data, "PropList.txt"), "Bidi_Control") +
                    property_ranges(os.path.join(data, "DerivedCoreProperties.txt"), "Default_Ignorable_Code_Point") +
                    SEPARATORS)
    rows = "".join("    {0x%04X, 0x%04X},\n" % pair for pair in ranges)
    return ("// Made by cmake/unicode_tables.py from the Unicode data's PropList.txt and\n"
            "// DerivedCoreProperties.txt; do not edit.\n"
            "#pragma once\n\n"
            "// The characters that reorder or hide text: Bidi_Control, Default_Ignorable_Code_Point and\n"
            "// the line and paragraph separators, as ranges of code points, first and last, in order.\n"
            "struct CodePointRange {\n    char32_t first;\n    char32_t last;\n};\n\n"
            "inline constexpr CodePointRange HIDDEN_CHARACTER_TABLE[] = {\n" + rows + "};\n")


def main(arguments):
    check = arguments[:1] == ["--check"]
    if check:
        arguments = arguments[1:]
    tree = arguments[0]
    data = arguments[1] if len(arguments) > 1 else "/usr/share/unicode"
    tables = {"platform/case_fold_table.h": case_fold_table(data),
              "clips/hidden_character_table.h": hidden_character_table(data)}
    differ = []
    for name, text in tables.items():
        path = os.path.join(tree, name)
        if check:
            with open(path, encoding="utf-8") as table:
                if table.read() != text:
                    differ.append(name)
        else:
            with open(path, "w", encoding="utf-8") as table:
                table.write(text)
    for name in differ:
        print(name + " is not what the Unicode data gives: run cmake/unicode_tables.py", file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
