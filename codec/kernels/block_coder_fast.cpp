// The fast block coder: the same records as the plain one, with the passes
// over a shrinking candidate list instead of all n coefficients.
//
// Why the records are the same: with h = s div 2 and q = (|v| + h) div s,
// |v| + h >= s * 2^(k-1) exactly when q >= 2^(k-1). So pass 1's map is
// |v| >= s - h over all coefficients, pass k's candidates are pass k-1's
// survivors in index order and its map bit is q >= 2^(k-1); a survivor of
// m + 1 passes reaches s 2^m, and its refinement bits (d = s 2^(m-1) .. s)
// are the m low binary digits of q, most significant first. The
// dequantised value is q s with the sign of v.
#include "fastpath.h"
#include "thread_pool.h"
#include "block_coder_refine.h"
#include "record_words.h"
#include "x86/block_coder_avx2.h"

#include "subset_reading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <type_traits>

namespace {

constexpr std::int64_t ThresholdLimit = std::int64_t{1} << 30;
// The top bit of a pass 1 list entry: the coefficient is positive.
constexpr std::uint32_t SignBit = 0x80000000u;

inline std::uint32_t Magnitude(std::int32_t v)
{
    std::uint32_t u = static_cast<std::uint32_t>(v);
    return v < 0 ? 0u - u : u;
}

// Grows a scratch list to at least size entries; never shrinks it, so that
// a list sized for a long run is not cleared again for every record.
template <class T>
void GrowTo(std::vector<T>& list, std::size_t size)
{
    if (list.size() < size)
        list.resize(size);
}

// Word w of pass 1's map over run[0 .. n), base = 32 w: whole words by
// SignificantWord, the last one coefficient by coefficient.
inline std::uint32_t MapWord(const std::int32_t* run, std::int32_t base, std::int32_t n, std::int32_t limit)
{
    if (n - base >= 32)
        return SignificantWord(run + base, limit);
    std::uint32_t word = 0;
    for (std::int32_t b = 0; b < n - base; ++b)
        word |= static_cast<std::uint32_t>(Magnitude(run[base + b]) >= static_cast<std::uint32_t>(limit)) << b;
    return word;
}

// Pass 1's list entries of map word w: for each one, q = (|v| + h) div s
// with the sign of v (v > 0) in its top bit, which q < 2^30 leaves free,
// and its index where index is wanted. Returns the count after them.
template <bool WithIndex>
inline std::int32_t ListWord(const std::int32_t* run, std::size_t w, std::uint32_t word, std::uint32_t h,
                             const TDivider& divide, std::uint32_t* quotient, std::int32_t* index, std::int32_t c)
{
    // Without branches on the sign, which is as likely either way: for
    // v > 0 (and only then) the top bit of 0 - v is set.
    const TDivider by = divide;   // in registers, whatever the lists alias
    while (word != 0) {
        const std::int32_t at = static_cast<std::int32_t>(32 * w) + std::countr_zero(word);
        if constexpr (WithIndex)
            index[c] = at;
        const std::uint32_t u = static_cast<std::uint32_t>(run[at]);
        const std::uint32_t negative = 0u - (u >> 31);
        quotient[c] = by(((u ^ negative) - negative) + h) | ((0u - u) & SignBit);
        ++c;
        word &= word - 1;
    }
    return c;
}

template <bool WithIndex>
std::int32_t ListSignificantWith(const std::int32_t* run, std::int32_t n, std::uint32_t h, std::int32_t limit,
                                 const TDivider& divide, std::uint32_t* map, std::uint32_t* quotient,
                                 std::int32_t* index)
{
    const std::size_t words = (static_cast<std::size_t>(n) + 31) / 32;
    std::int32_t c = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint32_t word = MapWord(run, static_cast<std::int32_t>(32 * w), n, limit);
        map[w] = word;
        c = ListWord<WithIndex>(run, w, word, h, divide, quotient, index, c);
    }
    return c;
}

// Each map word's ones are listed as soon as the word is made, while its
// coefficients are at hand.
std::int32_t ListSignificantPortable(const std::int32_t* run, std::int32_t n, std::uint32_t h, std::int32_t limit,
                                     const TDivider& divide, std::uint32_t* map, std::uint32_t* quotient,
                                     std::int32_t* index)
{
    return index != nullptr ? ListSignificantWith<true>(run, n, h, limit, divide, map, quotient, index)
                            : ListSignificantWith<false>(run, n, h, limit, divide, map, quotient, index);
}

