// Test helpers: bits of a buffer as a "0101" string in stream order.
#pragma once

#include "zovbits.h"

#include <string>

inline std::string BitString(const TZOVbits& bits, std::int32_t from, std::int32_t to)
{
    std::string s;
    for (std::int32_t p = from; p < to; ++p)
        s += ((bits.Words()[p >> 5] >> (p & 31)) & 1u) ? '1' : '0';
    return s;
}

inline std::string BitString(const TZOVbits& bits) { return BitString(bits, 0, bits.FPosition); }

// Writes a "0101" string into a buffer at its cursor.
inline void WriteBitString(TZOVbits& bits, const std::string& s)
{
    for (char c : s)
        bits.WriteBit(c == '1');
}
