// The pitch: takes a line's frames and the noise, gives each frame's pitch period (0 where it
// is unvoiced) and the line's pitch, the median of its voiced frames'.

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// The pitch is sought on the frame taken down to half its rate (pairs of samples added),
// which keeps the voice's periods and halves the work: lags of SHORTEST_LAG to LONGEST_LAG
// such samples (689 Hz down to 43 Hz at STAGE_SAMPLE_RATE), over a stretch of CORRELATED
// (23 ms).
constexpr size_t HALF_FRAME = VOICE_FRAME / 2;
constexpr size_t SHORTEST_LAG = 8;
constexpr size_t LONGEST_LAG = 128;
constexpr size_t CORRELATED = HALF_FRAME - LONGEST_LAG;

// A frame is voiced where some lag correlates this well; the pitch is then the shortest lag
// that correlates nearly as well as the best (a period of two or three cycles correlates as
// well as one).
constexpr double VOICED_CORRELATION = 0.7;
constexpr double NEARLY_AS_WELL = 0.9;
// A frame is dither, hum or a breath, and so unvoiced, where the mean magnitude of its samples
// about their mean is below QUIETEST_VOICE steps, or its variance is below VOICE_OVER_NOISE
// times the noise's: hum has a pitch of its own. A source recorded quietly has its voiced
// frames as far below its peak as a loud one: in a quiet source the first bound is
// QUIETEST_VOICE_SHARE of the source's peak where that is less (at 32 steps and above it is
// 2), never below LEAST_QUIETEST_VOICE. (The second bound stays: taken down with the source's
// peak as well, it marked lines of other speakers among a source's own at -18 dB, and a few
// low lines at -24 dB of a source whose other lines the finder had lost.) Noise spread evenly
// over the frequencies, as dither is, has no pitch to lend a frame, only a lower correlation:
// in a quiet source, for that share of the noise's variance the second bound is
// VOICE_OVER_EVEN_NOISE, so that a quiet line over dither is read nearer as one over digital
// silence (at 8, lines of other speakers were marked at -18 dB in sources whose other lines
// the finder had lost). A loud source's voice stands far clear of dither, and is judged as before.
constexpr double QUIETEST_VOICE = 2.0;
constexpr double QUIETEST_VOICE_SHARE = 1.0 / 16;
constexpr double LEAST_QUIETEST_VOICE = 1.0;
constexpr double VOICE_OVER_NOISE = 16;
constexpr double VOICE_OVER_EVEN_NOISE = 10;
// A quiet source's lines are not all as loud: a line peaking at a few steps over dither has
// few frames 10 times the dither's variance, and its other lines keep their pitch where its
// quiet ones lose theirs. So the bound for the noise spread evenly follows the line's own
// level too: at most LINE_VOICE_SHARE of the square of the line's peak, never below
// LEAST_VOICE_OVER_EVEN_NOISE times that share of the noise (a voice twice the noise's
// variance). Over ±1 dither, a line peaking at 15 steps or more is judged as before. (At 3
// times the noise for every line, not by the line's peak, lines of espeak-ng's man among its
// women were marked over dither at -18 dB, whose louder lines kept their pitch while his
// quieter ones lost theirs; the correlation's bound lowered by the noise's share of a frame's
// variance as well marked more of them. By the line's peak it still happens on occasion, in a
// file whose deeper voice's lines are mostly too faint to voice: doc/half-speed.md.)
constexpr double LINE_VOICE_SHARE = 0.03;
constexpr double LEAST_VOICE_OVER_EVEN_NOISE = 3;
// A line with fewer voiced frames has no pitch: one frame may be a click's or a creak's.
constexpr size_t FEWEST_PITCHED_FRAMES = 2;

#if defined(__x86_64__)
// The sum of the low halves of a vector's two 64-bit parts.
[[gnu::always_inline]] inline int32_t added_parts(__m128i sums) {
    return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums)));
}

// The sum of a vector's four 32-bit parts.
[[gnu::always_inline]] inline int32_t added_across(__m128i sums) {
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4e));
    return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xb1)));
}

