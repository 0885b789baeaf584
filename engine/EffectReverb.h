#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The effects' reverb: the framework's juce::Reverb (eight parallel combs and four all-passes per
    channel, with its tunings, gains and 10 ms parameter smoothing), in the same float operations
    and order.

    Three things differ from the framework's class. Each filter moves on through its ring with a
    comparison instead of an integer remainder (two dozen divisions per stereo sample were most of
    the framework's cost). The reverb knows when everything it holds is zero: fed a silent block in
    that state, with no parameter still gliding, it would compute zeros and end in the same state,
    so it leaves the block alone. And it has no denormal guard: the framework adds and takes away
    0.1 to keep its filters out of the denormal range, which rounds their state to steps of about
    7e-9 and keeps that residue circling for ever, so a tail would never come back to zero. The
    effects run inside a block whose denormals are flushed, where a tail simply falls below the
    smallest normal float and becomes exactly zero; the sound is the framework's within a few
    millionths of its level. Run it with denormals flushed (juce::ScopedNoDenormals), as the
    processor does, or its tails end in denormals that never die.
*/
class EffectReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    EffectReverb();

    void setParameters (const Parameters& newParameters);
    void setSampleRate (double sampleRate);

    /** Empties every filter and puts each gliding setting at its target: the state setSampleRate
        leaves, at the rate already set, without allocating. */
    void reset();

    /** Each returns false when it left the block alone: silent input into a reverb that holds
        only zeros, which gives the same silence out. */
    bool processStereo (float* left, float* right, int numSamples) noexcept;
    bool processMono (float* samples, int numSamples) noexcept;

    /** True while every comb and all-pass holds only zeros. */
    bool holdsOnlyZeros() const noexcept;

private:
    /** A ring of samples that the comb and all-pass filters read and then overwrite, one slot per
        sample. After a silent block it looks at what that block wrote, to know when it is empty. */
    struct Ring
    {
        std::vector<float> buffer;
        int index = 0;
        int zerosWritten = 0;

        void setSize (int size);
        void clear() noexcept;
        bool empty() const noexcept   { return zerosWritten >= (int) buffer.size(); }

        /** Counts the last numWritten slots' zeros, or forgets the count when the block's input
            was not silent (what it wrote then is not looked at). An empty ring is looked at too:
            at the very end of a tail a comb's damping memory still writes into its empty ring. */
        void noteBlockWritten (int numWritten, bool inputSilent) noexcept;

        float next() const noexcept   { return buffer[(size_t) index]; }

        void replace (float sample) noexcept
        {
            buffer[(size_t) index] = sample;
            if (++index == (int) buffer.size())
                index = 0;
        }
    };

    struct Comb
    {
        Ring ring;
        float last = 0.0f;

        float process (float input, float damp, float feedbackLevel) noexcept
        {
            const auto output = ring.next();
            last = (output * (1.0f - damp)) + (last * damp);
            ring.replace (input + (last * feedbackLevel));
            return output;
        }
    };

    struct AllPass
    {
        Ring ring;

        float process (float input) noexcept
        {
            const auto bufferedValue = ring.next();
            ring.replace (input + (bufferedValue * 0.5f));
            return bufferedValue - input;
        }
    };

    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;

    /** Whether the block can be left alone, before it is processed. */
    bool canSkip (bool inputSilent) const noexcept;
    void noteBlockWritten (size_t numChannelsRun, int numSamples, bool inputSilent) noexcept;
    bool smoothing() const noexcept;
    void updateDamping() noexcept;

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Comb, numCombs>, numChannels> comb;
    std::array<std::array<AllPass, numAllPasses>, numChannels> allPass;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
