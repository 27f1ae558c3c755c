// TBitReader: a second read cursor over the words of a TZOVbits, so that
// parts of one stream can be read on several threads at once.
//
//   TBitReader in(bits, start);    // bit position start of bits' stream
//   std::int32_t v = in.ReadBits(limit);
//
// Reads behave as those of TZOVbits (same fields, same past-the-end error,
// same damaged-stream messages) but count no ones and zeros, and never
// change the buffer. The buffer must outlive the reader and stay unchanged.
#pragma once

#include "zovbits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TBitReader {
public:
    TBitReader(const TZOVbits& bits, std::int64_t position)
        : FWords(bits.Words()), FHeld(bits.HeldWords()), FLimit(bits.ReadableBits()),
          FFastEnd(std::min(FLimit, (FHeld - 1) * 32)), FPosition(position), FOwner(&bits)
    {
    }

    std::int32_t ReadBits(std::int32_t limit) { return ReadWidth(LimitBits(limit)); }
    // Reads a field of l bits (0 <= l <= 32), as ReadBits of a limit of l
    // binary digits does.
    std::int32_t ReadWidth(int l)
    {
        // Away from the end, one compare covers the limit and both words.
        if (FPosition + 32 <= FFastEnd) [[likely]] {
            std::uint64_t pair;
            std::memcpy(&pair, FWords + (FPosition >> 5), 8);   // little-endian: word + 1 on top
            const std::uint64_t v = (pair >> (FPosition & 31)) & ((std::uint64_t{1} << l) - 1u);
            FPosition += l;
            return static_cast<std::int32_t>(v);
        }
        return ReadBitsNearEnd(l);
    }
    bool ReadBit() { return ReadBits(1) != 0; }
    // Moves the cursor over count bits, which must all be there.
    void Skip(std::int64_t count)
    {
        if (FPosition + count > FLimit)
            FOwner->Damaged("it ends before the picture is complete");
        FPosition += count;
    }

    std::vector<std::uint32_t> ReadCountedSubset(std::int32_t n);
    // Reads the count of a counted subset of n and moves over its code
    // without decoding it: only the split counts are read, every other
    // field's width follows from n and the counts. Returns the count.
    std::int32_t SkipCountedSubset(std::int32_t n);
    // Moves over the code of a subset of n with k ones in the same way.
    void SkipSubset(std::int32_t n, std::int32_t k);

    [[noreturn]] void Damaged(const std::string& why) const { FOwner->Damaged(why); }
    std::int64_t Position() const { return FPosition; }
    // Another cursor over the same buffer, at bit position position.
    TBitReader At(std::int64_t position) const
    {
        TBitReader other = *this;
        other.FPosition = position;
        return other;
    }

private:
    // ReadBits in the last 32 bits before the limit or the last word held.
    std::int32_t ReadBitsNearEnd(int l)
    {
        if (l == 0)
            return 0;
        if (FPosition + l > FLimit)
            FOwner->Damaged("it ends before the picture is complete");
        const std::int64_t word = FPosition >> 5;
        const int shift = static_cast<int>(FPosition & 31);
        const std::uint64_t pair = WordAt(word) | (static_cast<std::uint64_t>(WordAt(word + 1)) << 32);
        std::uint32_t v = static_cast<std::uint32_t>(pair >> shift);
        if (l < 32)
            v &= (1u << l) - 1u;
        FPosition += l;
        return static_cast<std::int32_t>(v);
    }
    std::uint32_t WordAt(std::int64_t index) const { return index < FHeld ? FWords[index] : 0u; }

    const std::uint32_t* FWords;
    std::int64_t FHeld;
    std::int64_t FLimit;
    std::int64_t FFastEnd;   // from FPosition <= FFastEnd - 32, a read stays within FLimit and both words are held
    std::int64_t FPosition;
    const TZOVbits* FOwner;
};
