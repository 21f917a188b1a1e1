// The finder on the sources named on the command line, each read whole in turn as plomclips
// reads them: without the half-speed stage, with it on one thread, and with it on as many
// threads as there are processors to use. bench/clips.sh runs it on the CD's size.
// Usage: scan_benchmark [--benchmark_... options] SOURCE...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clips/detector.h"
#include "clips/source_scan.h"
#include "platform/files.h"

namespace {

void scan_sources(benchmark::State& state, const std::vector<std::string>& sources, HalfSpeedStage stage) {
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    size_t clips = 0;
    for (auto _ : state) {
        clips = 0;
        for (const std::string& path : sources) {
            uint64_t size = 0;
            bool not_regular = false;
            std::FILE* source = open_regular_file(path, size, not_regular);
            SourceScan scan;
            if (source == nullptr || !scan_source(source, size, settings, false, scan, stage)) {
                state.SkipWithError(("cannot read " + path).c_str());
                if (source != nullptr) std::fclose(source);
                return;
            }
            std::fclose(source);
            clips += scan.clips.size();
            benchmark::DoNotOptimize(scan.voices.data());
        }
    }
    state.counters["clips"] = static_cast<double>(clips);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<std::string> sources(argv + 1, argv + argc);
    if (sources.empty()) {
        std::fprintf(stderr, "usage: scan_benchmark [--benchmark_... options] SOURCE...\n");
        return 2;
    }
    benchmark::RegisterBenchmark("finder_without_mark", scan_sources, sources, HalfSpeedStage{false, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("finder_with_mark_one_thread", scan_sources, sources, HalfSpeedStage{true, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("finder_with_mark", scan_sources, sources, HalfSpeedStage{true, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
