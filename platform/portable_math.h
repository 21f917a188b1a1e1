#pragma once

// Logarithms and powers, and the cosine and sine of a fraction of a turn, the same to the
// last bit in every build and on every processor: made of additions, multiplications,
// divisions and scalings by powers of two only, which IEEE 754 rounds alike everywhere. The
// C libraries' differ between the systems and, where they use the x87 unit as MinGW's do,
// between processors; a measure judged against a bound must not turn on them.
// Each lies within a few units in the last place of the exact value.

double portable_log2(double x);  // -infinity for 0, NaN below 0
double portable_exp2(double x);
double portable_log10(double x);
double portable_exp10(double x);  // exact at whole numbers up to 10^22

// cos(2 pi turns) and sin(2 pi turns); exact at the quarter turns.
double cosine_of_turns(double turns);
double sine_of_turns(double turns);
