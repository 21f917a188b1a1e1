// The streaming pass: takes the source's bytes in blocks of any length, gives the window
// summary, three bytes per window (its smallest and largest sample as offset binary, and its
// energy code). A window that a block ends inside is completed from the next block. Over a low
// room tone a second pass over the source counts the windows' change codes, and each is read
// again from the source when it is asked for.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "clips/detector.h"
#include "clips/detector/window_predicates.h"
#include "platform/processor.h"

namespace {

// What the scan finds in a window.
struct WindowScan {
    uint8_t low = 255;
    uint8_t high = 0;
    uint32_t deviation = 0;
};

// The scan of count samples, value(i) giving each as offset binary: the unsigned byte minimum
// and maximum, then the sum of the distances from the middle of that range. Plain loops,
// which every x86-64 vector unit runs sixteen bytes at a time (the sum as a sum of absolute
// differences).
template <typename Value>
WindowScan range_of(size_t count, const Value& value) {
    WindowScan scan;
    for (size_t i = 0; i < count; ++i) {
        scan.low = std::min(scan.low, value(i));
        scan.high = std::max(scan.high, value(i));
    }
    return scan;
}

template <typename Value>
uint32_t deviation_of(size_t count, const Value& value, uint8_t middle) {
    int deviation = 0;
    for (size_t i = 0; i < count; ++i) deviation += std::abs(value(i) - middle);
    return static_cast<uint32_t>(deviation);
}

// The middle of the window's range, rounded up.
uint8_t middle_of(const WindowScan& scan) { return static_cast<uint8_t>((scan.low + scan.high + 1) / 2); }

// The window of the usual rate, 11025 samples a second, as a constant: the compiler unrolls
// the loops over it whole.
constexpr size_t USUAL_WINDOW = 112;

// The change of a usual window, as a sum of absolute differences of its bytes and the bytes
// one on, as offset binary: taken from the bytes themselves, since from a copy of them the
// loads one byte on wait for the stores of the copy. The 111 steps in whole vectors of 16:
// steps 0 to 95, then 95 to 110, less step 95, which both hold.
[[gnu::noinline]] uint32_t usual_window_change(const unsigned char* bytes) {
    const auto step = [&](size_t i) {
        return static_cast<uint32_t>(std::abs(offset_binary(bytes[i + 1]) - offset_binary(bytes[i])));
    };
    uint32_t change = 0;
    for (size_t i = 0; i < 96; ++i) change += step(i);
    for (size_t i = 95; i < USUAL_WINDOW - 1; ++i) change += step(i);
    return change - step(95);
}

#if defined(__x86_64__)
// The scan of a usual window in SSE2, which every x86-64 processor has: its seven vectors of
// 16 bytes as offset binary held in registers for both steps, the smallest and the largest
// byte folded together (the largest as the smallest of the complements), and the deviation
// as sums of absolute differences. The same numbers as the plain loops give. Always inlined:
// in the pass's loop, no window's vectors are kept in memory.
[[gnu::always_inline]] inline WindowScan scan_usual_window(const unsigned char* bytes) {
    constexpr size_t VECTORS = USUAL_WINDOW / 16;
    const __m128i top_bit = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i values[VECTORS];
    for (size_t i = 0; i < VECTORS; ++i) {
        values[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i)), top_bit);
    }
    __m128i low = values[0];
    __m128i high = values[0];
    for (size_t i = 1; i < VECTORS; ++i) {
        low = _mm_min_epu8(low, values[i]);
        high = _mm_max_epu8(high, values[i]);
    }
    low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
    // The lows in the first half, the complemented highs in the second, each folded to a byte.
    __m128i both = _mm_unpacklo_epi64(low, _mm_xor_si128(high, _mm_set1_epi8(-1)));
    both = _mm_min_epu8(both, _mm_srli_epi64(both, 32));
    both = _mm_min_epu8(both, _mm_srli_epi64(both, 16));
    both = _mm_min_epu8(both, _mm_srli_epi64(both, 8));
    WindowScan scan;
    scan.low = static_cast<uint8_t>(_mm_cvtsi128_si32(both));
    scan.high = static_cast<uint8_t>(~_mm_extract_epi16(both, 4));
    const __m128i middle = _mm_set1_epi8(static_cast<char>(middle_of(scan)));
    __m128i sums = _mm_sad_epu8(values[0], middle);
    for (size_t i = 1; i < VECTORS; ++i) sums = _mm_add_epi64(sums, _mm_sad_epu8(values[i], middle));
    // Each half's sum is at most 7 * 8 * 128, and fits its low 16 bits.
    scan.deviation = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    return scan;
}
#else
// Elsewhere the plain loops, which give the same numbers.
inline WindowScan scan_usual_window(const unsigned char* bytes) {
    const auto value = [&](size_t i) { return offset_binary(bytes[i]); };
    WindowScan scan = range_of(USUAL_WINDOW, value);
    scan.deviation = deviation_of(USUAL_WINDOW, value, middle_of(scan));
    return scan;
}
#endif

