#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

/** True when every sample is exactly zero (of either sign): what the effects check before they
    leave a block out. A NaN is no silence: a block that holds one is never left out.

    Zero is the only float whose bits other than the sign are all 0, and a NaN's never are. The
    bits are or-ed together run by run, which leaves the compiler loops without branches to
    vectorise, since an idle instance looks at every sample of its silent blocks several times;
    sound still ends the look after its first run.
*/
inline bool isSilent (const float* samples, int numSamples) noexcept
{
    constexpr int runLength = 128;
    constexpr std::uint32_t allButTheSign = 0x7fffffff;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto end = std::min (numSamples, start + runLength);
        std::uint32_t bits = 0;

        for (int i = start; i < end; ++i)
        {
            std::uint32_t sampleBits;
            std::memcpy (&sampleBits, samples + i, sizeof (sampleBits));
            bits |= sampleBits;
        }

        if ((bits & allButTheSign) != 0)
            return false;
    }

    return true;
}
