// Huge-page advice over madvise where Linux offers it.
#include "huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    // Begin rounds up and end down: 6 MB starting at 3 MB gives 4 to 8 MB. A buffer holding no
    // whole 2 MB page leaves end at or below begin and is skipped.
    std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // failure is harmless
#else
    (void)data;
    (void)bytes;
#endif
}