// A vector of AVX2's halves added.
[[gnu::target("avx2")]] inline __m128i halves(__m256i sums) {
    return _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
}

#endif

// What the voicing test takes from a frame's samples: their sum, the sum of their squares, and
// FRAME_SAMPLES times the sum of their magnitudes about the mean (FRAME_SAMPLES squared times
// the mean absolute deviation). All are whole numbers.
struct GateSums {
    int32_t sum = 0;
    int32_t square = 0;
    int32_t deviations = 0;
    // The sum of the squared deviations from the mean: VOICE_FRAME times the variance.
    double squared_deviations() const { return square - static_cast<double>(sum) * sum / FRAME_SAMPLES; }
};

// The deviations from the sum: with the sum FRAME_SAMPLES q + r (0 <= r < FRAME_SAMPLES),
// |FRAME_SAMPLES x - sum| is FRAME_SAMPLES (x - q) - r for a sample x above q and
// FRAME_SAMPLES (q - x) + r for the others, so that their sum is FRAME_SAMPLES times the
// samples' distances from q, and r times the count at or below q less the count above. The
// vector unit takes those many bytes at a time: their distances (psadbw) and comparisons.
[[gnu::always_inline]] inline int32_t deviations_from(int32_t sum, int32_t distances, int32_t above) {
    const int32_t r = sum & (FRAME_SAMPLES - 1);
    return FRAME_SAMPLES * distances + r * (FRAME_SAMPLES - 2 * above);
}

// A sample's byte with its top bit turned: offset binary, whose order is the samples'. And
// FRAME_SAMPLES as a power of two, so that the sum's q is a shift (which rounds down).
constexpr char TOP_BIT = static_cast<char>(0x80);
constexpr int FRAME_BITS = std::countr_zero(VOICE_FRAME);
static_assert(VOICE_FRAME == size_t{1} << FRAME_BITS);

template <bool wide>
[[gnu::always_inline]] inline GateSums gate_sums(const unsigned char* frame);

#if defined(__x86_64__)
template <>
[[gnu::always_inline]] inline GateSums gate_sums<false>(const unsigned char* frame) {
    GateSums sums;
    const __m128i top = _mm_set1_epi8(TOP_BIT);
    const __m128i zero = _mm_setzero_si128();
    __m128i offsets = zero;
    __m128i squares = zero;
    for (size_t i = 0; i < VOICE_FRAME; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
        offsets = _mm_add_epi64(offsets, _mm_sad_epu8(_mm_xor_si128(bytes, top), zero));
        const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
        squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
    }
    sums.sum = added_parts(offsets) - FRAME_SAMPLES * 128;
    sums.square = added_across(squares);
    const auto q = static_cast<char>(sums.sum >> FRAME_BITS);
    const __m128i middle = _mm_set1_epi8(q);
    const __m128i offset_middle = _mm_set1_epi8(static_cast<char>(q ^ TOP_BIT));
    __m128i distances = zero;
    __m128i above = zero;
    for (size_t i = 0; i < VOICE_FRAME; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
        distances = _mm_add_epi64(distances, _mm_sad_epu8(_mm_xor_si128(bytes, top), offset_middle));
        above = _mm_sub_epi8(above, _mm_cmpgt_epi8(bytes, middle));  // a count of at most 32 a byte
    }
    sums.deviations = deviations_from(sums.sum, added_parts(distances), added_parts(_mm_sad_epu8(above, zero)));
    return sums;
}

