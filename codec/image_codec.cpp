// TZOV::Encode, Decode and LoadFromFile: adapters over the plain codec and
// the fast pipeline, as the options choose.
#include "pipeline.h"
#include "reference.h"
#include "thread_pool.h"

void TZOV::Encode(TZOVbits& bits, TZOV& recon, std::int32_t lumaTarget, std::int32_t cbTarget,
                  std::int32_t crTarget, const TCodecOptions& options)
{
    TStepRequest request;
    request.Targets[0] = lumaTarget;
    request.Targets[1] = cbTarget;
    request.Targets[2] = crTarget;
    request.Rule = options.StepRule;
    Encode(bits, recon, request, options);
}

void TZOV::Encode(TZOVbits& bits, TZOV& recon, const TStepRequest& request, const TCodecOptions& options)
{
    if (options.Plain) {
        EncodePlain(*this, bits, recon, request);
        return;
    }
    // Always on a pool (of one thread too): the records are joined only
    // when all are coded, so a failure leaves the buffer as it was.
    TPoolLease pool(options.Threads);
    TSampleSink sink;
    if (options.Reconstruct)
        sink.Planes = &recon;
    else
        recon.SetSize(FTiling.Size);
    FStatistics = EncodeBlocks({nullptr, this}, sink, bits, request, &*pool);
    FBits = &bits;
}

void TZOV::Decode(TZOVbits& bits, const TCodecOptions& options)
{
    FBits = &bits;
    if (options.Plain) {
        DecodePlain(*this, bits);
        return;
    }
    if (TThreadPool::ThreadsFor(options.Threads) == 1) {
        DecodeBlocks(bits, {nullptr, this}, nullptr);
        return;
    }
    TPoolLease pool(options.Threads);
    DecodeBlocks(bits, {nullptr, this}, &*pool);
}

void TZOV::LoadFromFile(const std::string& name, const TCodecOptions& options)
{
    TZOVbits bits;
    bits.LoadFromFile(name);
    Decode(bits, options);
    bits.Clear();
    FBits = nullptr;  // the buffer dies here
}
