// TZOV::Encode, Decode and LoadFromFile: the plain or the fast whole-picture
// codec, as the options choose.
#include "fastpath.h"
#include "reference.h"
#include "thread_pool.h"

void EncodeFast(TZOV& codec, TZOVbits& bits, TZOV& recon, const TStepRequest& request, TThreadPool& pool,
                bool reconstruct);
void DecodeFast(TZOV& codec, TZOVbits& bits, TThreadPool& pool);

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
    TThreadPool pool(options.Threads);
    EncodeFast(*this, bits, recon, request, pool, options.Reconstruct);
}

void TZOV::Decode(TZOVbits& bits, const TCodecOptions& options)
{
    if (options.Plain) {
        DecodePlain(*this, bits);
        return;
    }
    TThreadPool pool(options.Threads);
    DecodeFast(*this, bits, pool);
}

void TZOV::LoadFromFile(const std::string& name, const TCodecOptions& options)
{
    TZOVbits bits;
    bits.LoadFromFile(name);
    Decode(bits, options);
    bits.Clear();
    FBits = nullptr;  // the buffer dies here
}
