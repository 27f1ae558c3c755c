// TZOV::Encode, Decode and LoadFromFile: the plain or the fast whole-picture
// codec, as the options choose.
#include "reference.h"
#include "thread_pool.h"

void EncodeFast(TZOV& codec, TZOVbits& bits, TZOV& recon, const std::int32_t (&targets)[3], TThreadPool& pool,
                bool reconstruct);
void DecodeFast(TZOV& codec, TZOVbits& bits, TThreadPool& pool);

void TZOV::Encode(TZOVbits& bits, TZOV& recon, std::int32_t lumaTarget, std::int32_t cbTarget,
                  std::int32_t crTarget, const TCodecOptions& options)
{
    if (options.Plain) {
        EncodePlain(*this, bits, recon, lumaTarget, cbTarget, crTarget);
        return;
    }
    TThreadPool pool(options.Threads);
    const std::int32_t targets[3] = {lumaTarget, cbTarget, crTarget};
    EncodeFast(*this, bits, recon, targets, pool, options.Reconstruct);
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
