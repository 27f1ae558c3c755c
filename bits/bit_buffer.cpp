// TZOVbits: growable word array with one bit cursor for writing and reading.
#include "zovbits.h"

#include "cpu_features.h"
#include "zov_errors.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The cursor is a signed 32-bit bit count; this many bits can be addressed.
constexpr std::int64_t MaxBits = 0x7FFFFFFF;

} // namespace

void TFreeWords::operator()(std::uint32_t* words) const { std::free(words); }

TWordArray AllocateWords(std::size_t count)
{
    TWordArray words(static_cast<std::uint32_t*>(std::malloc(count * 4)));
    if (!words)
        throw std::bad_alloc();
    return words;
}

TZOVbits::~TZOVbits() = default;

void TZOVbits::Clear()
{
    FWords.reset();
    FWordCount = 0;
    FHeldWords = 0;
    FAllocated = 0;
}

void TZOVbits::Reset()
{
    constexpr std::int64_t First = 256;
    if (!FWords || FAllocated < First) {
        Clear();
        FWords = AllocateWords(First);
        FAllocated = First;
    }
    std::memset(FWords.get(), 0, First * 4);
    FHeldWords = First;
    FWordCount = First;
    FCapacity = 8192;
    FPosition = 0;
    FOnes = 0;
    FZeros = 0;
    FSource = "zov stream";
}

void TZOVbits::Grow()
{
    std::int64_t capacity = static_cast<std::int64_t>(FCapacity) + 8192;
    if (capacity > MaxBits)
        throw LimitError("zov stream longer than 2^31 bits");
    std::int64_t words = capacity / 32;
    // The logical capacity grows by 8192 bits at a time, as the container
    // file records it; the storage itself grows geometrically so that
    // writing a long stream stays linear. realloc moves a large array by
    // remapping its pages instead of copying them, and only the words that
    // the capacity takes are cleared, each just before it is written: no
    // page is touched before the stream reaches it.
    if (words > FAllocated) {
        const std::int64_t allocate = std::max<std::int64_t>(words, FAllocated * 2);
        void* bigger = std::realloc(FWords.get(), static_cast<std::size_t>(allocate) * 4);
        if (bigger == nullptr)
            throw std::bad_alloc();
        (void)FWords.release();
        FWords.reset(static_cast<std::uint32_t*>(bigger));
        FAllocated = allocate;
    }
    if (words > FHeldWords)
        std::memset(FWords.get() + FHeldWords, 0, static_cast<std::size_t>(words - FHeldWords) * 4);
    FHeldWords = words;
    FWordCount = words;
    FCapacity = static_cast<std::int32_t>(capacity);
}

void TZOVbits::WriteBit(bool bit)
{
    if (FPosition >= FCapacity)
        Grow();
    if (bit) {
        FWords[FPosition >> 5] |= 1u << (FPosition & 31);
        ++FOnes;
    } else {
        ++FZeros;
    }
    ++FPosition;
}

void TZOVbits::WriteBitsPlain(std::int32_t value, std::int32_t limit)
{
    std::uint32_t v = static_cast<std::uint32_t>(value);
    int l = LimitBits(limit);
    for (int i = 0; i < l; ++i)
        WriteBit((v >> i) & 1u);
}

void TZOVbits::GrowFor(int l)
{
    while (static_cast<std::int64_t>(FPosition) + l > FCapacity)
        Grow();
}

void TZOVbits::AppendBits(const TZOVbits& other)
{
    const std::int64_t count = other.FPosition;
    if (count == 0)
        return;
    while (static_cast<std::int64_t>(FPosition) + count > FCapacity)
        Grow();
    const std::uint32_t* src = other.FWords.get();
    const std::int64_t words = (count + 31) / 32;
    const int tail = static_cast<int>(count & 31);
    const std::int64_t at = FPosition >> 5;
    const int shift = FPosition & 31;
    for (std::int64_t i = 0; i < words; ++i) {
        std::uint32_t w = src[i];
        if (i == words - 1 && tail != 0)
            w &= (1u << tail) - 1u;
        FWords[at + i] |= w << shift;
        if (shift != 0 && at + i + 1 < FHeldWords)
            FWords[at + i + 1] |= w >> (32 - shift);
    }
    FOnes += other.FOnes;
    FZeros += other.FZeros;
    FPosition += static_cast<std::int32_t>(count);
}

