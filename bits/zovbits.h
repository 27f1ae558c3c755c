// Unit zovbits: the growable bit buffer with its container file, and the
// enumerative coding of bit sets with its binomial tables.
//
// The bit order, the fields with a limit and the container are those of
// docs/format.md ("Bits and fields", "Container"). At most 32 bits per field.
//
// Reading past the end: a loaded buffer knows the word count N of its file.
// Words that the file announced but does not hold read as 0; a read at bit
// 32 * N or beyond throws DamagedStreamError. Reading a buffer being written
// is bounded by its capacity in the same way. SaveToFile writes the whole
// array (N a multiple of 256) and replaces the file atomically.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Largest n for which BinomTables[k] holds C(n, k), k = 1 .. 16 (entry 0
// unused): for k >= 3 the largest n with C(n, k) <= 2^31 - 1, so every rank
// and every table entry fits a signed 32-bit integer; k = 1 and 2 copy k = 3.
inline constexpr std::int32_t BinomLimits[17] = {
    0, 2345, 2345, 2345, 477, 193, 110, 75, 58, 49, 43, 39, 37, 35, 34, 34, 33,
};

// Fixed data: BinomTables[k][i] = C(i, k) for 0 <= i <= BinomLimits[k], and
// 8 zero entries before each table, so that a window of 8 entries ending at
// any index of a table can be loaded.
struct TBinomTables {
    static constexpr std::size_t Padding = 8;
    static constexpr std::size_t Size = [] {
        std::size_t size = 0;
        for (int k = 1; k <= 16; ++k)
            size += Padding + static_cast<std::size_t>(BinomLimits[k]) + 1;
        return size;
    }();
    std::int32_t Data[Size] = {};
    std::size_t Start[17] = {};
    constexpr const std::int32_t* operator[](int k) const { return Data + Start[k]; }
};
extern const TBinomTables BinomTables;

// The tables are fixed data now; these stay for callers that prepared them.
inline void BuildBinomTables() {}
inline void FreeBinomTables() {}

// How the subset code codes a set of n bits with c minority symbols
// (docs/format.md, "Subset code"): nothing, a position, a pair index, a
// rank, or halving. The one rule for every writer, reader and walker.
enum class TSubsetLeaf { Empty, Position, Pair, Rank, Split };
// The largest set whose pair index fits the field (n (n - 1) / 2 < 2^31).
constexpr std::int32_t MaxPairSet = 46340;
constexpr TSubsetLeaf SubsetLeaf(std::int32_t n, std::int32_t c)
{
    if (c <= 0)
        return TSubsetLeaf::Empty;
    if (c == 1)
        return TSubsetLeaf::Position;
    if (c == 2 && n <= MaxPairSet)
        return TSubsetLeaf::Pair;
    if (c <= 16 && n <= BinomLimits[c])
        return TSubsetLeaf::Rank;
    return TSubsetLeaf::Split;
}

// A subset code cut at the top of its split tree: in stream order, the
// splits above a depth (each written as WriteBounded(N, K, H, D)) and the
// subtrees below them (each the WriteSubset code of K ones among bits
// First .. First + N - 1), which can be coded into buffers of their own and
// appended in order.
struct TSubsetPiece {
    bool Split;
    std::int32_t First, N, K, H, D;
};
std::vector<TSubsetPiece> PlanSubset(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k,
                                     int depth);

// Storage of a word array from std::malloc or std::realloc.
struct TFreeWords {
    void operator()(std::uint32_t* words) const;
};
using TWordArray = std::unique_ptr<std::uint32_t[], TFreeWords>;
// An uninitialised array of count words (count > 0); throws std::bad_alloc.
TWordArray AllocateWords(std::size_t count);

class TAtomicFileWriter;

class TZOVbits {
public:
    TZOVbits() = default;
    virtual ~TZOVbits();
    TZOVbits(const TZOVbits&) = delete;
    TZOVbits& operator=(const TZOVbits&) = delete;

    // --- buffer ---------------------------------------------------------
    void Clear();                 // releases the word array
    // A zeroed array of 256 words, cursor 0; the storage of a larger array
    // is kept for the words to come, so that a buffer written again costs
    // no fresh pages.
    void Reset();
    void Grow();                  // FCapacity += 8192 (new words zero)
    void WriteBit(bool bit);
    void WriteBits(std::int32_t value, std::int32_t limit);
    // WriteBits(value, -1) for a caller that has counted the ones of value.
    void WriteWord(std::uint32_t value, int ones);
    bool ReadBit();
    std::int32_t ReadBits(std::int32_t limit);

    // Appends the FPosition bits written to other since its Reset at the
    // cursor, exactly as if they had been written here one by one (the
    // capacity grows in the same steps). Threads join their records so.
    void AppendBits(const TZOVbits& other);

    // Bit-by-bit forms of WriteBits and ReadBits: the reference for the
    // word-level versions above, which must behave identically.
    void WriteBitsPlain(std::int32_t value, std::int32_t limit);
    std::int32_t ReadBitsPlain(std::int32_t limit);

