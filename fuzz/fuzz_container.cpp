// Fuzz target: any bytes as a zov container, decoded and rendered (properties in fuzz_checks.h).
#include "fuzz_checks.h"
#include "zovbits.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string failure = CheckContainerInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
