// The fast whole-picture codec: one pipeline, a block at a time, behind
// TZOV::Encode and Decode, EncodePicture and DecodePicture.
//
// Samples come from a picture or from a codec object's planes; what the
// stream decodes to (the reconstruction, when encoding) goes to a picture,
// to planes, or nowhere. On one thread the blocks go in stream order, each
// record straight into or out of the stream. On a pool every block is a
// task, the largest first: its three records are coded into buffers of
// their own and joined in record order, and decoding hands a block over as
// soon as the walk over the stream has passed its records; a long block's
// work is shared among the threads. The output never depends on the number
// of threads, and failures are reported for the first record in order. The
// stream writer and reader (stream.h) own the stream's layout; the step of
// every record comes from RecordStep, the step chooser.
#pragma once

#include "fastpath.h"
#include "stream.h"

class TThreadPool;

struct TSampleSource {
    const TBitmap* Picture = nullptr;   // one of the two
    const TZOV* Planes = nullptr;
};

struct TSampleSink {
    TBitmap* Picture = nullptr;   // at most one of the two; none: nowhere
    TZOV* Planes = nullptr;
    // Encoding from a picture into a sink: per plane the sum of the squared
    // differences between the picture's samples and the decoded ones.
    std::uint64_t* SquaredError = nullptr;
};

// Encodes the source into bits and sizes the sink to the source (planes
// with SetSize, a picture uncleared). Without a pool the records go
// straight into bits, which a failure leaves unspecified; with one, bits is
// untouched unless every record was coded.
TStreamStatistics EncodeBlocks(const TSampleSource& source, const TSampleSink& sink, TZOVbits& bits,
                               const TStepRequest& request, TThreadPool* pool);

// Decodes the stream at bits' cursor into the sink, sized to the stream's
// picture; bits ends as reading every record through it would. After a
// failure the sink's samples are unspecified.
TTiling DecodeBlocks(TZOVbits& bits, const TSampleSink& sink, TThreadPool* pool);
