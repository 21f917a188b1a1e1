// Writes a demo medium: the roster's eight source files, each a synthetic chirp of
// signed 8-bit mono samples at 11025 per second, as long as the roster says.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "front_end/roster.h"

int main(int argc, char** argv) {
    const std::string directory = argc > 1 ? std::string(argv[1]) + "/" : "";
    constexpr double SAMPLE_RATE = 11025.0;
    constexpr double PI = 3.14159265358979323846;
    for (int index = 0; index < ROSTER_SIZE; ++index) {
        const RosterEntry& row = roster_entry(index);
        // Each row sweeps upward from its own pitch, so that the clips sound apart.
        const double start_hz = 220.0 * std::pow(2.0, index / 4.0);
        const double sweep_hz_per_second = 40.0;
        std::vector<signed char> samples(static_cast<size_t>(row.data_length));
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / SAMPLE_RATE;
            const double phase = 2.0 * PI * (start_hz * t + sweep_hz_per_second * t * t / 2.0);
            samples[i] = static_cast<signed char>(std::lround(100.0 * std::sin(phase)));
        }
        const std::string path = directory + std::string(row.source_file_name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(samples.data(), 1, samples.size(), file) == samples.size();
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "make_demo_medium: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