// WriteCountedSubset with the subtrees of a long map coded on the pool.
void WriteCountedSubsetOn(TZOVbits& bits, const std::uint32_t* map, std::int32_t n, std::int32_t k, TThreadPool* pool)
{
    if (pool == nullptr || n <= ParallelRun) {
        bits.WriteCountedSubset(map, n, k);
        return;
    }
    bits.WriteBits(k, n);
    const std::vector<TSubsetPiece> plan = PlanSubset(map, 0, n, k, 4);
    std::vector<std::size_t> leaves;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (!plan[i].Split)
            leaves.push_back(i);
    std::vector<TZOVbits> codes(plan.size());
    pool->RunGroup(leaves.size(), [&](std::size_t i) {
        const TSubsetPiece& piece = plan[leaves[i]];
        TZOVbits& code = codes[leaves[i]];
        code.Reset();
        code.WriteSubset(map, piece.First, piece.N, piece.K);
    });
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].Split)
            bits.WriteBounded(plan[i].N, plan[i].K, plan[i].H, plan[i].D);
        else
            bits.AppendBits(codes[i]);
    }
}

} // namespace

std::int32_t EncodeRecordInPlace(TZOVbits& bits, std::int32_t* run, std::int32_t n, std::int32_t s,
                                 TCoderScratch& scratch, const TRecordOptions& options)
{
    const bool reversed = options.Reversed, dequantise = options.Dequantise;
    TThreadPool* const pool = options.Pool;
    bits.WriteBits(s, 255 * n);
    const std::int32_t h = s / 2;
    const std::int32_t limit = s - h;
    const std::size_t words = (static_cast<std::size_t>(n) + 31) / 32;
    scratch.Map.resize(words);
    std::uint32_t* map = scratch.Map.data();

    // Pass 1 over all coefficients: the map, then the list of its ones. A
    // long run is cut in pieces of words on the pool; each piece's ones go
    // behind those of the pieces before it.
    const bool parallel = pool != nullptr && n > ParallelRun;
    const std::size_t pieces = parallel ? PoolPieces : 1;
    auto wordsFrom = [&](std::size_t i) { return words * i / pieces; };
    std::int32_t counts[PoolPieces + 1] = {};   // ones before piece i
    auto mapPiece = [&](std::size_t i) {
        std::int32_t ones = 0;
        for (std::size_t w = wordsFrom(i); w < wordsFrom(i + 1); ++w) {
            const std::uint32_t word = MapWord(run, static_cast<std::int32_t>(32 * w), n, limit);
            map[w] = word;
            ones += CountBits(word);
        }
        counts[i + 1] = ones;
    };
    // The list of pass 1's ones (ListWord), with the indices only when the
    // run gets its dequantised values; on one thread into lists with room
    // for all n, whose storage is kept between records and never cleared,
    // so that only the entries written cost memory.
    const TDivider divide(static_cast<std::uint32_t>(s));
    const TCoderKernels& kernels = CoderKernels(ActiveKernels());
    std::int32_t* index = nullptr;
    std::uint32_t* quotient = nullptr;
    auto lists = [&](std::size_t size) {
        if (dequantise)
            index = scratch.Indices.Room(size);
        quotient = scratch.Quotients.Room(size);
    };
    std::int32_t j = 0;
    if (parallel) {
        pool->RunGroup(pieces, mapPiece);
        for (std::size_t i = 0; i < pieces; ++i)
            counts[i + 1] += counts[i];
        j = counts[pieces];
        lists(static_cast<std::size_t>(j));
        pool->RunGroup(pieces, [&](std::size_t i) {
            std::int32_t c = counts[i];
            for (std::size_t w = wordsFrom(i); w < wordsFrom(i + 1); ++w)
                c = dequantise ? ListWord<true>(run, w, map[w], static_cast<std::uint32_t>(h), divide, quotient, index, c)
                               : ListWord<false>(run, w, map[w], static_cast<std::uint32_t>(h), divide, quotient, index, c);
        });
    } else {
        lists(static_cast<std::size_t>(n) + 8);
        j = kernels.ListSignificant(run, n, static_cast<std::uint32_t>(h), limit, divide, map, quotient, index);
    }
    WriteCountedSubsetOn(bits, map, n, j, pool);
    const std::int32_t significant = j;

    // Passes 2, 3, ...: the survivors of the previous pass, at q >= 2^(k-1),
    // a map word at a time and the survivors kept without branches; pass 2
    // reads the list itself (less the signs), the later ones the survivors.
    std::uint32_t* candidates = scratch.Survivors.Room(static_cast<std::size_t>(j) + 8);
    std::int32_t d = j;
    std::uint32_t level = 2;
    for (const std::uint32_t* from = quotient; d != 0; from = candidates) {
        const std::int32_t kept = kernels.KeepSurvivors(from, d, level, from == quotient ? ~SignBit : ~0u,
                                                        candidates, map);
        WriteCountedSubsetOn(bits, map, d, kept, pool);
        d = kept;
        level *= 2;
    }

    // Refinement, the digits of q below its top bit, most significant first,
    // gathered 32 bits to a field; then the signs, 32 to a field; a long
    // list in pieces, each into a buffer of its own, joined in order.
    auto tailPiece = [&](TZOVbits& out, std::int32_t from, std::int32_t to, bool signs) {
        if (!signs) {
            // The digits are gathered most significant first, each q less
            // its top bit shifted in below the ones before, and every 32
            // of them reversed once into a field (whose first bit is bit 0).
            std::uint64_t pending = 0;   // bits not yet written, the first the highest
            int fill = 0;
            for (std::int32_t c = from; c < to; ++c) {
                const std::uint32_t q = quotient[c] & ~SignBit;
                const int m = 31 - std::countl_zero(q);
                pending = (pending << m) | (q ^ (1u << m));
                fill += m;
                if (fill >= 32) {
                    fill -= 32;
                    out.WriteBits(static_cast<std::int32_t>(Reverse32(static_cast<std::uint32_t>(pending >> fill))), -1);
                    pending &= (std::uint64_t{1} << fill) - 1u;
                }
            }
            if (fill != 0)
                out.WriteBits(static_cast<std::int32_t>(Reverse32(static_cast<std::uint32_t>(pending << (32 - fill)))),
                              LimitOf(fill));
            return;
        }
        for (std::int32_t c = from; c < to; c += 32) {
            const int count = std::min<std::int32_t>(32, to - c);
            std::uint32_t word = 0;
            if (count == 32) {
                for (int g = 0; g < 8; ++g) {
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quotient + c + 4 * g));
                    word |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(x))) << (4 * g);
                }
            } else {
                for (int b = 0; b < count; ++b)
                    word |= (quotient[c + b] >> 31) << b;
            }
            out.WriteBits(static_cast<std::int32_t>(word), LimitOf(count));
        }
    };
    for (bool signs : {false, true}) {
        if (!parallel) {
            tailPiece(bits, 0, j, signs);
            continue;
        }
        std::vector<TZOVbits> parts(pieces);
        auto from = [&](std::size_t i) { return static_cast<std::int32_t>(static_cast<std::int64_t>(j) * i / pieces); };
        pool->RunGroup(pieces, [&](std::size_t i) {
            parts[i].Reset();
            tailPiece(parts[i], from(i), from(i + 1), signs);
        });
        for (TZOVbits& part : parts)
            bits.AppendBits(part);
    }
    if (!dequantise)
        return significant;
    // Dequantised values: q s with the sign of v, 0 elsewhere.
    auto value = [&](std::int32_t c) {
        const std::uint32_t q = quotient[c];
        const std::uint32_t magnitude = (q & ~SignBit) * static_cast<std::uint32_t>(s);
        return static_cast<std::int32_t>(q & SignBit ? magnitude : 0u - magnitude);
    };
    std::memset(run, 0, static_cast<std::size_t>(n) * 4);
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (reversed && m > 0) {
        for (std::int32_t c = 0; c < j; ++c)
            run[Reverse32(static_cast<std::uint32_t>(index[c])) >> (32 - m)] = value(c);
    } else {
        for (std::int32_t c = 0; c < j; ++c)
            run[index[c]] = value(c);
    }
    return significant;
}

