// Writes a demo medium: the roster's eight source files of signed 8-bit mono samples at
// 11025 per second, each as long as the roster says. Each holds a series of voiced bursts,
// made like short spoken lines of one to three syllables, with pauses between, over a
// faint noise floor of 8-bit dither. In three of the files two lines are made as if recorded
// at twice the rate, as a few on a voice CD are: an octave low and twice as long, as they
// play at 11025. Nothing in it comes from a real CD.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "front_end/roster.h"
#include "platform/files.h"

namespace {

constexpr double SAMPLE_RATE = 11025.0;
constexpr double PI = 3.14159265358979323846;

// A small generator of its own, so that every build writes the same medium.
struct Random {
    uint64_t state;
    double uniform() {  // 0 to 1
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    double between(double low, double high) { return low + (high - low) * uniform(); }
};

// Adds one syllable: a voice of a few harmonics whose pitch glides, rising and falling in
// loudness, peaking near amplitude.
void add_syllable(std::vector<double>& samples, size_t start, size_t length, double amplitude, double pitch,
                  Random& random) {
    const double glide = random.between(-0.25, 0.25);
    double phase = 0;
    for (size_t i = 0; i < length && start + i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(length);
        const double envelope = std::sin(PI * std::pow(t, 0.7));
        phase += 2 * PI * pitch * (1 + glide * t) / SAMPLE_RATE;
        const double voice = 0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase + 0.5) + 0.1 * std::sin(3 * phase + 1);
        samples[start + i] += amplitude * envelope * voice;
    }
}

// The files with lines at twice the rate, and which of their lines (from 1).
bool at_twice_the_rate(int index, int line) { return index % 3 == 0 && (line == 3 || line == 7); }

std::vector<signed char> demo_source(int index, size_t length) {
    Random random{0x5EED0000ULL + static_cast<uint64_t>(index)};
    std::vector<double> samples(length, 0.0);
    const double pitch = 120 + 20 * index;
    size_t position = static_cast<size_t>(random.between(0.3, 0.8) * SAMPLE_RATE);
    for (int line = 1;; ++line) {
        // Recorded at twice the rate, a line lasts twice as long and sounds an octave low.
        const double slowed = at_twice_the_rate(index, line) ? 2 : 1;
        // A line of one to three syllables, some way below full scale.
        const int syllables = 1 + static_cast<int>(random.uniform() * 3);
        const double amplitude = 120 * std::pow(10.0, random.between(-18, 0) / 20);
        size_t line_length = 0;
        std::vector<std::pair<size_t, size_t>> parts;
        for (int s = 0; s < syllables; ++s) {
            const auto syllable = static_cast<size_t>(slowed * random.between(0.18, 0.45) * SAMPLE_RATE);
            parts.emplace_back(line_length, syllable);
            line_length += syllable + static_cast<size_t>(slowed * random.between(0.03, 0.15) * SAMPLE_RATE);
        }
        const auto pause = static_cast<size_t>(random.between(0.6, 1.2) * SAMPLE_RATE);
        if (position + line_length + pause > length) break;
        for (const auto& [offset, syllable] : parts) {
            add_syllable(samples, position + offset, syllable, amplitude, pitch * random.between(0.9, 1.2) / slowed,
                         random);
        }
        position += line_length + pause;
    }
    std::vector<signed char> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        const double dither = std::floor(random.uniform() * 3) - 1;  // -1, 0 or 1
        bytes[i] = static_cast<signed char>(std::clamp(std::lround(samples[i] + dither), -128L, 127L));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string directory = argc > 1 ? std::string(argv[1]) + "/" : "";
    for (int index = 0; index < ROSTER_SIZE; ++index) {
        const RosterEntry& row = roster_entry(index);
        const std::vector<signed char> samples = demo_source(index, static_cast<size_t>(row.data_length));
        const std::string path = directory + std::string(row.source_file_name);
        // The programs' one rule for a file written: whole or not at all.
        const bool written =
            write_whole_output(path, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
        if (!written) {
            std::fprintf(stderr, "make_demo_medium: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
