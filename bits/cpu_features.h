// What the processor offers the fast kernels, asked once at run time: their
// AVX2 builds run only where CpuHasAvx2() holds, and the portable ones
// everywhere else.
#pragma once

// AVX2 and the population count (which every AVX2 processor has; the AVX2
// builds use both).
bool CpuHasAvx2();
// The population count instruction alone.
bool CpuHasPopcnt();