namespace {

// A subtree of a subset code: the code of k ones among bits first ..
// first + n - 1, starting at bit position at of the stream.
struct TSubtree {
    std::int64_t At;
    std::int32_t First, N, K;
};

// Reads the splits at the top of a subset code (depth levels at most) in
// stream order and moves over the subtrees below them, listing where each
// begins. Its reads are those of ReadSubset, in the same order, with the
// same checks, less the ones inside the subtrees.
void ListSubtrees(TBitReader& in, std::int32_t first, std::int32_t n, std::int32_t k, int depth,
                  std::vector<TSubtree>& out)
{
    const std::int32_t c = std::min(k, n - k);
    const bool split = SubsetLeaf(n, c) == TSubsetLeaf::Split;
    if (depth == 0 || !split) {
        out.push_back({in.Position(), first, n, k});
        in.SkipSubset(n, k);
        return;
    }
    const std::int32_t h = n / 2;
    const std::int32_t d = subset_reading::ReadBounded(in, n, k, h);
    ListSubtrees(in, first, h, d, depth - 1, out);
    ListSubtrees(in, first + h, n - h, k - d, depth - 1, out);
}

// ReadCountedSubset of a long run with the subtrees below the top four
// levels of splits read on the pool, each into words of its own that are
// then merged (subtrees share the words at their ends). If the top of the
// tree cannot be read, the whole code is read in order instead, which
// reports the fault ReadCountedSubset reports.
std::vector<std::uint32_t> ReadCountedSubsetOn(TBitReader& in, std::int32_t n, TThreadPool& pool)
{
    const TBitReader start = in;
    std::vector<TSubtree> subtrees;
    try {
        const std::int32_t k = in.ReadBits(n);
        if (k < 0 || k > n)
            in.Damaged("a significance count is out of range");
        ListSubtrees(in, 0, n, k, 4, subtrees);
    } catch (const DamagedStreamError&) {
        in = start;
        return in.ReadCountedSubset(n);
    }
    // Subtree i's bits first .. first + n - 1 at bit first mod 32 of its words.
    std::vector<std::vector<std::uint32_t>> parts(subtrees.size());
    // The lowest subtree that fails is the first fault in stream order.
    pool.RunGroup(subtrees.size(), [&](std::size_t i) {
        const TSubtree& t = subtrees[i];
        const std::int32_t offset = t.First & 31;
        parts[i].assign((static_cast<std::size_t>(offset) + t.N + 31) / 32, 0u);
        TBitReader reader = in.At(t.At);
        subset_reading::ReadSubset(reader, parts[i].data(), offset, t.N, t.K);
    });
    std::vector<std::uint32_t> bits((static_cast<std::size_t>(n) + 31) / 32, 0u);
    for (std::size_t i = 0; i < subtrees.size(); ++i) {
        std::uint32_t* to = bits.data() + subtrees[i].First / 32;
        for (std::size_t w = 0; w < parts[i].size(); ++w)
            to[w] |= parts[i][w];
    }
    return bits;
}

// Each word of pass 1's map gives 32 outputs: zeros (unless zeroed), then
// its values, which follow value. Returns the value after the last one used.
const std::uint32_t* WriteOutputWords(const std::uint32_t* map, const std::uint32_t* value, std::int32_t n, std::size_t fromWord,
                      std::size_t toWord, bool zeroed, std::int32_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t w = fromWord; w < toWord; ++w) {
        std::int32_t* to = out + 32 * w;
        if (!zeroed) {
            if (static_cast<std::size_t>(n) - 32 * w >= 32) {
                for (int g = 0; g < 8; ++g)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * g), zero);
            } else {
                std::memset(to, 0, (static_cast<std::size_t>(n) - 32 * w) * 4);
            }
        }
        std::uint32_t word = map[w];
        while (word != 0) {
            to[std::countr_zero(word)] = static_cast<std::int32_t>(*value++);
            word &= word - 1;
        }
    }
    return value;
}

