// Prints what plomclips finds and measures of each line of a source, every measure as the
// bits of its double, so that the Linux and the Windows builds can be compared bit for bit:
// a guess judged at bounds must not turn on the system or the processor it runs on.
// Usage: line_measures SOURCE
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "clips/detector.h"
#include "clips/source_scan.h"

namespace {

unsigned long long bits(double value) { return std::bit_cast<uint64_t>(value); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_measures SOURCE\n");
        return 2;
    }
    std::FILE* source = std::fopen(argv[1], "rb");
    if (source == nullptr || std::fseek(source, 0, SEEK_END) != 0) return 1;
    const long size = std::ftell(source);
    if (size < 0 || std::fseek(source, 0, SEEK_SET) != 0) return 1;
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    SourceScan scan;
    if (!scan_source(source, static_cast<uint64_t>(size), settings, false, scan)) return 1;
    std::fclose(source);
    std::printf("noise %016llx\n", bits(scan.noise.energy));
    for (size_t i = 0; i < scan.clips.size(); ++i) {
        const LineVoice& voice = scan.voices[i];
        std::printf(
            "%" PRIu64 " %" PRIu64 " pitch %016llx voiced %08" PRIx32 " middle %016llx shift %016llx rate %016llx %s\n",
            scan.clips[i].start, scan.clips[i].length, bits(voice.pitch), voice.voiced, bits(voice.spectrum_middle),
            bits(voice.envelope_shift), bits(voice.syllable_rate), scan.half_speed[i] ? "x2" : "-");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
