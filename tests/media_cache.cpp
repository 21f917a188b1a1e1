/*
 * Saves generated test media to disk under a key drawn from their recipe, and reads them back in
 * place of making them again. Each recipe is first written out as text, which gives the folder its
 * name and is compared again when the folder is read. The making calls build a medium and write it
 * out; the reading calls look for that folder and build the medium in memory if it is not there,
 * without storing it. All three kinds pass through the half-speed form on disk, so one writer and
 * one reader serve them all.
 */
#include "tests/media_cache.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/plomwave_run.h"

namespace {

// Unset and empty both come back as an empty string, which callers take as no shared folder.
std::string shared_folder() {
    const char* folder = std::getenv("PLOMWAVE_TEST_MEDIA");
    return folder != nullptr ? folder : "";
}

// Every digit a double needs to come back the same.
std::string number(double value) {
    // The longest result, such as -1.7976931348623157e+308, has 24 characters, so 32 leave room
    // for the ending zero.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A recipe written out whole: what names its folder, and what the folder is checked against.
struct RecipeText {
    const char* kind;  // begins the folder's name
    std::string text;
};

// Any change to a value, a label or their order gives another text and so another folder. A field
// added to the recipe must be added here too, or two recipes that differ only in it would share a
// folder.
RecipeText text_of(const MediumRecipe& recipe) {
    return {"speech", "noise " + std::to_string(static_cast<int>(recipe.noise)) + "\nseed " +
                          std::to_string(recipe.seed) + "\nquietest_db " + number(recipe.quietest_db) +
                          "\nloudest_db " + number(recipe.loudest_db) + "\nlines " + std::to_string(recipe.line_count) +
                          "\n"};
}

RecipeText text_of(const RecordedRecipe& recipe) {
    std::string text;
    // The recordings go in as listed, so the same ones in another order make another recipe.
    for (const std::string& recording : recipe.recordings) text += "recording " + recording + "\n";
    const RoomTone& tone = recipe.room_tone;
    text += "floor " + std::to_string(static_cast<int>(recipe.floor)) + "\nroom_tone " + tone.recording + " " +
            number(tone.start) + " " + number(tone.length) + " " + number(tone.rms) + "\ndc_offset " +
            std::to_string(recipe.dc_offset) + "\nseed " + std::to_string(recipe.seed) + "\nlines " +
            std::to_string(recipe.line_count) + "\nshortest_pause " + number(recipe.shortest_pause) +
            "\nlongest_pause " + number(recipe.longest_pause) + "\nlevel_db " + number(recipe.level_db) + "\n";
    return {"recorded", text};
}

RecipeText text_of(const HalfSpeedRecipe& recipe) {
    return {"half-speed", "voice " + recipe.voice + "\ndither " + std::to_string(recipe.dither) + "\nseed " +
                              std::to_string(recipe.seed) + "\nlines " + std::to_string(recipe.line_count) +
                              "\nhalf_speed " + std::to_string(recipe.half_speed_count) + "\nquietest_db " +
                              number(recipe.quietest_db) + "\nloudest_db " + number(recipe.loudest_db) + "\n"};
}

// The recipe's folder in the shared media: its kind and the FNV-1a hash of its text.
std::string folder_of(const RecipeText& recipe) {
    uint64_t hash = 14695981039346656037ull;
    // The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash; the
    // product wraps at 64 bits by design.
    for (const char c : recipe.text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%016" PRIx64, recipe.kind, hash);
    return shared_folder() + "/" + name;
}

// A medium as it is kept: the marks and recordings are those of half-speed media, and empty
// for the others. lines.txt has a row per line: its whole and its core, then for half-speed
// media x2 or - and the recording it came from.
void keep(const RecipeText& recipe, const HalfSpeedMedium& medium) {
    const std::string folder = folder_of(recipe);
    // An earlier folder goes with its complete file, so a write broken off halfway is not taken
    // for a finished medium.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    write_file(folder + "/recipe.txt", recipe.text);
    write_file(folder + "/source.bin", medium.bytes);
    std::string rows;
    for (size_t i = 0; i < medium.lines.size(); ++i) {
        const SpokenLine& line = medium.lines[i];
        rows += std::to_string(line.start) + " " + std::to_string(line.end) + " " + std::to_string(line.core_start) +
                " " + std::to_string(line.core_end);
        // Speech and recorded media have no marks, so their rows end after four numbers. A
        // half-speed row might read 100 900 150 850 x2 name.
        if (i < medium.half_speed.size()) rows += (medium.half_speed[i] ? " x2 " : " - ") + medium.recordings[i];
        rows += "\n";
    }
    write_file(folder + "/lines.txt", rows);
    // Last: until it is there, the folder is not read.
    write_file(folder + "/complete", "");
}

std::optional<HalfSpeedMedium> kept(const RecipeText& recipe) {
    if (shared_folder().empty()) return std::nullopt;
    const std::string folder = folder_of(recipe);
    if (!file_exists(folder + "/complete")) return std::nullopt;
    // Two recipes with the same hash, or an altered recipe.txt, stop the test here rather than
    // give it the wrong medium.
    if (read_file(folder + "/recipe.txt") != recipe.text) throw std::runtime_error(folder + " holds another recipe");
    HalfSpeedMedium medium;
    medium.bytes = read_file(folder + "/source.bin");
    std::istringstream rows(read_file(folder + "/lines.txt"));
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        SpokenLine line;
        if (!(fields >> line.start >> line.end >> line.core_start >> line.core_end)) {
            throw std::runtime_error(folder + "/lines.txt: cannot read " + row);
        }
        medium.lines.push_back(line);
        std::string mark;
        // A row of four numbers alone adds no mark, so both lists stay empty, as they were when
        // written.
        if (!(fields >> mark)) continue;
        std::string recording;
        // Takes the rest of the row, so a recording name with spaces in it comes back whole.
        std::getline(fields >> std::ws, recording);
        medium.half_speed.push_back(mark == "x2");
        medium.recordings.push_back(recording);
    }
    return medium;
}

HalfSpeedMedium as_kept(const SpeechMedium& medium) {
    HalfSpeedMedium whole;
    whole.bytes = medium.bytes;
    whole.lines = medium.lines;
    return whole;
}

SpeechMedium as_speech(HalfSpeedMedium&& medium) { return {std::move(medium.bytes), std::move(medium.lines)}; }

}  // namespace

SpeechMedium shared_medium(const MediumRecipe& recipe, const std::string& work_directory) {
    std::optional<HalfSpeedMedium> medium = kept(text_of(recipe));
    return medium ? as_speech(std::move(*medium)) : speech_medium(recipe, work_directory);
}

SpeechMedium shared_medium(const RecordedRecipe& recipe, const std::string& work_directory) {
    std::optional<HalfSpeedMedium> medium = kept(text_of(recipe));
    return medium ? as_speech(std::move(*medium)) : recorded_medium(recipe, work_directory);
}

HalfSpeedMedium shared_medium(const HalfSpeedRecipe& recipe, const std::string& work_directory) {
    std::optional<HalfSpeedMedium> medium = kept(text_of(recipe));
    return medium ? std::move(*medium) : half_speed_medium(recipe, work_directory);
}

bool make_shared_medium(const MediumRecipe& recipe, const std::string& work_directory) {
    // Must come before keep: with no folder named, the path would begin at the file system's root,
    // and keep deletes what it finds there.
    if (shared_folder().empty()) return false;
    keep(text_of(recipe), as_kept(speech_medium(recipe, work_directory)));
    return true;
}

bool make_shared_medium(const RecordedRecipe& recipe, const std::string& work_directory) {
    if (shared_folder().empty()) return false;
    keep(text_of(recipe), as_kept(recorded_medium(recipe, work_directory)));
    return true;
}

bool make_shared_medium(const HalfSpeedRecipe& recipe, const std::string& work_directory) {
    if (shared_folder().empty()) return false;
    // The medium is made before keep clears the old folder, so if the making throws, that folder
    // is left as it was.
    keep(text_of(recipe), half_speed_medium(recipe, work_directory));
    return true;
}
