#include "QuorvaleAudioProcessor.h"

namespace
{
/** Delay length in beats for each "delayDivision" choice: 1/4, 1/8 dotted, 1/8, 1/16 dotted, 1/16. */
constexpr std::array<double, 5> delayDivisionBeats { 1.0, 0.75, 0.5, 0.375, 0.25 };

constexpr double longestDelaySeconds = 1.95;

// The right line runs slightly longer than the left so the repeats spread across the stereo field.
constexpr float rightDelayStretch = 1.006f;

// Below this mix the delay is inaudible and the block stays dry, but the lines keep taking input.
constexpr float audibleDelayMix = 0.0001f;
} // namespace

void QuorvaleAudioProcessor::applyChorusAndReverbSettings()
{
    chorus.setRate (params.chorusRate.get());
    chorus.setDepth (params.chorusDepth.get());
    chorus.setCentreDelay (7.0f);
    chorus.setFeedback (0.08f);
    chorus.setMix (params.chorusMix.get());

    const auto reverbMix = params.reverbMix.get();
    juce::Reverb::Parameters reverbParameters;
    reverbParameters.roomSize = params.reverbSize.get();
    reverbParameters.damping = params.reverbDamping.get();
    reverbParameters.wetLevel = reverbMix;
    reverbParameters.dryLevel = 1.0f - reverbMix;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);
}

void QuorvaleAudioProcessor::processEffects (juce::AudioBuffer<float>& buffer, const ClockPosition& clock)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    applyChorusAndReverbSettings();

    if (numChannels == 0)
        return;

    // The chorus only has working space for the block size it was prepared with; a host that
    // sends a longer block gets it chorused in pieces of that size instead of overrunning it.
    juce::dsp::AudioBlock<float> wholeBlock (buffer);

    for (int start = 0; start < numSamples; start += effectsBlockSize)
    {
        auto piece = wholeBlock.getSubBlock ((size_t) start, (size_t) juce::jmin (effectsBlockSize, numSamples - start));
        chorus.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }

    double delaySeconds;

    if (params.delaySync.isOn())
    {
        const auto index = juce::jlimit (0, (int) delayDivisionBeats.size() - 1, params.delayDivision.asInt());
        delaySeconds = 60.0 / clock.bpm * delayDivisionBeats[(size_t) index];
    }
    else
    {
        delaySeconds = params.delayTime.get() / 1000.0;
    }

    auto delaySamples = sampleRate * delaySeconds;
    delaySamples = delaySamples < 1.0 ? 1.0 : juce::jmin (delaySamples, sampleRate * longestDelaySeconds);

    // Only at sample rates near 200 kHz and above can this pass the lines' own maximum, which
    // is where they would stop it anyway.
    const auto setLineDelay = [] (auto& line, float samples)
    {
        line.setDelay (juce::jmin (samples, (float) line.getMaximumDelayInSamples()));
    };

    const auto leftDelay = (float) delaySamples;
    setLineDelay (delayLeft, leftDelay);
    setLineDelay (delayRight, leftDelay * rightDelayStretch);

    const auto mix = params.delayMix.get();
    const auto feedback = params.delayFeedback.get();
    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (mix > audibleDelayMix)
    {
        const auto runLine = [mix, feedback] (auto& line, float& sample)
        {
            const auto dry = sample;
            const auto wet = line.popSample (0);
            line.pushSample (0, dry + feedback * wet);
            sample = wet * mix + dry * (1.0f - mix);
        };

        for (int i = 0; i < numSamples; ++i)
        {
            runLine (delayLeft, left[i]);

            if (right != nullptr)
                runLine (delayRight, right[i]);
        }
    }
    else
    {
        // Keep the lines in step with the dry signal, so raising the mix later brings in echoes
        // of what was just played rather than of whatever was in them when the mix went down.
        const auto feedLine = [] (auto& line, float sample)
        {
            line.popSample (0);
            line.pushSample (0, sample);
        };

        for (int i = 0; i < numSamples; ++i)
        {
            feedLine (delayLeft, left[i]);

            if (right != nullptr)
                feedLine (delayRight, right[i]);
        }
    }

    if (right != nullptr)
        reverb.processStereo (left, right, numSamples);
    else
        reverb.processMono (left, numSamples);
}