// The same on AVX2's vectors, thirty-two bytes at a time.
[[gnu::target("avx2")]] inline GateSums wide_gate_sums(const unsigned char* frame) {
    GateSums sums;
    const __m256i top = _mm256_set1_epi8(TOP_BIT);
    const __m256i zero = _mm256_setzero_si256();
    __m256i offsets = zero;
    __m256i squares = zero;
    for (size_t i = 0; i < VOICE_FRAME; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i));
        offsets = _mm256_add_epi64(offsets, _mm256_sad_epu8(_mm256_xor_si256(bytes, top), zero));
        const __m256i low = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i)));
        const __m256i high = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i + 16)));
        squares = _mm256_add_epi32(squares, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
    }
    sums.sum = added_parts(halves(offsets)) - FRAME_SAMPLES * 128;
    sums.square = added_across(halves(squares));
    const auto q = static_cast<char>(sums.sum >> FRAME_BITS);
    const __m256i middle = _mm256_set1_epi8(q);
    const __m256i offset_middle = _mm256_set1_epi8(static_cast<char>(q ^ TOP_BIT));
    __m256i distances = zero;
    __m256i above = zero;
    for (size_t i = 0; i < VOICE_FRAME; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i));
        distances = _mm256_add_epi64(distances, _mm256_sad_epu8(_mm256_xor_si256(bytes, top), offset_middle));
        above = _mm256_sub_epi8(above, _mm256_cmpgt_epi8(bytes, middle));
    }
    sums.deviations = deviations_from(sums.sum, added_parts(halves(distances)),
                                      added_parts(halves(_mm256_sad_epu8(above, zero))));
    return sums;
}

template <>
[[gnu::always_inline]] inline GateSums gate_sums<true>(const unsigned char* frame) {
    return wide_gate_sums(frame);
}
#else
template <>
[[gnu::always_inline]] inline GateSums gate_sums<false>(const unsigned char* frame) {
    GateSums sums;
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        const int32_t sample = static_cast<signed char>(frame[i]);
        sums.sum += sample;
        sums.square += sample * sample;
    }
    const int32_t q = sums.sum >> FRAME_BITS;
    int32_t distances = 0;
    int32_t above = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        const int32_t sample = static_cast<signed char>(frame[i]);
        distances += std::abs(sample - q);
        above += sample > q;
    }
    sums.deviations = deviations_from(sums.sum, distances, above);
    return sums;
}
#endif

// The frame at half its rate: its pairs of samples added, less twice their mean.
template <bool wide>
[[gnu::always_inline]] inline void lower_rates(const unsigned char* frame, int16_t twice_mean, int16_t* half);

// The pairs of count samples added: sums of pairs of 16-bit products with ones (pmaddwd), packed
// back into 16 bits (the sums of four samples of 8 bits fit).
template <size_t count>
[[gnu::always_inline]] inline void paired(const int16_t* samples, int16_t* pairs) {
#if defined(__x86_64__)
    const __m128i ones = _mm_set1_epi16(1);
    for (size_t i = 0; i < count; i += 16) {
        const __m128i first = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), ones);
        const __m128i second = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 8)), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i / 2), _mm_packs_epi32(first, second));
    }
#else
    for (size_t i = 0; i < count / 2; ++i) pairs[i] = static_cast<int16_t>(samples[2 * i] + samples[2 * i + 1]);
#endif
}

template <>
[[gnu::always_inline]] inline void lower_rates<false>(const unsigned char* frame, int16_t twice_mean, int16_t* half) {
#if defined(__x86_64__)
    const __m128i means = _mm_set1_epi16(twice_mean);
    for (size_t i = 0; i < VOICE_FRAME; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
        int16_t samples[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples), _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8), _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8));
        paired<16>(samples, half + i / 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(half + i / 2),
                         _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(half + i / 2)), means));
    }
#else
    for (size_t i = 0; i < HALF_FRAME; ++i) {
        half[i] = static_cast<int16_t>(static_cast<signed char>(frame[2 * i]) +
                                       static_cast<signed char>(frame[2 * i + 1]) - twice_mean);
    }
#endif
}

#if defined(__x86_64__)
// With AVX2, thirty-two bytes' pairs at a time: products of pairs of bytes with ones (pmaddubsw).
[[gnu::target("avx2")]] inline void wide_lower_rates(const unsigned char* frame, int16_t twice_mean, int16_t* half) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i means = _mm256_set1_epi16(twice_mean);
    for (size_t i = 0; i < VOICE_FRAME; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(half + i / 2),
                            _mm256_sub_epi16(_mm256_maddubs_epi16(ones, bytes), means));
    }
}

template <>
[[gnu::always_inline]] inline void lower_rates<true>(const unsigned char* frame, int16_t twice_mean, int16_t* half) {
    wide_lower_rates(frame, twice_mean, half);
}
#endif