void RefineValuesPortable(TBitReader& in, TBitReader& signs, const std::uint8_t* level, std::int32_t j,
                          std::int64_t refinementBits, std::uint32_t s, std::uint32_t* value)
{
    RefineValuesWith([](TRefinementBits<TBitReader>&, const std::uint8_t*, int, std::uint32_t, std::uint32_t,
                        std::uint32_t*) { return 0; },
                     in, signs, level, j, refinementBits, s, value);
}

// With values, a one-thread read in natural order stops before the outputs
// and leaves pass 1's map and the signed values in the scratch instead.
template <class Reader>
void DecodeRecordWith(Reader& bits, std::int32_t* out, std::int32_t n, TCoderScratch& scratch, bool zeroed,
                      bool reversed, TThreadPool* pool, TRecordValues* values = nullptr)
{
    constexpr bool Cursor = std::is_same_v<Reader, TBitReader>;
    const bool parallel = Cursor && pool != nullptr && n > ParallelRun;
    const int logN = std::countr_zero(static_cast<std::uint32_t>(n));
    const bool reverse = reversed && logN > 0;
    // On one thread in natural order the outputs are written once, in
    // order, at the end (zeros and values together); otherwise cleared
    // here and the values scattered.
    const bool inOrder = !parallel && !reverse;
    const std::int32_t s = bits.ReadBits(255 * n);
    if (!zeroed && parallel) {
        // Cleared in pieces on the pool: the first touch of a long run.
        InPieces(*pool, n, [&](std::int64_t from, std::int64_t to) {
            std::memset(out + from, 0, static_cast<std::size_t>(to - from) * 4);
        });
    } else if (!zeroed && !inOrder) {
        std::memset(out, 0, static_cast<std::size_t>(n) * 4);
    }

    // Pass 1's map stays in scratch.Map for the outputs; the later passes'
    // maps go to scratch.Quotient (which decoding has no other use for).
    // The first (d + 31) / 32 words are a pass's map; the long ones of a
    // pool come back in arrays of their own.
    auto readMap = [&](std::vector<std::uint32_t>& map, std::int32_t d, bool inPieces) {
        const std::size_t used = (static_cast<std::size_t>(d) + 31) / 32;
        if constexpr (Cursor) {
            if (inPieces) {
                map = ReadCountedSubsetOn(bits, d, *pool);
                return used;
            }
        }
        if (map.size() < used)
            map.resize(used);
        std::memset(map.data(), 0, used * 4);
        subset_reading::ReadCountedSubsetInto(bits, map.data(), d);
        return used;
    };
    const std::size_t words = readMap(scratch.Map, n, parallel);
    const std::uint32_t* firstMap = scratch.Map.data();
    std::int32_t j = 0;
    for (std::size_t w = 0; w < words; ++w)
        j += CountBits(firstMap[w]);
    // A step of 0 cannot make anything significant, and no encoder writes a
    // pass beyond the threshold 2^30.
    if (j != 0 && (s == 0 || s >= ThresholdLimit))
        bits.Damaged("a block record's thresholds are out of range");

    scratch.Level.assign(static_cast<std::size_t>(j), 0);
    GrowTo(scratch.Candidates, static_cast<std::size_t>(j) + 8);
    std::uint8_t* level = scratch.Level.data();
    std::uint32_t* candidates = scratch.Candidates.data();
    // Pass 2's candidates are all of pass 1's ones, so its map positions
    // are list positions themselves.
    std::int32_t d = j;
    std::int64_t refinementBits = 0;   // one per survivor of each pass after the first
    std::int64_t t = 2 * static_cast<std::int64_t>(s);
    for (bool second = true; d != 0; second = false) {
        const std::size_t used = readMap(scratch.Quotient, d, parallel && d > ParallelRun / 4);
        const std::uint32_t* map = scratch.Quotient.data();
        std::int32_t kept = 0;
        for (std::size_t w = 0; w < used; ++w) {
            std::uint32_t word = map[w];
            while (word != 0) {
                const std::size_t at = 32 * w + static_cast<std::size_t>(std::countr_zero(word));
                const std::uint32_t c = second ? static_cast<std::uint32_t>(at) : candidates[at];
                ++level[c];
                candidates[kept++] = c;
                word &= word - 1;
            }
        }
        refinementBits += kept;
        if (kept != 0 && t >= ThresholdLimit)
            bits.Damaged("a block record's thresholds are out of range");
        d = kept;
        t += t;
    }

    // Refinement bits give q's digits below its top bit, then the signs.
    std::uint32_t* magnitude = candidates;   // the candidate list is no longer needed
    // The magnitudes of list entries from .. to - 1, whose digits are the
    // next count bits of in.
    auto refine = [&](Reader& in, std::int32_t from, std::int32_t to, std::int64_t count) {
        TRefinementBits<Reader> digits{in, count};
        for (std::int32_t c = from; c < to; ++c)
            magnitude[c] = RefinedValue(digits, level[c], static_cast<std::uint32_t>(s), true);
    };
    if constexpr (Cursor) {
        if (inOrder) {
            // One walk over the list: each one's refinement bits (q's digits
            // below its top bit) and, from a second cursor past all of them,
            // its sign.
            TBitReader signs = bits.At(bits.Position() + refinementBits);
            CoderKernels(ActiveKernels())
                .RefineValues(bits, signs, level, j, refinementBits, static_cast<std::uint32_t>(s), magnitude);
            bits = signs;
            // Eight zeros after the values, which the vector writer may read.
            std::fill(magnitude + j, magnitude + j + 8, 0u);
            if (values != nullptr)
                *values = TRecordValues(n, firstMap, magnitude);
            else
                WriteOutputWords(firstMap, magnitude, n, 0, words, zeroed, out);
            return;
        }
    }
    if (inOrder) {
        // Every magnitude from its refinement digits, then the signs turn
        // them into values in place.
        refine(bits, 0, j, refinementBits);
        for (std::int32_t c = 0; c < j; c += 32) {
            const int count = std::min<std::int32_t>(32, j - c);
            const std::uint32_t word = static_cast<std::uint32_t>(bits.ReadBits(LimitOf(count)));
            for (int b = 0; b < count; ++b) {
                const std::uint32_t value = magnitude[c + b];
                magnitude[c + b] = (word >> b) & 1u ? value : 0u - value;
            }
        }
        WriteOutputWords(firstMap, magnitude, n, 0, words, zeroed, out);
        return;
    }

    // The significant indices of pass 1 for the scattered outputs.
    GrowTo(scratch.Index, static_cast<std::size_t>(j));
    std::int32_t* index = scratch.Index.data();
    for (std::size_t w = 0, c = 0; w < words; ++w) {
        std::uint32_t word = firstMap[w];
        while (word != 0) {
            index[c++] = static_cast<std::int32_t>(32 * w) + std::countr_zero(word);
            word &= word - 1;
        }
    }
    auto sign = [&](Reader& in, std::int32_t from, std::int32_t to) {
        for (std::int32_t c = from; c < to; c += 32) {
            const int count = std::min<std::int32_t>(32, to - c);
            const std::uint32_t word = static_cast<std::uint32_t>(in.ReadBits(LimitOf(count)));
            for (int b = 0; b < count; ++b) {
                const std::int32_t value = static_cast<std::int32_t>(magnitude[c + b]);
                const std::uint32_t at = static_cast<std::uint32_t>(index[c + b]);
                out[reverse ? Reverse32(at) >> (32 - logN) : at] = (word >> b) & 1u ? value : -value;
            }
        }
    };
    if constexpr (Cursor) {
        if (parallel) {
            // Pieces of the list at multiples of 32, so that every piece's
            // sign fields are whole; a piece's refinement bits start after
            // the levels of the pieces before it.
            constexpr std::size_t pieces = PoolPieces;
            auto from = [&](std::size_t i) {
                return static_cast<std::int32_t>((static_cast<std::int64_t>(j) * i / pieces) & ~std::int64_t{31});
            };
            std::vector<std::int64_t> refineAt(pieces + 1, 0);
            for (std::size_t i = 0; i < pieces; ++i) {
                std::int64_t bitsOfPiece = 0;
                for (std::int32_t c = from(i); c < (i + 1 == pieces ? j : from(i + 1)); ++c)
                    bitsOfPiece += level[c];
                refineAt[i + 1] = refineAt[i] + bitsOfPiece;
            }
            const std::int64_t first = bits.Position();
            const std::int64_t signsAt = first + refineAt[pieces];
            // Refinement of every piece before any sign, as the fields stand
            // in the stream: the lowest piece that fails is the first fault.
            pool->RunGroup(pieces, [&](std::size_t i) {
                TBitReader in = bits.At(first + refineAt[i]);
                refine(in, from(i), i + 1 == pieces ? j : from(i + 1), refineAt[i + 1] - refineAt[i]);
            });
            pool->RunGroup(pieces, [&](std::size_t i) {
                TBitReader in = bits.At(signsAt + from(i));
                sign(in, from(i), i + 1 == pieces ? j : from(i + 1));
            });
            bits.Skip(refineAt[pieces] + j);
            return;
        }
    }
    refine(bits, 0, j, refinementBits);
    sign(bits, 0, j);
}

} // namespace

