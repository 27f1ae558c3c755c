// The plain algorithms, written as the format defines them. They stay
// compiled beside the fast versions; tests compare the two, and the
// converter's --plain switch selects them.
#pragma once

#include "zov.h"

#include <cstdint>

// Recursive bisection; the fast versions use the bit rule of the order.
void GatherBlockPlain(const IntMatrix& matrix, TPoint pos, TPoint dim, std::int32_t* run);
void ScatterBlockPlain(IntMatrix& matrix, TPoint pos, TPoint dim, const std::int32_t* run);

// Walsh-Hadamard transform with two temporaries of n / 2 per call.
void ForwardWHTPlain(std::int32_t* plane, std::int32_t start, std::int32_t n);
void InverseWHTPlain(std::int32_t* plane, std::int32_t start, std::int32_t n);

// Block record into and out of codec.FBits, every pass over all n. The
// encoder returns the coefficients its first pass found significant.
std::int32_t EncodeBlockPlain(TZOV& codec, const std::int32_t* coeffs, std::int32_t* out, std::int32_t n,
                              std::int32_t s);
void DecodeBlockPlain(TZOV& codec, std::int32_t* out, std::int32_t n);

// Doubling and bisection over KeptPermille.
std::int32_t FindStepPlain(const std::int32_t* coeffs, std::int32_t n, std::int32_t target);

// What the keep-one rule makes of the step s FindStep chose for a block:
// 2 D + 1, D the largest magnitude below the smallest one s keeps (below the
// largest magnitude when s keeps none), which keeps exactly what s keeps, or
// the largest ones; s itself for an all-zero block.
std::int32_t KeepOneStep(const std::int32_t* coeffs, std::int32_t n, std::int32_t s);

// The step the encoder writes for a block FindStep gave step s: s itself,
// unless its thresholds would pass 2^30 or the step field could not carry it
// while a coefficient survives. Throws LimitError when no step can code it.
std::int32_t CodableStep(const std::int32_t* coeffs, std::int32_t n, std::int32_t s);

// The step written for a block at a target: FindStepPlain, then the rule,
// then CodableStep.
std::int32_t RecordStepPlain(const std::int32_t* coeffs, std::int32_t n, std::int32_t target, TStepRule rule);
// The step written for plane p's block as the request asks.
std::int32_t RecordStepPlain(const TStepRequest& request, int p, const std::int32_t* coeffs, std::int32_t n);

// Whole picture with the plain algorithms only, on one thread.
void EncodePlain(TZOV& codec, TZOVbits& bits, TZOV& recon, const TStepRequest& request);
void DecodePlain(TZOV& codec, TZOVbits& bits);
void TransformAllPlain(TZOV& codec);
void UntransformAllPlain(TZOV& codec);
// Picture exchange through row matrices and the recursive bisection.
void FromBitmapPlain(TZOV& codec, TBitmap& bitmap);
void ToBitmapPlain(const TZOV& codec, TBitmap& bitmap);
