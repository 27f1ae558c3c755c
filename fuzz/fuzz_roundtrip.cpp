// Fuzz target: encode then decode a small picture at targets from the input (properties in fuzz_checks.h).
#include "fuzz_checks.h"
#include "zovbits.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string failure = CheckRoundTripInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