void DecodeRecord(TZOVbits& bits, std::int32_t* out, std::int32_t n, TCoderScratch& scratch,
                  const TRecordOptions& options)
{
    DecodeRecordWith(bits, out, n, scratch, options.Zeroed, options.Reversed, nullptr);
}

void DecodeRecord(TBitReader& bits, std::int32_t* out, std::int32_t n, TCoderScratch& scratch,
                  const TRecordOptions& options)
{
    DecodeRecordWith(bits, out, n, scratch, options.Zeroed, options.Reversed, options.Pool);
}

TRecordValues ReadRecordValues(TBitReader& bits, std::int32_t n, TCoderScratch& scratch)
{
    TRecordValues values;
    DecodeRecordWith(bits, nullptr, n, scratch, false, false, nullptr, &values);
    return values;
}

namespace {

const std::uint32_t* WriteRecordWordsPortable(const std::uint32_t* map, const std::uint32_t* value, std::int32_t n,
                                              std::size_t fromWord, std::size_t toWord, std::int32_t* out)
{
    return WriteOutputWords(map, value, n, fromWord, toWord, false, out);
}

std::int32_t KeepSurvivorsPortable(const std::uint32_t* from, std::int32_t d, std::uint32_t level, std::uint32_t mask,
                                   std::uint32_t* out, std::uint32_t* map)
{
    return KeepSurvivorsFrom(from, 0, d, level, mask, out, 0, map);
}

const std::uint32_t* WriteRecordWordsAvx2(const std::uint32_t* map, const std::uint32_t* value, std::int32_t n,
                                          std::size_t fromWord, std::size_t toWord, std::int32_t* out)
{
    // The whole words eight outputs at a time, the last part word as usual.
    const std::size_t whole = std::min(toWord, static_cast<std::size_t>(n) / 32);
    if (whole > fromWord) {
        value = WriteWholeWordsAvx2(map, value, fromWord, whole, out);
        fromWord = whole;
    }
    return WriteOutputWords(map, value, n, fromWord, toWord, false, out);
}

} // namespace

