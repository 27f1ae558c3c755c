// Fuzz target: ReadCountedSubset for an n from the input over its remaining bits (properties in fuzz_checks.h).
#include "fuzz_checks.h"
#include "zovbits.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string failure = CheckSubsetInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
