#pragma once

#include <cstdint>
#include <cstring>

/** True when every sample is a finite number: no NaN and no infinity among them.

    A float is one of those exactly when its exponent bits are all ones. The loop counts such
    samples instead of stopping at the first, so it has no branch and the compiler vectorises it:
    the filters and effects check each block they produce, and almost never find one.
*/
inline bool allFinite (const float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000;
    std::uint32_t nonFinite = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        nonFinite += (bits & exponentBits) == exponentBits ? 1u : 0u;
    }

    return nonFinite == 0;
}
