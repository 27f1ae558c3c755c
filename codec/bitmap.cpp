// TBitmap's pixel storage: large pictures get huge pages before they are cleared.
#include "bitmap.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Pictures of tens of megabytes are cleared and then written once; with
// huge pages that costs a few dozen page faults instead of one per 4 KB.
// Only whole 2 MB pages inside the storage are advised.
void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only: failure is harmless
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace

void TBitmap::SetSize(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        width = height = 0;
    FWidth = width;
    FHeight = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
    if (bytes > FPixels.capacity()) {
        // Fresh storage, advised before anything touches it.
        std::vector<std::uint8_t> fresh;
        fresh.reserve(bytes);
        AdviseHugePages(fresh.data(), bytes);
        FPixels.swap(fresh);
    }
    FPixels.assign(bytes, 0);
}
