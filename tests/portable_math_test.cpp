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