WindowScan scan_window(const unsigned char* bytes, size_t count) {
    if (count == USUAL_WINDOW) return scan_usual_window(bytes);
    const auto value = [&](size_t i) { return offset_binary(bytes[i]); };
    WindowScan scan = range_of(count, value);
    scan.deviation = deviation_of(count, value, middle_of(scan));
    return scan;
}

// The energy code of a window of count samples, given 1 / count, which is worked out once
// for a block of whole windows rather than once per window (and the change code alike, given
// 1 / (count - 1)).
constexpr uint8_t code_of_deviation(uint32_t deviation, double inverse_count) {
    if (deviation == 0) return 0;
    return code_of_mean(static_cast<double>(deviation) * inverse_count);
}

// The energy code of a usual window by its deviation (at most 128 a sample), worked out when
// the program is built: since looked up the codes take a tenth less of the pass than coded
// window by window (conversion_benchmark), and a whole run on bench/clips.sh's source some 4%
// less.
constexpr size_t USUAL_DEVIATIONS = USUAL_WINDOW * 128 + 1;
constexpr std::array<uint8_t, USUAL_DEVIATIONS> USUAL_ENERGY_CODES = [] {
    std::array<uint8_t, USUAL_DEVIATIONS> codes{};
    for (size_t i = 0; i < USUAL_DEVIATIONS; ++i)
        codes[i] = code_of_deviation(static_cast<uint32_t>(i), 1.0 / USUAL_WINDOW);
    return codes;
}();

// The facts of whole usual windows, one after another, by the scan for any x86-64 processor.
void add_usual_windows(const unsigned char* bytes, size_t windows, uint8_t* lows, uint8_t* highs, uint8_t* energies) {
    for (size_t window = 0; window < windows; ++window) {
        const WindowScan scan = scan_usual_window(bytes + window * USUAL_WINDOW);
        lows[window] = scan.low;
        highs[window] = scan.high;
        energies[window] = USUAL_ENERGY_CODES[scan.deviation];
    }
}

