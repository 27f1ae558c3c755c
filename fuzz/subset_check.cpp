// Fuzz property: ReadCountedSubset over any bits either reports damage or
// yields a set that codes back to exactly the bits it consumed.
#include "fuzz_checks.h"
#include "zovbits.h"
#include "zov_errors.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace {

constexpr std::int32_t MaxN = 4194304;   // the largest block

// Bit 0 is the lowest bit of word 0, so bit 37 is bit 5 of word 1.
bool BitAt(const std::uint32_t* words, std::int64_t p) { return (words[p >> 5] >> (p & 31)) & 1u; }

} // namespace

std::string CheckSubsetInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return {};
    // With e from 0 to 22, small sets come up about as often as huge ones: e = 3 keeps four low
    // bits, so n is 0 to 15, while e = 22 can reach 8388607 and needs the cap at MaxN.
    int e = data[0] % 23;
    std::uint32_t low = data[1] | (data[2] << 8) | (static_cast<std::uint32_t>(data[3]) << 16);
    std::int32_t n = std::min<std::int32_t>(MaxN, static_cast<std::int32_t>(low & ((2u << e) - 1u)));

    // The stream as a container holding exactly the remaining bytes.
    std::size_t body = size - 4;
    std::vector<std::uint8_t> container(4 + body);
    // The word count is rounded up and stored low byte first: 5 remaining bytes announce 2 words.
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
        return {};  // the stream cannot hold a set of n bits
    }
    if (set.size() != (static_cast<std::size_t>(n) + 31) / 32)
        return "the set has " + std::to_string(set.size()) + " words for n = " + std::to_string(n);
    // When n is a multiple of 32 the last word has no spare bits, and for n = 0 the set is empty,
    // so back() must not be reached.
    if (n % 32 != 0 && (set.back() >> (n % 32)) != 0)
        return "a bit beyond n = " + std::to_string(n) + " is set";
    // ReadCountedSubset returns just the set, so the k that the writer needs is counted from its
    // bits.
    std::int32_t k = 0;
    for (std::uint32_t w : set)
        k += std::popcount(w);

    TZOVbits out;
    out.Reset();
    out.WriteCountedSubset(set.data(), n, k);
    std::string failure;
    if (out.FPosition != in.FPosition) {
        failure = "n = " + std::to_string(n) + ", k = " + std::to_string(k) + ": read " +
                  std::to_string(in.FPosition) + " bits, the writer writes " + std::to_string(out.FPosition);
    } else {
        // The lengths are equal here, so one bound serves both buffers; the loop stops at the
        // first differing bit.
        for (std::int64_t p = 0; p < out.FPosition && failure.empty(); ++p)
            if (BitAt(out.Words(), p) != BitAt(in.Words(), p))
                failure = "n = " + std::to_string(n) + ", k = " + std::to_string(k) +
                          ": the set codes differently at bit " + std::to_string(p);
    }
    out.Clear();
    in.Clear();
    return failure;
}
