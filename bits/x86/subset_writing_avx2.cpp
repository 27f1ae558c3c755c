// The AVX2 build of the subset code's writer (subset_writing.h): the same
// code with the processor's population count; compiled for that target,
// run only where the processor has AVX2.
#include "subset_writing.h"

namespace subset_writing {

__attribute__((target("avx2,popcnt,bmi,bmi2"))) void WriteSetsAvx2(TZOVbits& out, const std::uint32_t* bits,
                                                                    std::int32_t first, std::int32_t n,
                                                                    std::int32_t k, bool prefixed)
{
    WriteSetsOf<true>(out, bits, first, n, k, prefixed);
}

} // namespace subset_writing