// The lags whose stretch's sum of squares is a running sum, from the shortest: the range's,
// rounded up to whole vectors.
constexpr size_t RUNNING_LAGS = (LONGEST_LAG - SHORTEST_LAG + 1 + 7) / 8 * 8;

// The running sums of RUNNING_LAGS changes after start: sums[k] is start and changes[0] to
// changes[k] added. Whole numbers, so that the vector's order of the additions leaves the bits
// as they are: within a vector, each part and the one, then two, before it added, and the
// last vector's last sum carried.
template <bool wide>
[[gnu::always_inline]] inline void running_sums(const int32_t* changes, int32_t start, int32_t* sums);

template <>
[[gnu::always_inline]] inline void running_sums<false>(const int32_t* changes, int32_t start, int32_t* sums) {
#if defined(__x86_64__)
    __m128i carried = _mm_set1_epi32(start);
    for (size_t k = 0; k < RUNNING_LAGS; k += 4) {
        __m128i running = _mm_loadu_si128(reinterpret_cast<const __m128i*>(changes + k));
        running = _mm_add_epi32(running, _mm_slli_si128(running, 4));
        running = _mm_add_epi32(running, _mm_slli_si128(running, 8));
        running = _mm_add_epi32(running, carried);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), running);
        carried = _mm_shuffle_epi32(running, 0xff);
    }
#else
    for (size_t k = 0; k < RUNNING_LAGS; ++k) sums[k] = start += changes[k];
#endif
}

#if defined(__x86_64__)
// The same with AVX2, eight at a time: each half of the vector as above, and the first half's
// last sum added to the second's.
[[gnu::target("avx2")]] inline void wide_running_sums(const int32_t* changes, int32_t start, int32_t* sums) {
    __m256i carried = _mm256_set1_epi32(start);
    const __m256i last = _mm256_set1_epi32(7);
    for (size_t k = 0; k < RUNNING_LAGS; k += 8) {
        __m256i running = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(changes + k));
        running = _mm256_add_epi32(running, _mm256_slli_si256(running, 4));
        running = _mm256_add_epi32(running, _mm256_slli_si256(running, 8));
        const __m256i first_half = _mm256_shuffle_epi32(_mm256_permute2x128_si256(running, running, 0x08), 0xff);
        running = _mm256_add_epi32(_mm256_add_epi32(running, first_half), carried);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), running);
        carried = _mm256_permutevar8x32_epi32(running, last);
    }
}

template <>
[[gnu::always_inline]] inline void running_sums<true>(const int32_t* changes, int32_t start, int32_t* sums) {
    wide_running_sums(changes, start, sums);
}
#endif

// The products of the head, the first CORRELATED samples of the frame at half its rate, with
// the stretch at each lag from SHORTEST_LAG - 1 to LONGEST_LAG, as floats: sums of whole
// numbers, so that the order of their additions leaves the bits as they are. They are taken
// four lags at a time, and so for PAST_LONGEST lags past the longest too, whose stretches run
// into zeros past the frame's end.
constexpr size_t PRODUCT_LAGS = (LONGEST_LAG - SHORTEST_LAG + 2 + 3) / 4 * 4;
constexpr size_t PAST_LONGEST = SHORTEST_LAG - 1 + PRODUCT_LAGS - 1 - LONGEST_LAG;

template <bool wide, bool fused>
[[gnu::always_inline]] inline void lag_products(const int16_t* half, float* products);

// Four lags at a time, so that their sums run side by side.
template <>
[[gnu::always_inline]] inline void lag_products<false, false>(const int16_t* half, float* products) {
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; lag += 4) {
        int32_t lag_sums[4] = {};
        for (size_t i = 0; i < CORRELATED; ++i) {
            for (size_t k = 0; k < 4; ++k) lag_sums[k] += half[i] * half[i + lag + k];
        }
        for (size_t k = 0; k < 4; ++k) products[lag + k] = static_cast<float>(lag_sums[k]);
    }
}

