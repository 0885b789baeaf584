#pragma once

#include <juce_core/juce_core.h>

/** Moves a juce::Random on by a number of draws at once, leaving it exactly where that many calls
    of nextInt or nextFloat would have left it.

    The generator is the linear congruence s -> (a s + c) mod 2^48. Composing that step with itself
    gives another step of the same form, so n draws fold into one multiply-add whose factors come
    from the binary digits of n (log2 n squarings). A voice whose noise is silent for a whole
    render call skips its draws this way, and its noise later goes on with the very same sequence
    as if every sample had drawn. */
inline void jumpAhead (juce::Random& random, juce::uint64 numDraws) noexcept
{
    if (numDraws == 0)
        return;   // a seed set from outside may use more than 48 bits until the first draw

    constexpr juce::uint64 mask = 0xffffffffffffULL;   // the generator keeps 48 bits
    juce::uint64 multiplier = 1, increment = 0;           // the identity step
    juce::uint64 stepMultiplier = 0x5deece66dULL, stepIncrement = 11;

    // Arithmetic modulo 2^64 wraps as unsigned arithmetic does; 2^48 divides 2^64, so masking once
    // at the end gives the result modulo 2^48.
    for (auto n = numDraws; n != 0; n >>= 1)
    {
        if ((n & 1) != 0)
        {
            multiplier *= stepMultiplier;
            increment = increment * stepMultiplier + stepIncrement;
        }

        stepIncrement *= stepMultiplier + 1;
        stepMultiplier *= stepMultiplier;
    }

    random.setSeed ((juce::int64) (((juce::uint64) random.getSeed() * multiplier + increment) & mask));
}
