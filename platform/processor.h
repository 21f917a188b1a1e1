// What the processor offers beyond the baseline the programs are built for: loops built a
// second time for wider vectors ask here which build to take.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Whether the processor has AVX2 (and the system keeps its registers), asked once.
inline bool processor_has_avx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// Whether the processor has AVX-VNNI (CPUID leaf 7, subleaf 1, EAX bit 4), which GCC 12's own
// test does not see; its registers are AVX2's, whose state the system keeps.
inline bool processor_has_avx_vnni() {
#if defined(__x86_64__)
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return processor_has_avx2() && __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 && (eax & (1u << 4)) != 0;
    }();
    return has;
#else
    return false;
#endif
}
