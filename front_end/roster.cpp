/*
 * Ties a character index to a menu name, a source file and its length in bytes; the menu and the
 * source path are both built from this one table.
 */
#include "front_end/roster.h"

// A row's position is the number the user types, so reordering rows changes what each answer
// selects.
const std::array<RosterEntry, ROSTER_SIZE> ROSTER = {{
    {"ユナ", "SE00_01.bin", 208114},
    {"ロコ", "SE01_01.bin", 208424},
    {"セルカ", "SE02_01.bin", 207138},
    {"みずほし", "SE03_01.bin", 205906},
    {"ノエル", "SE04_01.bin", 205078},
    {"ばくれ", "SE05_01.bin", 202412},
    {"ゲント", "SE06_01.bin", 204212},
    {"ボルゾン", "SE07_01.bin", 207572},
}};

bool is_roster_index(int index) { return index >= 0 && index < ROSTER_SIZE; }

const RosterEntry& roster_entry(int index) { return ROSTER.at(static_cast<size_t>(index)); }

std::string menu_text() {
    std::string text;
    for (int index = 0; index < ROSTER_SIZE; ++index) {
        text += roster_entry(index).menu_name;
        text += ':';
        // A single character, so this holds for indexes up to 9 only.
        text += static_cast<char>('0' + index);
        text += ' ';
    }
    return text + "> ";
}

std::string compose_source_path(const CutRequest& request) {
    return request.path_prefix + std::string(roster_entry(request.character_index).source_file_name);
}
