#pragma once

// The media that the tests share, made once per run of the suite. ctest names a folder in
// PLOMWAVE_TEST_MEDIA (tests/media in the build tree); the tests of a fixture (the suites
// named ...Made) make each medium into a folder of its own there, named by a hash of its
// recipe, before the tests that read it start, on the Linux build and again on the Windows
// build. A medium's folder holds its recipe, its source and its lines, and is used only once
// its last file, complete, is there. Where no folder is named, or the medium is not complete
// in it (the test binary run alone), a test makes the medium itself, as before.

#include <string>

#include "tests/half_speed_media.h"
#include "tests/recorded_media.h"
#include "tests/speech_media.h"

// The medium of the recipe: read from the shared media, or made with scratch files in work_directory.
SpeechMedium shared_medium(const MediumRecipe& recipe, const std::string& work_directory);
SpeechMedium shared_medium(const RecordedRecipe& recipe, const std::string& work_directory);
HalfSpeedMedium shared_medium(const HalfSpeedRecipe& recipe, const std::string& work_directory);

// Makes the medium into the shared media afresh, with scratch files in work_directory;
// false, having made nothing, where no folder is named for them.
bool make_shared_medium(const MediumRecipe& recipe, const std::string& work_directory);
bool make_shared_medium(const RecordedRecipe& recipe, const std::string& work_directory);
bool make_shared_medium(const HalfSpeedRecipe& recipe, const std::string& work_directory);