#if defined(__x86_64__)
// The same two windows at a time for processors with AVX2: the first window's vectors in the
// low halves of seven 32-byte vectors, the second's in the high halves, each half scanned as
// scan_usual_window scans its window. The middle of each window's range is the rounded-up
// average of its smallest and largest byte (vpavgb), spread over its half (vpshufb).
[[gnu::target("avx2")]] void wide_add_usual_windows(const unsigned char* bytes, size_t windows, uint8_t* lows,
                                                    uint8_t* highs, uint8_t* energies) {
    constexpr size_t VECTORS = USUAL_WINDOW / 16;
    const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t window = 0;
    for (; window + 2 <= windows; window += 2) {
        const unsigned char* first = bytes + window * USUAL_WINDOW;
        __m256i values[VECTORS];
        for (size_t i = 0; i < VECTORS; ++i) {
            const __m128i low_half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * i));
            const __m128i high_half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + USUAL_WINDOW + 16 * i));
            values[i] =
                _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(low_half), high_half, 1), top_bit);
        }
        __m256i low = values[0];
        __m256i high = values[0];
        for (size_t i = 1; i < VECTORS; ++i) {
            low = _mm256_min_epu8(low, values[i]);
            high = _mm256_max_epu8(high, values[i]);
        }
        low = _mm256_min_epu8(low, _mm256_srli_si256(low, 8));
        high = _mm256_max_epu8(high, _mm256_srli_si256(high, 8));
        __m256i both = _mm256_unpacklo_epi64(low, _mm256_xor_si256(high, _mm256_set1_epi8(-1)));
        both = _mm256_min_epu8(both, _mm256_srli_epi64(both, 32));
        both = _mm256_min_epu8(both, _mm256_srli_epi64(both, 16));
        both = _mm256_min_epu8(both, _mm256_srli_epi64(both, 8));
        // Byte 0 of each half: the smallest byte; byte 8: the complement of the largest.
        const __m256i largest = _mm256_xor_si256(_mm256_srli_si256(both, 8), _mm256_set1_epi8(-1));
        const __m256i middle = _mm256_shuffle_epi8(_mm256_avg_epu8(both, largest), _mm256_setzero_si256());
        __m256i sums = _mm256_sad_epu8(values[0], middle);
        for (size_t i = 1; i < VECTORS; ++i) sums = _mm256_add_epi64(sums, _mm256_sad_epu8(values[i], middle));
        sums = _mm256_add_epi64(sums, _mm256_srli_si256(sums, 8));
        const __m128i facts[2] = {_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1)};
        const __m128i deviations[2] = {_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)};
        for (size_t half = 0; half < 2; ++half) {
            lows[window + half] = static_cast<uint8_t>(_mm_cvtsi128_si32(facts[half]));
            highs[window + half] = static_cast<uint8_t>(~_mm_extract_epi16(facts[half], 4));
            energies[window + half] = USUAL_ENERGY_CODES[static_cast<uint32_t>(_mm_cvtsi128_si32(deviations[half]))];
        }
    }
    add_usual_windows(bytes + window * USUAL_WINDOW, windows - window, lows + window, highs + window,
                      energies + window);
}
#else
// Elsewhere no processor has AVX2 (platform/processor.h): one window at a time.
void wide_add_usual_windows(const unsigned char* bytes, size_t windows, uint8_t* lows, uint8_t* highs,
                            uint8_t* energies) {
    add_usual_windows(bytes, windows, lows, highs, energies);
}
#endif

// What the summary keeps of a window.
struct WindowFacts {
    uint8_t low = 0;
    uint8_t high = 0;
    uint8_t energy = 0;
};

WindowFacts facts_of_window(const unsigned char* bytes, size_t count, double inverse_count) {
    const WindowScan scan = scan_window(bytes, count);
    return {
        scan.low, scan.high,
        count == USUAL_WINDOW ? USUAL_ENERGY_CODES[scan.deviation] : code_of_deviation(scan.deviation, inverse_count)};
}

// The change code of a usual window by its change, at most 255 a step over its 111 steps,
// worked out when the program is built: looked up, the second pass takes a third less.
constexpr size_t USUAL_CHANGES = (USUAL_WINDOW - 1) * 255 + 1;
constexpr std::array<uint8_t, USUAL_CHANGES> USUAL_CHANGE_CODES = [] {
    std::array<uint8_t, USUAL_CHANGES> codes{};
    for (size_t i = 0; i < USUAL_CHANGES; ++i)
        codes[i] = code_of_deviation(static_cast<uint32_t>(i), 1.0 / (USUAL_WINDOW - 1));
    return codes;
}();