namespace {

// Ones in words [0, count): with the processor's population count in the
// AVX2 kernel set (whose processors all have one).
__attribute__((target("popcnt"))) std::int64_t OnesInWordsPopcnt(const std::uint32_t* words, std::int64_t count)
{
    std::int64_t ones = 0;
    for (std::int64_t i = 0; i < count; ++i)
        ones += __builtin_popcount(words[i]);
    return ones;
}

std::int64_t OnesInWords(const std::uint32_t* words, std::int64_t count)
{
    if (ActiveKernels() == TKernelSet::Avx2)
        return OnesInWordsPopcnt(words, count);
    std::int64_t ones = 0;
    for (std::int64_t i = 0; i < count; ++i)
        ones += CountBits(words[i]);
    return ones;
}

} // namespace

std::int64_t TZOVbits::OnesBetween(std::int64_t from, std::int64_t to) const
{
    std::int64_t ones = 0;
    // The whole held words between the first and the last part word at once.
    const std::int64_t firstWhole = (from + 31) / 32;
    const std::int64_t endWhole = std::min(to / 32, FHeldWords);
    if (endWhole > firstWhole + 1) {
        ones += OnesBetween(from, firstWhole * 32);
        ones += OnesInWords(FWords.get() + firstWhole, endWhole - firstWhole);
        from = endWhole * 32;
    }
    while (from < to) {
        int lo = static_cast<int>(from & 31);
        int hi = static_cast<int>(std::min<std::int64_t>(32, lo + (to - from)));
        std::uint32_t mask = (hi == 32 ? ~0u : (1u << hi) - 1u) & ~((1u << lo) - 1u);
        ones += CountBits(WordAt(from >> 5) & mask);
        from += hi - lo;
    }
    return ones;
}

void TZOVbits::Damaged(const std::string& why) const
{
    throw DamagedStreamError(FSource + " is damaged: " + why);
}

void TZOVbits::ReadPastEnd() const
{
    Damaged("it ends before the picture is complete");
}

bool TZOVbits::ReadBit()
{
    if (FPosition >= ReadLimit())
        ReadPastEnd();
    bool bit = (WordAt(FPosition >> 5) >> (FPosition & 31)) & 1u;
    if (bit)
        ++FOnes;
    else
        ++FZeros;
    ++FPosition;
    return bit;
}

std::int32_t TZOVbits::ReadBitsPlain(std::int32_t limit)
{
    int l = LimitBits(limit);
    std::uint32_t v = 0;
    for (int i = 0; i < l; ++i)
        if (ReadBit())
            v |= 1u << i;
    return static_cast<std::int32_t>(v);
}

std::int32_t TZOVbits::ReadBits(std::int32_t limit)
{
    int l = LimitBits(limit);
    if (l == 0)
        return 0;
    if (static_cast<std::int64_t>(FPosition) + l > ReadLimit())
        ReadPastEnd();
    std::int64_t word = FPosition >> 5;
    int shift = FPosition & 31;
    std::uint64_t pair = WordAt(word) | (static_cast<std::uint64_t>(WordAt(word + 1)) << 32);
    std::uint32_t v = static_cast<std::uint32_t>(pair >> shift);
    if (l < 32)
        v &= (1u << l) - 1u;
    int ones = CountBits(v);
    FOnes += ones;
    FZeros += l - ones;
    FPosition += l;
    return static_cast<std::int32_t>(v);
}
