// What the processor offers beyond the baseline the programs are built for: loops built a
// second time for wider vectors ask here which build to take.
#pragma once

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
