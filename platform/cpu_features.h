// What the processor offers the fast kernels, asked once at run time, and
// which build of the kernels runs: every stage keeps one table of kernels
// per build, and each call takes the table of ActiveKernels().
#pragma once

// AVX2 and the population count (which every AVX2 processor has; the AVX2
// builds use both).
bool CpuHasAvx2();

enum class TKernelSet { Portable, Avx2 };

// The AVX2 kernels where the processor has them, the portable ones where it
// has not or where the environment variable ZOV_KERNELS is "portable" when
// first asked, unless SelectKernels chose since.
TKernelSet ActiveKernels();
bool KernelsAvailable(TKernelSet set);
// Runs set from now on (for tests, benchmarks and the converter's option;
// not while anything is coding). Returns false, changing nothing, for a set
// that the processor cannot run.
bool SelectKernels(TKernelSet set);
const char* KernelSetName(TKernelSet set);
