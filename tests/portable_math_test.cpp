// The portable logarithms, powers and turns: exact where the value is a whole power or a
// quarter turn, and within a few units in the last place of the C library's elsewhere, over
// the ranges the finder and the half-speed guess use and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/portable_math.h"

namespace {

// How many units in the last place of expected the value lies off it.
double units_off(double value, double expected) {
    const double unit = std::nextafter(std::fabs(expected), INFINITY) - std::fabs(expected);
    return std::fabs(value - expected) / unit;
}

TEST(PortableMath, IsExactAtWholePowersAndQuarterTurns) {
    for (int n = -60; n <= 60; ++n) {
        EXPECT_EQ(n, portable_log2(std::ldexp(1.0, n))) << n;
        EXPECT_EQ(std::ldexp(1.0, n), portable_exp2(n)) << n;
    }
    double power = 1;
    for (int n = 0; n <= 22; ++n, power *= 10) {
        EXPECT_EQ(power, portable_exp10(n)) << n;
        EXPECT_NEAR(n, portable_log10(power), 4e-15) << n;
    }
    EXPECT_EQ(0.1, portable_exp10(-1));
    const double quarter_cosines[] = {1, 0, -1, 0};
    const double quarter_sines[] = {0, 1, 0, -1};
    for (int q = -8; q <= 8; ++q) {
        EXPECT_EQ(quarter_cosines[(q + 8) % 4], cosine_of_turns(q / 4.0)) << q;
        EXPECT_EQ(quarter_sines[(q + 8) % 4], sine_of_turns(q / 4.0)) << q;
    }
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), portable_log2(0));
    EXPECT_TRUE(std::isnan(portable_log2(-1)));
}

// At the ends of the doubles: the logarithms of subnormal numbers, and powers that round to a
// subnormal number, to zero or to infinity, once, as the C library's do.
TEST(PortableMath, HoldsAtTheEndsOfTheDoubles) {
    for (int n = -1074; n <= 1023; ++n) {
        EXPECT_EQ(n, portable_log2(std::ldexp(1.0, n))) << n;
        EXPECT_EQ(std::ldexp(1.0, n), portable_exp2(n)) << n;
    }
    for (const double x : {0x1.8p-1074, 0x1.fffffffffffffp-1023, 0x1.5p-1050, 0x1.123456789abcdp-1030}) {
        EXPECT_LE(units_off(portable_log2(x), std::log2(x)), 4) << x;
    }
    for (const double power : {-1022.5, -1030.3, -1050.75, -1070.2, -1073.4, -1074.4, -1074.6, -1075.5, -1099.0}) {
        // In the subnormal range a unit in the last place is 2^-1074 and more than the series' error.
        EXPECT_EQ(std::exp2(power), portable_exp2(power)) << power;
    }
    EXPECT_EQ(std::exp2(1023.9), portable_exp2(1023.9));
    EXPECT_EQ(std::numeric_limits<double>::infinity(), portable_exp2(1024));
    // A power is the power of its part below a half, scaled by the whole power of two and
    // rounded once, as ldexp scales it: also into the subnormal range and past the largest double.
    for (const double from : {-1100.0, 1000.0}) {
        for (int i = 0; i < 100000; ++i) {
            const double power = from + i * 0.0012345;
            const double whole = std::floor(power + 0.5);
            EXPECT_EQ(std::ldexp(portable_exp2(power - whole), static_cast<int>(whole)), portable_exp2(power)) << power;
        }
    }
}

TEST(PortableMath, LiesWithinAFewUnitsInTheLastPlace) {
    for (int i = 1; i < 100000; ++i) {
        const double x = i * 0.01237;  // 0.01 to 1237
        EXPECT_LE(units_off(portable_log2(x), std::log2(x)), 4) << x;
        EXPECT_LE(units_off(portable_log10(x), std::log10(x)), 4) << x;
        const double power = x / 50 - 12;  // -12 to 12.7
        EXPECT_LE(units_off(portable_exp2(power), std::exp2(power)), 2) << power;
        EXPECT_LE(units_off(portable_exp10(power), std::pow(10.0, power)), 4) << power;
    }
    // The cosine and sine of each turn of a 512-point transform, and of a window of 511 steps.
    for (const int steps : {512, 511}) {
        for (int k = 0; k <= steps; ++k) {
            const double angle = 2 * std::numbers::pi * k / steps;
            EXPECT_NEAR(std::cos(angle), cosine_of_turns(static_cast<double>(k) / steps), 1e-15) << k;
            EXPECT_NEAR(std::sin(angle), sine_of_turns(static_cast<double>(k) / steps), 1e-15) << k;
        }
    }
}

}  // namespace
