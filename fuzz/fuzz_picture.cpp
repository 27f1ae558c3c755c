// Fuzz target: any bytes as a picture file through imageio into FromBitmap
// (properties in fuzz_checks.h).
#include "fuzz_checks.h"
#include "zovbits.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Scratch file of this process; plain storage, since the exit handler that
// removes it may run after static objects are gone.
char ScratchName[4096];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    BuildBinomTables();
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(ScratchName, sizeof ScratchName, "%s/zov-fuzz-picture-%d", dir && *dir ? dir : "/tmp",
                  static_cast<int>(::getpid()));
    std::atexit([] { std::remove(ScratchName); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string failure = CheckPictureInput(data, size, ScratchName);
    if (!failure.empty()) {
        std::fprintf(stderr, "property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
