// The processor's features, from the compiler's run-time checks, and the
// choice of kernels.
#include "cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

bool CpuHasAvx2()
{
    // cpu_init: the answer may be asked for while static objects are built.
    static const bool has =
        (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
    return has;
}

namespace {

std::atomic<int> Chosen{-1};   // a TKernelSet, or -1 before the first question

TKernelSet Default()
{
    const char* env = std::getenv("ZOV_KERNELS");
    if (env != nullptr && std::strcmp(env, "portable") == 0)
        return TKernelSet::Portable;
    return CpuHasAvx2() ? TKernelSet::Avx2 : TKernelSet::Portable;
}

} // namespace

TKernelSet ActiveKernels()
{
    int set = Chosen.load(std::memory_order_relaxed);
    if (set < 0) [[unlikely]] {
        int expected = -1;
        Chosen.compare_exchange_strong(expected, static_cast<int>(Default()));
        set = Chosen.load(std::memory_order_relaxed);
    }
    return static_cast<TKernelSet>(set);
}

bool KernelsAvailable(TKernelSet set)
{
    return set == TKernelSet::Portable || CpuHasAvx2();
}

bool SelectKernels(TKernelSet set)
{
    if (!KernelsAvailable(set))
        return false;
    Chosen.store(static_cast<int>(set), std::memory_order_relaxed);
    return true;
}

const char* KernelSetName(TKernelSet set)
{
    return set == TKernelSet::Avx2 ? "avx2" : "portable";
}
