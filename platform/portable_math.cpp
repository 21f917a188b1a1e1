#include "platform/portable_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double LN_2 = 0.69314718055994530942;
constexpr double LOG2_OF_10 = 3.32192809488736234787;
constexpr double LOG10_OF_2 = 0.30102999566398119521;
constexpr double SQRT_HALF = 0.70710678118654752440;
constexpr double TWO_PI = 6.28318530717958647693;

// A double's bits: 52 of the mantissa, then the exponent plus 1023.
constexpr int MANTISSA_BITS = 52;
constexpr int EXPONENT_BIAS = 1023;
constexpr uint64_t MANTISSA_MASK = (uint64_t{1} << MANTISSA_BITS) - 1;

// The powers of two are taken apart and put together on the bits, as frexp and ldexp would,
// so that a program of these functions calls no math library: on Linux, libm loaded and
// relocated is a tenth of plomclips' memory.

// x, positive and finite, as mantissa * 2^exponent exactly, the mantissa in [1/2, 1).
double split_power_of_two(double x, int& exponent) {
    exponent = 0;
    if (x < std::numeric_limits<double>::min()) {
        // A subnormal x, made normal by an exact scaling.
        x *= 0x1p64;
        exponent = -64;
    }
    const auto bits = std::bit_cast<uint64_t>(x);
    exponent += static_cast<int>(bits >> MANTISSA_BITS) - (EXPONENT_BIAS - 1);
    return std::bit_cast<double>((bits & MANTISSA_MASK) | uint64_t{EXPONENT_BIAS - 1} << MANTISSA_BITS);
}

// x * 2^exponent, for x between 1/2 and 2 and exponent from -1100 to 1024, rounded once: the
// first step keeps x normal and exact, and only the last, by a normal power of two, can
// round, to a subnormal or to infinity.
double scale_by_power_of_two(double x, int exponent) {
    if (exponent > EXPONENT_BIAS) {
        x *= 0x1p1023;
        exponent -= EXPONENT_BIAS;
    } else if (exponent < 1 - EXPONENT_BIAS) {
        x *= 0x1p-969;  // 2^-1022 * 2^53: x still normal
        exponent += 969;
    }
    return x * std::bit_cast<double>(static_cast<uint64_t>(exponent + EXPONENT_BIAS) << MANTISSA_BITS);
}

struct CosineSine {
    double cosine;
    double sine;
};

// From the nearest quarter turn, the rest is at most an eighth of a turn (pi/4), where the
// series of both have shrunk below the last bit after eleven terms.
CosineSine of_turns(double turns) {
    const double quarters = std::floor(turns * 4 + 0.5);
    const double angle = (turns - quarters / 4) * TWO_PI;
    const double square = angle * angle;
    double cosine = 1;
    double sine = 1;
    for (int k = 11; k >= 1; --k) {
        cosine = 1 - cosine * square / ((2 * k - 1) * (2 * k));
        sine = 1 - sine * square / ((2 * k) * (2 * k + 1));
    }
    sine *= angle;
    // The quarter turns' count modulo 4, exactly: quarters is a whole number.
    switch (static_cast<long long>(quarters - 4 * std::floor(quarters / 4)) & 3) {
        case 0:
            return {cosine, sine};
        case 1:
            return {-sine, cosine};
        case 2:
            return {-cosine, -sine};
        default:
            return {sine, -cosine};
    }
}

}  // namespace

double portable_log2(double x) {
    if (std::isnan(x) || x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return -std::numeric_limits<double>::infinity();
    if (std::isinf(x)) return x;
    // x = mantissa * 2^exponent exactly, the mantissa between sqrt(1/2) and sqrt(2).
    int exponent = 0;
    double mantissa = split_power_of_two(x, exponent);
    if (mantissa < SQRT_HALF) {
        mantissa *= 2;
        --exponent;
    }
    // ln(mantissa) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...) with |s| <= 0.172: thirteen
    // terms reach the last bit.
    const double s = (mantissa - 1) / (mantissa + 1);
    const double square = s * s;
    double series = 0;
    for (int k = 12; k >= 0; --k) series = series * square + 1.0 / (2 * k + 1);
    return exponent + 2 * s * series / LN_2;
}

double portable_exp2(double x) {
    if (std::isnan(x)) return x;
    if (x > 1024) return std::numeric_limits<double>::infinity();
    if (x < -1100) return 0;
    // 2^x = 2^whole * e^(part ln 2), |part| <= 1/2: the series of e^y, |y| <= 0.35, has shrunk
    // below the last bit after sixteen terms.
    const double whole = std::floor(x + 0.5);
    const double y = (x - whole) * LN_2;
    double series = 1;
    for (int k = 16; k >= 1; --k) series = 1 + series * y / k;
    return scale_by_power_of_two(series, static_cast<int>(whole));
}

double portable_log10(double x) { return portable_log2(x) * LOG10_OF_2; }

double portable_exp10(double x) {
    if (std::isnan(x)) return x;
    if (x > 309) return std::numeric_limits<double>::infinity();
    if (x < -330) return 0;
    // Whole powers of ten by multiplication, exact up to 10^22, and the rest as a power of two.
    const double whole = std::floor(x);
    double power = 1;
    for (double n = 0; n < std::fabs(whole); ++n) power *= 10;
    const double rest = portable_exp2((x - whole) * LOG2_OF_10);
    return whole >= 0 ? power * rest : rest / power;
}

double cosine_of_turns(double turns) { return of_turns(turns).cosine; }

double sine_of_turns(double turns) { return of_turns(turns).sine; }