#if defined(__x86_64__)
// With AVX2 the head is kept in eight registers of sixteen samples, and four lags side by side
// each take eight multiply-adds (pmaddwd) of the head with the stretch as it lies in memory,
// added into a vector a lag; the four vectors are then added across together (phaddd). The
// empty asm keeps each lag's additions a chain in that order: regrouped into trees, the
// products outnumber the registers and the head is spilled.
constexpr size_t HEAD_VECTORS = CORRELATED / 16;
static_assert(CORRELATED % 16 == 0);

[[gnu::target("avx2")]] inline __m256i samples_at(const int16_t* samples) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
}

// The head in registers, sixteen samples each.
[[gnu::target("avx2")]] inline void load_head(const int16_t* half, __m256i* head) {
#pragma GCC unroll 8
    for (size_t j = 0; j < HEAD_VECTORS; ++j) head[j] = samples_at(half + 16 * j);
}

// Four lags' vectors added across: each 128-bit half holds the four lags' sums over its half
// of the products.
[[gnu::target("avx2")]] inline void store_lag_sums(const __m256i* sums, float* products) {
    const __m256i across = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
    const __m128i lag_sums = _mm_add_epi32(_mm256_castsi256_si128(across), _mm256_extracti128_si256(across, 1));
    _mm_storeu_ps(products, _mm_cvtepi32_ps(lag_sums));
}

[[gnu::target("avx2")]] inline void wide_lag_products(const int16_t* half, float* products) {
    __m256i head[HEAD_VECTORS];
    load_head(half, head);
#pragma GCC unroll 1
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; lag += 4) {
        __m256i sums[4];
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k) sums[k] = _mm256_madd_epi16(head[0], samples_at(half + lag + k));
#pragma GCC unroll 8
        for (size_t j = 1; j < HEAD_VECTORS; ++j) {
#pragma GCC unroll 4
            for (size_t k = 0; k < 4; ++k) {
                sums[k] = _mm256_add_epi32(sums[k], _mm256_madd_epi16(head[j], samples_at(half + lag + k + 16 * j)));
                asm("" : "+x"(sums[k]));
            }
        }
        store_lag_sums(sums, products + lag);
    }
}

// With AVX-VNNI each multiply-add adds into the lag's sums itself (vpdpwssd, whose sums wrap as
// the additions do; these never leave 32 bits), in one instruction where AVX2 takes two.
[[gnu::target("avx2,avxvnni")]] inline void fused_lag_products(const int16_t* half, float* products) {
    __m256i head[HEAD_VECTORS];
    load_head(half, head);
#pragma GCC unroll 1
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; lag += 4) {
        __m256i sums[4] = {};
#pragma GCC unroll 8
        for (size_t j = 0; j < HEAD_VECTORS; ++j) {
#pragma GCC unroll 4
            for (size_t k = 0; k < 4; ++k) {
                sums[k] = _mm256_dpwssd_avx_epi32(sums[k], head[j], samples_at(half + lag + k + 16 * j));
            }
        }
        store_lag_sums(sums, products + lag);
    }
}

template <>
[[gnu::always_inline]] inline void lag_products<true, false>(const int16_t* half, float* products) {
    wide_lag_products(half, products);
}

template <>
[[gnu::always_inline]] inline void lag_products<true, true>(const int16_t* half, float* products) {
    fused_lag_products(half, products);
}
#endif

// The shortest lag from SHORTEST_LAG to below LONGEST_LAG whose value is least or more, above
// the last lag's and not below the next's; 0 where there is none.
template <bool wide>
[[gnu::always_inline]] inline size_t first_peak(const float* squared, float least);

template <>
[[gnu::always_inline]] inline size_t first_peak<false>(const float* squared, float least) {
    for (size_t lag = SHORTEST_LAG; lag < LONGEST_LAG; ++lag) {
        if (squared[lag] >= least && squared[lag] > squared[lag - 1] && squared[lag] >= squared[lag + 1]) return lag;
    }
    return 0;
}

#if defined(__x86_64__)
// With AVX2, eight lags compared at a time.
static_assert((LONGEST_LAG - SHORTEST_LAG) % 8 == 0);

