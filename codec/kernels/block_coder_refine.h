// The parts of the fast block coder's decoder shared by its portable build
// (block_coder_fast.cpp) and its AVX2 build (x86/block_coder_avx2.cpp): bit
// reversal, field limits and the refinement of a record's values. Internal
// to those two files.
#pragma once

#include "bit_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>

#define ZOV_CODER_INLINE inline __attribute__((always_inline))

namespace {

inline std::uint32_t Reverse32(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// ReversedBytes[b]: the 8 bits of b in reverse order.
constexpr std::array<std::uint8_t, 256> ReversedBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            table[b] = static_cast<std::uint8_t>(table[b] | (((b >> i) & 1u) << (7 - i)));
    return table;
}();

// Limit whose binary digits are m (0 <= m <= 32).
inline std::int32_t LimitOf(int m) { return m >= 32 ? -1 : static_cast<std::int32_t>((1u << m) - 1u); }

// The m bits of v < 2^m (m from 0 to 31) in reverse order; the table for a
// byte, which is the common case.
inline std::uint32_t ReverseLow(std::uint32_t v, int m)
{
    if (m <= 8)
        return static_cast<std::uint32_t>(ReversedBytes[v]) >> (8 - m);
    return Reverse32(v) >> (32 - m);
}

// The refinement bits of a record's list come 32 at a time (never more
// than there are) into a buffer that each value's m digits are taken from.
template <class Reader>
struct TRefinementBits {
    Reader& In;
    std::int64_t Left;
    std::uint64_t Pending = 0;
    int Held = 0;
    ZOV_CODER_INLINE void Ensure(int m)
    {
        if (Held < m) {
            const int more = static_cast<int>(std::min<std::int64_t>(32, Left));
            Pending |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(In.ReadBits(LimitOf(more)))) << Held;
            Held += more;
            Left -= more;
        }
    }
    ZOV_CODER_INLINE std::uint32_t Take(int m)   // 0 <= m <= 32
    {
        const std::uint32_t digits = static_cast<std::uint32_t>(Pending & ((std::uint64_t{1} << m) - 1u));
        Pending >>= m;
        Held -= m;
        return digits;
    }
};

// Value c of the list from its level m (at most 29: the thresholds stay
// below 2^30), its refinement digits and its sign bit.
template <class Reader>
ZOV_CODER_INLINE std::uint32_t RefinedValue(TRefinementBits<Reader>& refine, int m, std::uint32_t s, bool positive)
{
    refine.Ensure(m);
    const std::uint32_t q = (1u << m) | ReverseLow(refine.Take(m), m);
    const std::uint32_t value = q * s;
    return positive ? value : 0u - value;
}

// Every value of the list of j: q's digits below its top bit from in (which
// holds refinementBits of them), and from signs a sign each.
// Groups (as RefineGroupsAvx2) makes the values of groups of eight where it
// can and returns how many.
template <class Groups>
ZOV_CODER_INLINE void RefineValuesWith(Groups groups, TBitReader& in, TBitReader& signs, const std::uint8_t* level,
                                       std::int32_t j, std::int64_t refinementBits, std::uint32_t s,
                                       std::uint32_t* value)
{
    TRefinementBits<TBitReader> refine{in, refinementBits};
    for (std::int32_t c = 0; c < j; c += 32) {
        const int count = std::min<std::int32_t>(32, j - c);
        const std::uint32_t word = static_cast<std::uint32_t>(signs.ReadBits(LimitOf(count)));
        int b = groups(refine, level + c, count, word, s, value + c);
        for (; b < count; ++b)
            value[c + b] = RefinedValue(refine, level[c + b], s, (word >> b) & 1u);
    }
}

} // namespace
