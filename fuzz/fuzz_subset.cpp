// Fuzz target: ReadCountedSubset for an n taken from the input over the
// input's remaining bytes as the bit stream.
//
// Input: byte 0 picks a magnitude e (n < 2^(e+1), at most 4194304, the
// largest block), bytes 1-3 the low bits of n, the rest is the stream.
// A set that decodes must occupy exactly the array's n bits, and coding it
// again must give back exactly the bits consumed: the code is one-to-one.
#include "zovbits.h"
#include "zov_errors.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int32_t MaxN = 4194304;

bool BitAt(const std::uint32_t* words, std::int64_t p) { return (words[p >> 5] >> (p & 31)) & 1u; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    BuildBinomTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    int e = data[0] % 23;
    std::uint32_t low = data[1] | (data[2] << 8) | (static_cast<std::uint32_t>(data[3]) << 16);
    std::int32_t n = std::min<std::int32_t>(MaxN, static_cast<std::int32_t>(low & ((2u << e) - 1u)));

    // The stream as a container holding exactly the remaining bytes.
    std::size_t body = size - 4;
    std::vector<std::uint8_t> container(4 + body);
    std::uint32_t words = static_cast<std::uint32_t>((body + 3) / 4);
    for (int i = 0; i < 4; ++i)
        container[i] = static_cast<std::uint8_t>(words >> (8 * i));
    std::copy(data + 4, data + size, container.begin() + 4);

    TZOVbits in;
    in.LoadFromBytes(container.data(), container.size(), "fuzz input");
    std::vector<std::uint32_t> set;
    try {
        set = in.ReadCountedSubset(n);
    } catch (const DamagedStreamError&) {
        return 0;  // the stream cannot hold a set of n bits
    }
    if (set.size() != (static_cast<std::size_t>(n) + 31) / 32)
        std::abort();
    if (n % 32 != 0 && (set.back() >> (n % 32)) != 0)
        std::abort();  // a bit set beyond n
    std::int32_t k = 0;
    for (std::uint32_t w : set)
        k += std::popcount(w);

    TZOVbits out;
    out.Reset();
    out.WriteCountedSubset(set.data(), n, k);
    if (out.FPosition != in.FPosition)
        std::abort();  // the reader consumed a different number of bits than the writer writes
    for (std::int64_t p = 0; p < out.FPosition; ++p)
        if (BitAt(out.Words(), p) != BitAt(in.Words(), p))
            std::abort();  // the set re-codes differently
    out.Clear();
    in.Clear();
    return 0;
}