[[gnu::target("avx2")]] inline size_t wide_first_peak(const float* squared, float least) {
    const __m256 leasts = _mm256_set1_ps(least);
    for (size_t lag = SHORTEST_LAG; lag < LONGEST_LAG; lag += 8) {
        const __m256 here = _mm256_loadu_ps(squared + lag);
        const __m256 peaks =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(here, leasts, _CMP_GE_OQ),
                                        _mm256_cmp_ps(here, _mm256_loadu_ps(squared + lag - 1), _CMP_GT_OQ)),
                          _mm256_cmp_ps(here, _mm256_loadu_ps(squared + lag + 1), _CMP_GE_OQ));
        const auto found = static_cast<unsigned>(_mm256_movemask_ps(peaks));
        if (found != 0) return lag + static_cast<size_t>(std::countr_zero(found));
    }
    return 0;
}

template <>
[[gnu::always_inline]] inline size_t first_peak<true>(const float* squared, float least) {
    return wide_first_peak(squared, least);
}
#endif

// The frame's pitch period in samples, 0 where it is unvoiced: built three times below.
template <bool wide, bool fused = false>
[[gnu::always_inline]] inline double period(const unsigned char* frame, const VoiceGate& gate) {
    const GateSums sums = gate_sums<wide>(frame);
    const int32_t sum = sums.sum;
    if (sums.deviations < gate.mean_magnitude * FRAME_SAMPLES * FRAME_SAMPLES ||
        sums.squared_deviations() < gate.variance * FRAME_SAMPLES) {
        return 0;
    }

    // The frame at half its rate, its pairs of samples added less twice their mean, and zeros
    // for the lags past the longest; products of its 16-bit samples summed in 32 bits.
    int16_t half[HALF_FRAME + PAST_LONGEST];
    const auto twice_mean = static_cast<int16_t>(std::lround(2.0 * sum / FRAME_SAMPLES));
    lower_rates<wide>(frame, twice_mean, half);
    std::fill(half + HALF_FRAME, std::end(half), int16_t{0});
    int32_t head_squares = 0;
    for (size_t i = 0; i < CORRELATED; ++i) head_squares += half[i] * half[i];
    // The sum of the squares of the stretch at each lag, and its product with the head. Each
    // lag's sum is the last one's with a square gained and one lost; their differences are
    // worked out first, side by side, and then their running sum, a vector at a time.
    int32_t squares = 0;
    for (size_t i = SHORTEST_LAG - 1; i < SHORTEST_LAG - 1 + CORRELATED; ++i) squares += half[i] * half[i];
    int32_t changes[SHORTEST_LAG + RUNNING_LAGS];
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) {
        changes[lag] = half[lag + CORRELATED - 1] * half[lag + CORRELATED - 1] - half[lag - 1] * half[lag - 1];
    }
    std::fill(changes + LONGEST_LAG + 1, std::end(changes), 0);
    int32_t lag_squares[SHORTEST_LAG + RUNNING_LAGS];
    float products[LONGEST_LAG + 1 + PAST_LONGEST];
    lag_squares[SHORTEST_LAG - 1] = squares;
    running_sums<wide>(changes + SHORTEST_LAG, squares, lag_squares + SHORTEST_LAG);
    lag_products<wide, fused>(half, products);
    // The normalised cross-correlation at each lag squared, its sign kept: in the same order as
    // the correlation, without a root at every lag.
    float squared[LONGEST_LAG + 1];
    const auto head = static_cast<float>(head_squares);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; ++lag) {
        // One added below: a stretch of silence, which has no product either, is no division by zero.
        squared[lag] = products[lag] * std::fabs(products[lag]) / (head * static_cast<float>(lag_squares[lag]) + 1);
    }
    // The best by the bits, which the vector unit compares side by side: those of the values
    // not below zero are as whole numbers in the values' order and above those of all the
    // values below zero, which can only be best where the frame is unvoiced anyway.
    int32_t best_bits = INT32_MIN;
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) {
        best_bits = std::max(best_bits, std::bit_cast<int32_t>(squared[lag]));
    }
    const auto best = std::bit_cast<float>(best_bits);
    if (best < VOICED_CORRELATION * VOICED_CORRELATION) return 0;
    // The shortest lag at a peak of the correlation, not at the range's ends, that does nearly
    // as well: a float is below nearly where it is below the least float not below it (above
    // zero, the float with the next bits up).
    const double nearly = NEARLY_AS_WELL * NEARLY_AS_WELL * best;
    auto least = static_cast<float>(nearly);
    if (least < nearly) least = std::bit_cast<float>(std::bit_cast<int32_t>(least) + 1);
    const size_t lag = first_peak<wide>(squared, least);
    if (lag == 0) return 0;
    // The peak's top between the lags, from the parabola through it and its neighbours
    // (parabolic interpolation).
    const auto correlation = [&](size_t at) { return std::copysign(std::sqrt(std::fabs(squared[at])), squared[at]); };
    const double left = correlation(lag - 1);
    const double here = correlation(lag);
    const double right = correlation(lag + 1);
    const double bend = left - 2 * here + right;
    const double shift = bend < 0 ? 0.5 * (left - right) / bend : 0;
    return 2 * (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] double wide_frame_period(const unsigned char* frame, const VoiceGate& gate) {
    return period<true>(frame, gate);
}

