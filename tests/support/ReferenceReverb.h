#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The effects' reverb in its plainest form, for the tests to hold EffectReverb against: the
    framework's juce::Reverb (its tunings, gains, 10 ms smoothing and float operations in the same
    order) without the denormal guard, as it runs inside a block whose denormals are flushed, and
    with every filter run on every sample, silent or not. The effects never freeze their reverb, so
    this one has no freeze. */
class ReferenceReverb
{
public:
    /** Starts at the given parameters, as the framework's reverb does when they are set before
        its sample rate. */
    ReferenceReverb (double sampleRate, const juce::Reverb::Parameters& start)
    {
        constexpr int combTunings[] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };   // at 44100 Hz
        constexpr int allPassTunings[] { 556, 441, 341, 225 };
        constexpr int stereoSpread = 23;
        const auto rate = (int) sampleRate;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto spread = (int) channel * stereoSpread;

            for (size_t i = 0; i < combs[channel].size(); ++i)
                combs[channel][i].buffer.assign ((size_t) (rate * (combTunings[i] + spread) / 44100), 0.0f);

            for (size_t i = 0; i < allPasses[channel].size(); ++i)
                allPasses[channel][i].buffer.assign ((size_t) (rate * (allPassTunings[i] + spread) / 44100), 0.0f);
        }

        setParameters (start);

        for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
            value->reset (sampleRate, 0.01);
    }

    void setParameters (const juce::Reverb::Parameters& p)
    {
        const auto wet = p.wetLevel * 3.0f;
        dryGain.setTargetValue (p.dryLevel * 2.0f);
        wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - p.width));
        damping.setTargetValue (p.damping * 0.4f);
        feedback.setTargetValue (p.roomSize * 0.28f + 0.7f);
    }

    void processStereo (float* left, float* right, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto input = (left[i] + right[i]) * inputGain;
            const auto damp = damping.getNextValue();
            const auto fb = feedback.getNextValue();
            float outL = 0.0f, outR = 0.0f;

            for (size_t j = 0; j < combs[0].size(); ++j)
            {
                outL += combs[0][j].process (input, damp, fb);
                outR += combs[1][j].process (input, damp, fb);
            }

            for (size_t j = 0; j < allPasses[0].size(); ++j)
            {
                outL = allPasses[0][j].process (outL);
                outR = allPasses[1][j].process (outR);
            }

            const auto dry = dryGain.getNextValue();
            const auto wet1 = wetGain1.getNextValue();
            const auto wet2 = wetGain2.getNextValue();
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

    /** Runs the first channel's filters alone. */
    void processMono (float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto input = samples[i] * inputGain;
            const auto damp = damping.getNextValue();
            const auto fb = feedback.getNextValue();
            float output = 0.0f;

            for (auto& comb : combs[0])
                output += comb.process (input, damp, fb);

            for (auto& allPass : allPasses[0])
                output = allPass.process (output);

            const auto dry = dryGain.getNextValue();
            const auto wet1 = wetGain1.getNextValue();
            samples[i] = output * wet1 + samples[i] * dry;
        }
    }

private:
    struct Comb
    {
        std::vector<float> buffer;
        size_t index = 0;
        float last = 0.0f;

        float process (float input, float damp, float fb)
        {
            const auto output = buffer[index];
            last = output * (1.0f - damp) + last * damp;
            buffer[index] = input + last * fb;
            index = (index + 1) % buffer.size();
            return output;
        }
    };

    struct AllPass
    {
        std::vector<float> buffer;
        size_t index = 0;

        float process (float input)
        {
            const auto buffered = buffer[index];
            buffer[index] = input + buffered * 0.5f;
            index = (index + 1) % buffer.size();
            return buffered - input;
        }
    };

    static constexpr float inputGain = 0.015f;

    std::array<std::array<Comb, 8>, 2> combs;
    std::array<std::array<AllPass, 4>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
