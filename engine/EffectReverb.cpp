/*
 * Runs a reverb in which each channel feeds one shared input through eight comb filters side by
 * side and then four all-pass filters in a chain, each filter working on its own sample ring. The
 * output is blended with the dry signal through smoothed gains. setSampleRate sizes every ring
 * from its 44.1 kHz tuning and restarts the smoothers, and setParameters only sets smoothing
 * targets. After each processed block, every ring records how many zeros it has written in a row.
 * holdsOnlyZeros reads those counts, and a silent block into an empty reverb is skipped entirely.
 */
#include "EffectReverb.h"

#include "ExactComparison.h"
#include "Silence.h"

//==============================================================================
void EffectReverb::Ring::setSize (int size)
{
    // The ring is reallocated only when its length changes, and the index restarts because the old
    // position may lie past the new end.
    if (size != (int) buffer.size())
    {
        index = 0;
        buffer.resize ((size_t) size);
    }

    // Clearing happens even when the size is unchanged, so any call leaves the ring empty and
    // marked as empty.
    clear();
}

void EffectReverb::Ring::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    // A count equal to the ring's length is what empty() treats as empty.
    zerosWritten = (int) buffer.size();
}

void EffectReverb::Ring::noteBlockWritten (int numWritten, bool inputSilent) noexcept
{
    const auto size = (int) buffer.size();

    if (! inputSilent)
    {
        zerosWritten = 0;
        return;
    }

    // The slots written last run up to (not including) index, wrapping round the ring.
    const auto count = juce::jmin (numWritten, size);
    // Example: with size 1000, index 30 and 64 slots written, start is -34, so slots 966 to 999
    // and 0 to 29 are checked, 64 in all.
    const auto start = index - count;
    const auto written = start >= 0 ? isSilent (buffer.data() + start, count)
                                    : isSilent (buffer.data() + start + size, -start) && isSilent (buffer.data(), index);

    // The count grows across silent blocks up to the ring's length, and any nonzero slot restarts
    // it at zero.
    zerosWritten = written ? juce::jmin (zerosWritten + numWritten, size) : 0;
}

//==============================================================================
EffectReverb::EffectReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void EffectReverb::setParameters (const Parameters& newParameters)
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    // With wetLevel 0.5 and width 1, wet is 1.5, wetGain1 is 1.5 and wetGain2 is 0, so neither
    // side receives the other's output.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    // Freeze stops new input entering (gain 0) while a feedback of 1 keeps what the combs already
    // hold circulating.
    gain = newParameters.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void EffectReverb::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        // A roomSize of 0 gives feedback 0.7, and a roomSize of 1 gives 0.98.
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void EffectReverb::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);

    static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    static const short allPassTunings[] = { 556, 441, 341, 225 };
    const int stereoSpread = 23;
    // Lengths are truncated. At 48 kHz, the first comb gets 48000 × 1116 / 44100 = 1214.69, so
    // 1214 slots.
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        comb[0][(size_t) i].ring.setSize ((intSampleRate * combTunings[i]) / 44100);
        comb[1][(size_t) i].ring.setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        // setSize clears the rings but not a comb's damping memory, so that memory is zeroed here.
        comb[0][(size_t) i].last = comb[1][(size_t) i].last = 0.0f;
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPass[0][(size_t) i].ring.setSize ((intSampleRate * allPassTunings[i]) / 44100);
        allPass[1][(size_t) i].ring.setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
    }

    const double smoothTime = 0.01;
    damping .reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain .reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void EffectReverb::reset()
{
    for (auto& channel : comb)
    {
        for (auto& c : channel)
        {
            c.ring.clear();
            c.last = 0.0f;
        }
    }

    for (auto& channel : allPass)
        for (auto& a : channel)
            a.ring.clear();

    // Snapping each setting to its target stops any glide, so canSkip is not held back by a ramp
    // that reset left running.
    for (auto* setting : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        setting->setCurrentAndTargetValue (setting->getTargetValue());
}

//==============================================================================
bool EffectReverb::holdsOnlyZeros() const noexcept
{
    for (auto& channel : comb)
        for (auto& c : channel)
            if (! c.ring.empty() || ! isExactly (c.last, 0.0f))
                return false;

    for (auto& channel : allPass)
        for (auto& a : channel)
            if (! a.ring.empty())
                return false;

    return true;
}

bool EffectReverb::smoothing() const noexcept
{
    return damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing()
        || wetGain1.isSmoothing() || wetGain2.isSmoothing();
}

bool EffectReverb::canSkip (bool inputSilent) const noexcept
{
    // Silent input into empty filters gives zeros out and leaves every filter as it was; only a
    // gliding parameter would move on, so then the block runs.
    return inputSilent && ! smoothing() && holdsOnlyZeros();
}

void EffectReverb::noteBlockWritten (size_t numChannelsRun, int numSamples, bool inputSilent) noexcept
{
    for (size_t channel = 0; channel < numChannelsRun; ++channel)
    {
        for (auto& c : comb[channel])
            c.ring.noteBlockWritten (numSamples, inputSilent);

        for (auto& a : allPass[channel])
            a.ring.noteBlockWritten (numSamples, inputSilent);
    }
}

bool EffectReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    const auto inputSilent = isSilent (left, numSamples) && isSilent (right, numSamples);

    // The buffer is returned untouched, because silent input into empty filters would produce
    // exact zeros anyway.
    if (canSkip (inputSilent))
        return false;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both sides feed the same summed input. The right filters are 23 samples longer, which is
        // what makes the two outputs differ.
        const float input = (left[i] + right[i]) * gain;
        float outL = 0, outR = 0;

        const float damp    = damping.getNextValue();
        const float feedbck = feedback.getNextValue();

        for (size_t j = 0; j < numCombs; ++j)   // the comb filters side by side
        {
            outL += comb[0][j].process (input, damp, feedbck);
            outR += comb[1][j].process (input, damp, feedbck);
        }

        for (size_t j = 0; j < numAllPasses; ++j)   // the all-pass filters one after another
        {
            outL = allPass[0][j].process (outL);
            outR = allPass[1][j].process (outR);
        }

        const float dry  = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();

        // wetGain2 crossfeeds the other side's output, which narrows the image as width falls.
        left[i]  = outL * wet1 + outR * wet2 + left[i]  * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }

    // This runs after the loop, so each ring's index sits just past the slots this block wrote.
    noteBlockWritten (2, numSamples, inputSilent);
    return true;
}

bool EffectReverb::processMono (float* samples, int numSamples) noexcept
{
    const auto inputSilent = isSilent (samples, numSamples);

    if (canSkip (inputSilent))
        return false;

    for (int i = 0; i < numSamples; ++i)
    {
        const float input = samples[i] * gain;
        float output = 0;

        const float damp    = damping.getNextValue();
        const float feedbck = feedback.getNextValue();

        for (size_t j = 0; j < numCombs; ++j)
            output += comb[0][j].process (input, damp, feedbck);

        for (size_t j = 0; j < numAllPasses; ++j)
            output = allPass[0][j].process (output);

        const float dry  = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();

        // The mono output uses only wetGain1. wetGain2 and the second channel's filters are not
        // used on this path.
        samples[i] = output * wet1 + samples[i] * dry;
    }

    noteBlockWritten (1, numSamples, inputSilent);   // the mono path runs the first channel's filters alone
    return true;
}