// The change code of a window: the mean over its count - 1 steps from sample to sample.
uint8_t change_code_of_window(const unsigned char* bytes, size_t count) {
    if (count == USUAL_WINDOW) return USUAL_CHANGE_CODES[usual_window_change(bytes)];
    uint32_t change = 0;
    for (size_t i = 0; i + 1 < count; ++i)
        change += static_cast<uint32_t>(std::abs(offset_binary(bytes[i + 1]) - offset_binary(bytes[i])));
    return count > 1 ? code_of_deviation(change, 1.0 / static_cast<double>(count - 1)) : 0;
}

// The change codes of a run of whole windows, into codes.
void write_change_codes(const unsigned char* bytes, size_t windows, size_t window_size, uint8_t* codes) {
    for (size_t window = 0; window < windows; ++window)
        codes[window] = change_code_of_window(bytes + window * window_size, window_size);
}

// Counts the change codes of whole windows: the second pass's, kept out of the first's loop.
[[gnu::noinline]] void count_change_codes(WindowSummary& summary, const unsigned char* bytes, size_t windows) {
    const size_t size = summary.window_size;
    for (size_t window = 0; window < windows; ++window)
        ++summary.change_counts[change_code_of_window(bytes + window * size, size)];
}

void add_window(WindowSummary& summary, const unsigned char* bytes, size_t count) {
    if (summary.change_pass) {
        ++summary.change_counts[change_code_of_window(bytes, count)];
        return;
    }
    const WindowFacts facts = facts_of_window(bytes, count, 1.0 / static_cast<double>(count));
    summary.lows.push_back(facts.low);
    summary.highs.push_back(facts.high);
    summary.energies.push_back(facts.energy);
}

// Adds whole windows, one after another.
void add_whole_windows(WindowSummary& summary, const unsigned char* bytes, size_t windows) {
    if (summary.change_pass) {
        count_change_codes(summary, bytes, windows);
        return;
    }
    const size_t first = summary.energies.size();
    summary.lows.resize(first + windows);
    summary.highs.resize(first + windows);
    summary.energies.resize(first + windows);
    add_windows_at(summary, first, bytes, windows);
}

}  // namespace

WindowSummary start_window_summary(size_t window_size, uint64_t sample_count) {
    WindowSummary summary;
    summary.window_size = window_size;
    // Three bytes a window, asked for once: no growing by doubling.
    const auto windows = static_cast<size_t>(sample_count / window_size + 1);
    summary.lows.reserve(windows);
    summary.highs.reserve(windows);
    summary.energies.reserve(windows);
    summary.open_window.reserve(window_size);
    return summary;
}

std::vector<uint8_t> change_codes(const unsigned char* bytes, size_t windows, size_t window_size) {
    std::vector<uint8_t> codes(windows);
    write_change_codes(bytes, windows, window_size, codes.data());
    return codes;
}

void start_change_pass(WindowSummary& summary, const ChangeSource& source, bool changing_tone) {
    summary.change_pass = true;
    summary.changing_tone = changing_tone;
    summary.change_source = source;
}

// The windows whose samples are read from the source at a time (56 KiB at 11025 Hz): the
// noise's levels and the change verdicts ask for their changes in order.
constexpr size_t CHANGE_STRETCH_WINDOWS = 512;

// A stretch read for a window reaches this many windows back past it (forward past it, where
// the window asked for lies before the stretch read last): a window is judged with its
// neighbours, and a predicate asked with other levels than the verdicts' may step back.
constexpr size_t CHANGE_STRETCH_MARGIN = 8;

