#pragma once

#include <cmath>

/** True when every sample is exactly zero (of either sign): what the effects check before they
    leave a block out. */
inline bool isSilent (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (std::abs (samples[i]) > 0.0f)
            return false;

    return true;
}
