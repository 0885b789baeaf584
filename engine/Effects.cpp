#include "QuorvaleAudioProcessor.h"

#include "FiniteSamples.h"
#include "Silence.h"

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
    EffectReverb::Parameters reverbParameters;
    reverbParameters.roomSize = params.reverbSize.get();
    reverbParameters.damping = params.reverbDamping.get();
    reverbParameters.wetLevel = reverbMix;
    reverbParameters.dryLevel = 1.0f - reverbMix;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);
}

/*  A NaN or an infinity that gets into an effect's memory stays there: the chorus and the delay
    feed their output back and the reverb's combs never empty of it, so every later block would
    carry it, even with the effects' mixes at 0. So the chain's output is looked at once per block,
    as it leaves: if it is not finite, every effect starts afresh and the block stays silent. A
    NaN passes down the chain within the block, so by then each effect after the one it came from
    holds it too. A block that the reverb left alone is silence, all exact zeros, and needs no look:
    an idle instance pays nothing.
*/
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

    // A line that holds only zeros and takes a silent block gives zeros and stays as it is
    // (its position in the ring means nothing while it is all zeros), so that block is left out.
    const auto runLine = [&] (EffectDelayLine& line, float* samples)
    {
        if (line.holdsOnlyZeros() && isSilent (samples, numSamples))
            return;

        if (mix > audibleDelayMix)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto dry = samples[i];
                const auto wet = line.read();
                line.write (dry + feedback * wet);
                samples[i] = wet * mix + dry * (1.0f - mix);
            }
        }
        else
        {
            // Keep the line in step with the dry signal, so raising the mix later brings in
            // echoes of what was just played rather than of whatever was in it when the mix
            // went down.
            for (int i = 0; i < numSamples; ++i)
                line.write (samples[i]);
        }
    };

    runLine (delayLeft, left);

    if (right != nullptr)
        runLine (delayRight, right);

    const auto reverbRan = right != nullptr ? reverb.processStereo (left, right, numSamples)
                                            : reverb.processMono (left, numSamples);

    if (reverbRan && ! (allFinite (left, numSamples) && (right == nullptr || allFinite (right, numSamples))))
    {
        resetEffects();
        buffer.clear();
    }
}

void QuorvaleAudioProcessor::resetEffects()
{
    chorus.reset();
    delayLeft.reset();
    delayRight.reset();
    reverb.reset();
}
