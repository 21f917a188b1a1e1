/*
 * Builds a test medium by running espeak-ng and sox for every phrase and appending the trimmed
 * samples to one growing buffer, with zero bytes as pauses. Each line's positions are read off the
 * buffer's length at the moment it is appended. Noise is added only afterwards, in one pass that
 * keeps the length, so those positions stay true. One generator, seeded from the recipe, serves
 * every draw, so adding or reordering a draw changes everything drawn after it. A command that
 * fails or a silent phrase ends the work with an exception.
 */
#include "tests/speech_media.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "tests/plomwave_run.h"

namespace {

// Must agree with the rate in the sox command, since pauses and hum are computed from it while the
// phrases get their rate from sox.
constexpr double RATE = 11025;
constexpr double PI = 3.14159265358979323846;

struct Phrase {
    const char* voice;
    const char* text;
};

// Japanese voices first and most, as on the CD; English, Korean and Mandarin besides.
const Phrase PHRASES[] = {
    {"ja", "こんにちは、きょうはいいてんきですね"},
    {"ja+f2", "ありがとうございます"},
    {"ja", "おはよう"},
    {"ja+m3", "はい"},
    {"ja+f3", "いってきます"},
    {"ja", "さあ、いこう"},
    {"ja+f2", "ちょっとまって"},
    {"ja+m3", "だいじょうぶ"},
    {"ja", "もういちど"},
    {"ja+f3", "すごい"},
    {"ja", "わかりました"},
    {"ja+f2", "またね"},
    {"en-us", "good morning"},
    {"en-us+f3", "thank you very much"},
    {"en-us", "wait a moment"},
    {"ko", "안녕하세요"},
    {"cmn", "谢谢你"},
};
constexpr size_t PHRASE_COUNT = sizeof PHRASES / sizeof PHRASES[0];

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The phrase spoken and converted, with its peak at level_db below full scale; the
// silence that espeak-ng puts around it cut off.
std::string spoken_phrase(const Phrase& phrase, double level_db, const std::string& work) {
    // The text goes through a file, so it needs no quoting for the shell.
    write_file(work + "/phrase.txt", phrase.text);
    run("espeak-ng -v " + std::string(phrase.voice) + " -f '" + work + "/phrase.txt' -w '" + work + "/phrase.wav'");
    // -D: no dither, so that the silence around the phrase stays exactly zero.
    run("sox -D '" + work + "/phrase.wav' -r 11025 -e signed -b 8 -c 1 -t raw '" + work + "/phrase.raw' gain -n " +
        std::to_string(level_db));
    const std::string samples = read_file(work + "/phrase.raw");
    // Silence is 0 in signed samples, so the outermost nonzero bytes bound the phrase. With no
    // such byte both searches give npos, which must be caught before substr.
    const size_t first = samples.find_first_not_of('\0');
    const size_t last = samples.find_last_not_of('\0');
    if (first == std::string::npos) throw std::runtime_error(std::string("silent phrase: ") + phrase.text);
    return samples.substr(first, last - first + 1);
}

int noise_sample(NoiseFloor noise, uint64_t position, std::mt19937& random) {
    // Drawn before the switch, so each sample uses up one draw whatever the noise. The result is
    // -1, 0 or 1.
    const int dither = static_cast<int>(random() % 3) - 1;
    const double seconds = static_cast<double>(position) / RATE;
    switch (noise) {
        case NoiseFloor::digital_silence:
            return 0;
        case NoiseFloor::dither:
            return dither;
        case NoiseFloor::hum_50_hz:
            // The sine rounds to -2..2, so the sum stays within -3..3. At position 55, about a
            // quarter of a cycle in, it is 2 plus the dither.
            return static_cast<int>(std::lround(2.0 * std::sin(2 * PI * 50 * seconds))) + dither;
        case NoiseFloor::hum_60_hz:
            return static_cast<int>(std::lround(1.5 * std::sin(2 * PI * 60 * seconds))) + dither;
    }
    return 0;
}

}  // namespace

bool can_make_speech() { return have_program("espeak-ng") && have_program("sox"); }

SpeechMedium speech_medium(const MediumRecipe& recipe, const std::string& work) {
    std::mt19937 random(recipe.seed);
    const auto between = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto samples = [](double seconds) { return static_cast<size_t>(std::lround(seconds * RATE)); };
    std::string clean(samples(between(0.3, 0.8)), '\0');
    SpeechMedium medium;
    for (int line = 0; line < recipe.line_count; ++line) {
        const double level = between(recipe.quietest_db, recipe.loudest_db);
        std::string spoken = spoken_phrase(PHRASES[random() % PHRASE_COUNT], level, work);
        // Every third line is two phrases with a short gap inside, which must not split it.
        if (line % 3 == 2) {
            spoken += std::string(samples(between(0.12, 0.2)), '\0');
            spoken += spoken_phrase(PHRASES[random() % PHRASE_COUNT], level, work);
        }
        const auto loud = [](char sample) { return std::abs(static_cast<signed char>(sample)) >= 2; };
        const auto core_start =
            static_cast<uint64_t>(std::find_if(spoken.begin(), spoken.end(), loud) - spoken.begin());
        // Searching backwards yields one past the last loud sample: for 1, 5, -3, 1 the core
        // starts at 1 and ends at 3.
        const auto core_end = static_cast<uint64_t>(spoken.rend() - std::find_if(spoken.rbegin(), spoken.rend(), loud));
        // Must come before the append, while clean.size() is still the line's start.
        medium.lines.push_back(
            {clean.size(), clean.size() + spoken.size(), clean.size() + core_start, clean.size() + core_end});
        clean += spoken;
        const double pause = between(0.5, 1.3);
        // A click in the middle of a long pause: shorter than a line, so not one.
        if (pause > 1.0) {
            std::string quiet(samples(pause), '\0');
            const size_t middle = quiet.size() / 2;
            quiet[middle] = static_cast<char>(100);
            quiet[middle + 1] = static_cast<char>(-90);
            quiet[middle + 2] = static_cast<char>(40);
            clean += quiet;
        } else {
            clean += std::string(samples(pause), '\0');
        }
    }
    medium.bytes.resize(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        // The index counts from the start of the medium, so a hum runs on unbroken through lines
        // and pauses. Clamping stops 127 + 1 from wrapping to -128.
        const int sample = static_cast<signed char>(clean[i]) + noise_sample(recipe.noise, i, random);
        medium.bytes[i] = static_cast<char>(std::clamp(sample, -128, 127));
    }
    return medium;
}
