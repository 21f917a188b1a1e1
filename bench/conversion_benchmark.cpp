// Throughput of the per-sample loops: converting source bytes into the sample buffer,
// taking the low bytes back out for writing, and the clip finder's scan of window summaries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "clips/detector.h"
#include "conversion/conversion.h"

namespace {

void convert(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(count);
    for (size_t i = 0; i < count; ++i) source[i] = static_cast<unsigned char>(i * 7);
    std::vector<int32_t> samples(count);
    for (auto _ : state) {
        convert_source_bytes(source.data(), samples.data(), count);
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

void take_low(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<int32_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int32_t>(i & 0xFF);
    std::vector<unsigned char> bytes(count);
    for (auto _ : state) {
        take_low_bytes(samples.data(), bytes.data(), count);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

void window_summary(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(count);
    for (size_t i = 0; i < count; ++i) source[i] = static_cast<unsigned char>(i * 7);
    const auto rate = static_cast<uint32_t>(state.range(1));
    const DetectorSettings settings =
        detector_settings(rate, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    for (auto _ : state) {
        WindowSummary summary = start_window_summary(settings.window_size, count);
        add_samples(summary, source.data(), count);
        benchmark::DoNotOptimize(summary.energies.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

// One block as the tools read it, and a cut far larger than the caches.
BENCHMARK(convert)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(take_low)->Arg(1 << 20)->Arg(64 << 20);
// At the usual rate, whose windows the scan knows the size of, and at another.
BENCHMARK(window_summary)->Args({1 << 20, 11025})->Args({1 << 20, 22050});

}  // namespace

BENCHMARK_MAIN();