[[gnu::target("avx2,avxvnni"), gnu::flatten]] double fused_frame_period(const unsigned char* frame,
                                                                        const VoiceGate& gate) {
    return period<true, true>(frame, gate);
}
#endif

}  // namespace

double baseline_frame_period(const unsigned char* frame, const VoiceGate& gate) { return period<false>(frame, gate); }

double avx2_frame_period(const unsigned char* frame, const VoiceGate& gate) {
#if defined(__x86_64__)
    if (processor_has_avx2()) return wide_frame_period(frame, gate);
#endif
    return baseline_frame_period(frame, gate);
}

double frame_period(const unsigned char* frame, const VoiceGate& gate) {
#if defined(__x86_64__)
    if (processor_has_avx_vnni()) return fused_frame_period(frame, gate);
#endif
    return avx2_frame_period(frame, gate);
}

void add_frame_periods(const unsigned char* frames, size_t count, const PauseNoise& noise, FramePeriods& periods,
                       int source_peak, int line_peak) {
    const double peak = source_peak;
    const bool quiet = QUIETEST_VOICE_SHARE * peak < QUIETEST_VOICE;
    const double line_level = LINE_VOICE_SHARE * line_peak * line_peak;
    const double even_bound = std::max(LEAST_VOICE_OVER_EVEN_NOISE * noise.even_variance,
                                       std::min(VOICE_OVER_EVEN_NOISE * noise.even_variance, line_level));
    const double variance = quiet ? VOICE_OVER_NOISE * (noise.variance - noise.even_variance) + even_bound
                                  : VOICE_OVER_NOISE * noise.variance;
    const VoiceGate gate{std::max(LEAST_QUIETEST_VOICE, std::min(QUIETEST_VOICE, QUIETEST_VOICE_SHARE * peak)),
                         variance};
    for (size_t k = 0; k < count && periods.count < MOST_VOICE_FRAMES; ++k) {
        periods.periods[periods.count++] = frame_period(frames + k * VOICE_FRAME, gate);
    }
}

LineVoice line_pitch(const FramePeriods& periods) {
    std::vector<double> log_pitches;
    LineVoice line;
    for (size_t k = 0; k < periods.count; ++k) {
        if (periods.periods[k] == 0) continue;
        log_pitches.push_back(-portable_log2(periods.periods[k]));
        line.voiced |= uint32_t{1} << k;
    }
    if (log_pitches.size() >= FEWEST_PITCHED_FRAMES) line.pitch = portable_exp2(median(log_pitches));
    return line;
}

bool needs_frames_between(const FramePeriods& periods) {
    const auto end = periods.periods.begin() + static_cast<std::ptrdiff_t>(periods.count);
    const auto voiced = std::count_if(periods.periods.begin(), end, [](double period) { return period != 0; });
    return periods.count == FIRST_VOICE_FRAMES && static_cast<size_t>(voiced) < STEADY_VOICED_FRAMES;
}
