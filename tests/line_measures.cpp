// Prints what plomclips finds and measures of each line of each source, every measure as the
// bits of its double, so that the Linux and the Windows builds can be compared bit for bit:
// a guess judged at bounds must not turn on the system or the processor it runs on, nor on
// the number of threads that measure the lines (--threads N; else one per processor).
// Usage: line_measures [--threads N] SOURCE...
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clips/detector.h"
#include "clips/source_scan.h"

namespace {

unsigned long long bits(double value) { return std::bit_cast<uint64_t>(value); }

// Prints the source's measures; false, having said why, where it cannot be read.
bool print_measures(const char* name, size_t threads) {
    std::FILE* source = std::fopen(name, "rb");
    long size = -1;
    if (source != nullptr && std::fseek(source, 0, SEEK_END) == 0) size = std::ftell(source);
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    SourceScan scan;
    const bool read = size >= 0 && std::fseek(source, 0, SEEK_SET) == 0 &&
                      scan_source(source, static_cast<uint64_t>(size), settings, false, scan, {true, threads});
    if (source != nullptr) std::fclose(source);
    if (!read) {
        std::fprintf(stderr, "line_measures: cannot read %s\n", name);
        return false;
    }
    std::printf("%s noise %016llx\n", name, bits(scan.noise.variance));
    for (size_t i = 0; i < scan.clips.size(); ++i) {
        const LineVoice& voice = scan.voices[i];
        std::printf(
            "%" PRIu64 " %" PRIu64 " pitch %016llx voiced %08" PRIx32 " middle %016llx shift %016llx rate %016llx %s\n",
            scan.clips[i].start, scan.clips[i].length, bits(voice.pitch), voice.voiced, bits(voice.spectral_centroid),
            bits(voice.envelope_shift), bits(voice.syllable_rate), scan.half_speed[i] ? "x2" : "-");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    size_t threads = 0;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        threads = static_cast<size_t>(std::strtoul(argv[2], nullptr, 10));
        first = 3;
    }
    if (first >= argc || (first == 3 && threads == 0)) {
        std::fprintf(stderr, "usage: line_measures [--threads N] SOURCE...\n");
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        if (!print_measures(argv[i], threads)) return 1;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "line_measures: cannot write the measures\n");
        return 1;
    }
    return 0;
}
