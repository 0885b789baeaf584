#pragma once

#include <juce_core/juce_core.h>

#include "ExactComparison.h"

#include <cmath>
#include <vector>

/** One channel of the effects' delay: a ring buffer read with linear interpolation.

    It gives the same samples as juce::dsp::DelayLine<float, Linear> used the way the effects use
    it (a pop at the set delay, then a push, once per sample): the sample d = dInt + dFrac samples
    ago is x[t − dInt] + dFrac (x[t − dInt − 1] − x[t − dInt]), in the same float operations. It
    goes without the framework's per-call channel look-ups and integer remainders, which cost more
    than the arithmetic, and it knows when everything it holds is zero: a line that holds only
    zeros and is fed zeros outputs zeros, so the effects can leave out a silent block altogether.
*/
class EffectDelayLine
{
public:
    explicit EffectDelayLine (int maximumDelaySamples)
        : maximumDelay (maximumDelaySamples) {}

    /** Allocates the ring (not on the audio thread) and clears it. */
    void prepare()
    {
        // Reading at the longest delay touches one sample more than the delay itself.
        buffer.assign ((size_t) maximumDelay + 2, 0.0f);
        reset();
    }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
        zerosWritten = (int) buffer.size();
    }

    int getMaximumDelayInSamples() const noexcept   { return maximumDelay; }
    float getDelay() const noexcept                 { return delay; }

    /** The delay in samples, limited to 0..maximum as the framework's line limits it. */
    void setDelay (float newDelay) noexcept
    {
        delay = juce::jlimit (0.0f, (float) maximumDelay, newDelay);
        delayInt = (int) std::floor (delay);
        delayFrac = delay - (float) delayInt;
    }

    /** True while every sample in the ring is exactly zero. */
    bool holdsOnlyZeros() const noexcept            { return zerosWritten >= (int) buffer.size(); }

    /** The sample at the set delay, as the next pop would give it, without moving on. */
    float read() const noexcept
    {
        const auto size = (int) buffer.size();
        auto index1 = writeIndex - delayInt;
        if (index1 < 0)
            index1 += size;

        auto index2 = index1 - 1;
        if (index2 < 0)
            index2 += size;

        const auto value1 = buffer[(size_t) index1];
        const auto value2 = buffer[(size_t) index2];
        return value1 + delayFrac * (value2 - value1);
    }

    /** Takes the next input sample and moves on by one sample. */
    void write (float sample) noexcept
    {
        buffer[(size_t) writeIndex] = sample;

        if (++writeIndex == (int) buffer.size())
            writeIndex = 0;

        zerosWritten = isExactly (sample, 0.0f) ? juce::jmin (zerosWritten + 1, (int) buffer.size()) : 0;
    }

private:
    std::vector<float> buffer;
    int maximumDelay;
    int writeIndex = 0;
    int zerosWritten = 0;   // consecutive zeros written last; the whole ring once it reaches its size
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
