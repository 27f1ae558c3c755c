// The processor's features, from the compiler's run-time checks.
#include "cpu_features.h"

bool CpuHasAvx2()
{
    // cpu_init: the answer may be asked for while static objects are built.
    static const bool has =
        (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
    return has;
}

bool CpuHasPopcnt()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
    return has;
}
