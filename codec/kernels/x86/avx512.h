// Whether the processor has AVX-512 F, BW and VL, with the operating system
// saving their registers: the AVX2 set's widest kernels (the forward
// transform from bytes, the colour conversion into bytes and the tile
// writes) then run 16-lane builds. ZOV_KERNELS=avx2 keeps them to their
// 8-lane builds, as on a processor without AVX-512 (for measuring those).
#pragma once

#include <cstdlib>
#include <cstring>

inline bool CpuHasAvx512()
{
    static const bool has = [] {
        const char* env = std::getenv("ZOV_KERNELS");
        if (env != nullptr && std::strcmp(env, "avx2") == 0)
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    }();
    return has;
}
