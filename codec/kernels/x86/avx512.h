// Whether the processor has AVX-512 F, BW and VL, with the operating system
// saving their registers: the AVX2 set's widest kernels (the forward
// transform from bytes and the step scan) then run 16-lane builds.
#pragma once

inline bool CpuHasAvx512()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                       __builtin_cpu_supports("avx512bw") &&
                                                       __builtin_cpu_supports("avx512vl"));
    return has;
}