    // --- container file ---------------------------------------------------
    void SaveToFile(const std::string& name) const;
    void LoadFromFile(const std::string& name);
    // The container's bytes as SaveToFile writes them.
    std::vector<std::uint8_t> ContainerBytes() const;
    // Writes those bytes to an open file, straight from the word array.
    void WriteContainer(TAtomicFileWriter& file) const;
    // Installs a container held in memory (what LoadFromFile does after
    // reading the file); what names the data in damaged-stream messages.
    void LoadFromBytes(const std::uint8_t* data, std::size_t size, const std::string& what);

    // --- enumerative subset coding ----------------------------------------
    // A set of n bits starting at bit `first` of a word array, with k ones.
    void WriteBounded(std::int32_t n, std::int32_t k, std::int32_t h, std::int32_t d);
    std::int32_t ReadBounded(std::int32_t n, std::int32_t k, std::int32_t h);
    void WriteSubset(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k);
    void ReadSubset(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k);
    void WriteCountedSubset(const std::uint32_t* bits, std::int32_t n, std::int32_t k);
    // The same codes found by scanning bit by bit: the reference for the
    // word-level scans above (same fields, same order).
    void WriteSubsetPlain(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k);
    void ReadSubsetPlain(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k);
    void WriteCountedSubsetPlain(const std::uint32_t* bits, std::int32_t n, std::int32_t k);
    std::vector<std::uint32_t> ReadCountedSubsetPlain(std::int32_t n);
    // Returns a zero-filled array of (n + 31) / 32 words holding the set.
    std::vector<std::uint32_t> ReadCountedSubset(std::int32_t n);

    // Throws DamagedStreamError naming what this buffer was loaded from.
    [[noreturn]] void Damaged(const std::string& why) const;

    // Bits that may be read (32 N of a loaded file) and words really held;
    // what a second read cursor over this buffer needs.
    std::int64_t ReadableBits() const { return ReadLimit(); }
    std::int64_t HeldWords() const { return FHeldWords; }
    // Number of ones among the bits from .. to - 1 (to <= 32 * HeldWords()).
    std::int64_t OnesBetween(std::int64_t from, std::int64_t to) const;

    // Word array and the number of words it may be read at.
    const std::uint32_t* Words() const { return FWords.get(); }
    std::int64_t WordCount() const { return FWordCount; }
    // True when reading has gone past the words really held: a loaded file
    // shorter than its word count, whose missing words were read as 0.
    bool ReadMissingWords() const { return FPosition > FHeldWords * 32; }

    // --- fields -------------------------------------------------------------
    TWordArray FWords;
    std::int32_t FCapacity = 0;   // bits taken by Reset and Grow, multiple of 8192
    std::int32_t FPosition = 0;   // next bit to write or read
    std::int32_t FOnes = 0;       // 1 bits written or read since Reset
    std::int32_t FZeros = 0;      // 0 bits written or read since Reset

private:
    // Grows until l more bits fit behind the cursor.
    void GrowFor(int l);
    [[noreturn]] void ReadPastEnd() const;
    // Bits that may be read: 32 * N, within what the cursor can address.
    std::int64_t ReadLimit() const { return FWordCount * 32 < 0x7FFFFFFF ? FWordCount * 32 : 0x7FFFFFFF; }
    std::uint32_t WordAt(std::int64_t index) const
    {
        return index < FHeldWords ? FWords[index] : 0u;
    }

    std::int64_t FWordCount = 0;  // words that may be read (N of a loaded file)
    // Words actually present in FWords; all written ones or zero.
    std::int64_t FHeldWords = 0;
    // Words allocated (grows geometrically); those past FHeldWords hold
    // anything until Grow clears them.
    std::int64_t FAllocated = 0;
    std::string FSource = "zov stream";  // names the data in error messages
};

// Number of binary digits of a limit taken as an unsigned 32-bit word.
inline int LimitBits(std::int32_t limit)
{
    return 32 - std::countl_zero(static_cast<std::uint32_t>(limit));
}

// Ones in a word, without a library call on processors of any generation.
inline int CountBits(std::uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
}

// Inline, as the coders write many short fields: the low l bits of the
// value OR-ed into the (zero) words at the cursor.
inline void TZOVbits::WriteBits(std::int32_t value, std::int32_t limit)
{
    const int l = LimitBits(limit);
    if (l == 0)
        return;
    std::uint32_t v = static_cast<std::uint32_t>(value);
    if (l < 32)
        v &= (1u << l) - 1u;
    if (static_cast<std::int64_t>(FPosition) + l > FCapacity)
        GrowFor(l);
    const std::int32_t word = FPosition >> 5;
    const int shift = FPosition & 31;
    FWords[word] |= v << shift;
    if (shift + l > 32)
        FWords[word + 1] |= v >> (32 - shift);
    const int ones = CountBits(v);
    FOnes += ones;
    FZeros += l - ones;
    FPosition += l;
}

inline void TZOVbits::WriteWord(std::uint32_t value, int ones)
{
    if (static_cast<std::int64_t>(FPosition) + 32 > FCapacity)
        GrowFor(32);
    const std::int32_t word = FPosition >> 5;
    const int shift = FPosition & 31;
    FWords[word] |= value << shift;
    if (shift != 0)
        FWords[word + 1] |= value >> (32 - shift);
    FOnes += ones;
    FZeros += 32 - ones;
    FPosition += 32;
}