uint8_t read_change(const WindowSummary& summary, size_t window) {
    ChangeStretch& stretch = summary.change_stretch;
    const size_t size = summary.window_size;
    if (window - stretch.first_window >= stretch.codes.size()) {
        const bool backwards = !stretch.codes.empty() && window < stretch.first_window;
        const size_t reach = backwards ? CHANGE_STRETCH_WINDOWS - 1 - CHANGE_STRETCH_MARGIN : CHANGE_STRETCH_MARGIN;
        const size_t all = summary.energies.size();
        stretch.first_window = std::min(window - std::min(window, reach), all - std::min(all, CHANGE_STRETCH_WINDOWS));
        const uint64_t begin = uint64_t{stretch.first_window} * size;
        const uint64_t end = std::min(begin + uint64_t{CHANGE_STRETCH_WINDOWS} * size, summary.sample_count);
        stretch.bytes.resize(static_cast<size_t>(end - begin));
        stretch.codes.assign(std::min(CHANGE_STRETCH_WINDOWS, all - stretch.first_window), CHANGE_NOT_READ);
        if (stretch.read_failed || !summary.change_source.read(summary.change_source.context, begin,
                                                               stretch.bytes.data(), stretch.bytes.size())) {
            stretch.read_failed = true;
            std::fill(stretch.codes.begin(), stretch.codes.end(), 0);
            return 0;
        }
    }
    // Each window's change is worked out when it is first asked for: the edges ask for few.
    // The last window of the source may be shorter than the rest.
    const size_t at = window - stretch.first_window;
    const size_t offset = at * size;
    stretch.codes[at] =
        change_code_of_window(stretch.bytes.data() + offset, std::min(size, stretch.bytes.size() - offset));
    return stretch.codes[at];
}

void add_samples(WindowSummary& summary, const unsigned char* bytes, size_t count) {
    if (!summary.change_pass) summary.sample_count += count;
    const size_t size = summary.window_size;
    size_t position = 0;
    // A window that the last block ended inside is completed first, in its own buffer.
    if (!summary.open_window.empty()) {
        const size_t part = std::min(count, size - summary.open_window.size());
        summary.open_window.insert(summary.open_window.end(), bytes, bytes + part);
        position = part;
        if (summary.open_window.size() < size) return;
        add_window(summary, summary.open_window.data(), size);
        summary.open_window.clear();
    }
    const size_t whole = (count - position) / size;
    add_whole_windows(summary, bytes + position, whole);
    position += whole * size;
    summary.open_window.insert(summary.open_window.end(), bytes + position, bytes + count);
}

void open_whole_windows(WindowSummary& summary, size_t windows) {
    summary.lows.resize(summary.lows.size() + windows);
    summary.highs.resize(summary.highs.size() + windows);
    summary.energies.resize(summary.energies.size() + windows);
    summary.sample_count += uint64_t{windows} * summary.window_size;
}

namespace {

// Written through plain pointers: to the compiler, a byte stored through a vector might
// change the vector's own bookkeeping. Usual windows two at a time where the processor has
// AVX2 (wide), else one at a time.
void add_windows_by(WindowSummary& summary, size_t first, const unsigned char* bytes, size_t windows, bool wide) {
    const size_t size = summary.window_size;
    uint8_t* lows = summary.lows.data() + first;
    uint8_t* highs = summary.highs.data() + first;
    uint8_t* energies = summary.energies.data() + first;
    if (size == USUAL_WINDOW) {
        (wide ? wide_add_usual_windows : add_usual_windows)(bytes, windows, lows, highs, energies);
        return;
    }
    const double inverse_size = 1.0 / static_cast<double>(size);
    for (size_t window = 0; window < windows; ++window) {
        const WindowFacts facts = facts_of_window(bytes + window * size, size, inverse_size);
        lows[window] = facts.low;
        highs[window] = facts.high;
        energies[window] = facts.energy;
    }
}

}  // namespace

void add_windows_at(WindowSummary& summary, size_t first, const unsigned char* bytes, size_t windows) {
    add_windows_by(summary, first, bytes, windows, processor_has_avx2());
}

void baseline_add_windows_at(WindowSummary& summary, size_t first, const unsigned char* bytes, size_t windows) {
    add_windows_by(summary, first, bytes, windows, false);
}

void finish_window(WindowSummary& summary) {
    if (summary.open_window.empty()) return;
    add_window(summary, summary.open_window.data(), summary.open_window.size());
    summary.open_window.clear();
}