const TCoderKernels& CoderKernels(TKernelSet set)
{
    static constexpr TCoderKernels portable{RefineValuesPortable, WriteRecordWordsPortable, ListSignificantPortable,
                                            KeepSurvivorsPortable};
    static constexpr TCoderKernels avx2{RefineValuesAvx2, WriteRecordWordsAvx2, ListSignificantAvx2, KeepSurvivorsAvx2};
    return set == TKernelSet::Avx2 ? avx2 : portable;
}

bool TRecordValues::Writes(std::int32_t from, std::int32_t count) const
{
    const std::size_t toWord = (static_cast<std::size_t>(from) + static_cast<std::size_t>(count) + 31) / 32;
    std::uint32_t any = 0;
    for (std::size_t w = static_cast<std::size_t>(from) / 32; w < toWord; ++w)
        any |= FMap[w];
    return any != 0;
}

bool TRecordValues::Write(std::int32_t from, std::int32_t count, std::int32_t* out)
{
    const std::size_t fromWord = static_cast<std::size_t>(from) / 32;
    if (fromWord != FNextWord) {
        FNextValue = 0;
        for (std::size_t w = 0; w < fromWord; ++w)
            FNextValue += CountBits(FMap[w]);
        FNextWord = fromWord;
    }
    const std::size_t toWord = (static_cast<std::size_t>(from) + static_cast<std::size_t>(count) + 31) / 32;
    std::uint32_t any = 0;
    for (std::size_t w = fromWord; w < toWord; ++w)
        any |= FMap[w];
    if (any == 0) {   // zeros only, left unwritten
        FNextWord = toWord;
        return false;
    }
    FNextValue = static_cast<std::size_t>(
        CoderKernels(ActiveKernels()).WriteRecordWords(FMap, FValues + FNextValue, FN, fromWord, toWord, out) -
        FValues);
    FNextWord = toWord;
    return true;   // a significant coefficient's value is not zero
}

void SkipRecord(TBitReader& in, std::int32_t n)
{
    const std::int32_t s = in.ReadBits(255 * n);
    std::int64_t t = s;
    std::int32_t d = n;
    std::int64_t tail = 0;
    while (d != 0) {
        const std::int32_t j = in.SkipCountedSubset(d);
        if (j != 0 && (t == 0 || t >= ThresholdLimit))
            in.Damaged("a block record's thresholds are out of range");
        tail += j;   // pass 1: a sign bit each; later passes: a refinement bit each
        d = j;
        t += t;
    }
    in.Skip(tail);
}
