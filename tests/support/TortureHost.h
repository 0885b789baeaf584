#pragma once

#include "AllocationCounter.h"
#include "FrameworkAssertions.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

/** A play head that plays at 120 BPM from beat 0 and moves on with every rendered sample, as a
    host's transport does. */
class MovingPlayHead : public juce::AudioPlayHead
{
public:
    void reset (double newSampleRate)
    {
        sampleRate = newSampleRate;
        samplePosition = 0;
    }

    void advance (int numSamples) { samplePosition += numSamples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto seconds = (double) samplePosition / sampleRate;
        info.setBpm (bpm);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (seconds * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }

private:
    static constexpr double bpm = 120.0;
    double sampleRate = 44100.0;
    juce::int64 samplePosition = 0;
};

/** What a run of blocks did wrong, if anything. */
struct RenderReport
{
    int blocks = 0;
    int nonFiniteSamples = 0;
    int subnormalSamples = 0;
    float peak = 0.0f;
    int allocatingBlocks = 0;
    long allocations = 0;
    int soundingBypassedBlocks = 0;
    int frameworkAssertions = 0;
    juce::String firstProblem;

    void noteProblem (const juce::String& what)
    {
        if (firstProblem.isEmpty())
            firstProblem = what;
    }
};

/** Drives a processor the way a busy host does: random notes, pedals and controllers on every
    channel, every one of the instrument's parameters moved to a random value every 32 samples,
    and a transport that plays. It checks every output sample, counts the heap allocations that
    each processBlock call makes on the calling thread, and counts the framework's assertions
    that fire in the process meanwhile, on any thread (those of a plug-in loaded through the VST3
    hosting stay inside its own copy of the framework, out of sight).

    The same driver serves the processor in-process and the built plug-in through the VST3
    hosting, so both see identical torture for a given seed.
*/
class TortureHost
{
public:
    /** The output may be loud but never this loud: sixteen voices at full level with every boost
        the instrument has stay well below it, and an unstable filter or feedback loop passes it
        within milliseconds. */
    static constexpr float maxMagnitude = 1000.0f;

    static constexpr int automationInterval = 32;

    TortureHost (juce::AudioProcessor& processorToDrive, int numParametersToAutomate, juce::int64 seed)
        : processor (processorToDrive), random (seed)
    {
        const auto& all = processor.getParameters();
        for (int i = 0; i < juce::jmin (numParametersToAutomate, all.size()); ++i)
            parameters.push_back (all[i]);

        // A host hands the plug-in a MIDI buffer of fixed capacity, so growing it is never the
        // plug-in's allocation.
        midi.ensureSize (8192);
        processor.setPlayHead (&playHead);
    }

    ~TortureHost() { processor.setPlayHead (nullptr); }

    /** Prepares the processor; the next block is its first and may allocate. */
    void prepare (double newSampleRate, int maximumBlockSize)
    {
        sampleRate = newSampleRate;
        playHead.reset (newSampleRate);
        processor.setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
        processor.prepareToPlay (newSampleRate, maximumBlockSize);
        nextBlockMayAllocate = true;
        nextEventSample = 0;
    }

    /** Lets the next block allocate, for a block that grows a buffer on purpose. */
    void allowAllocationInNextBlock() { nextBlockMayAllocate = true; }

    /** Adds a message at the start of the next block, also of a block of 0 samples. */
    void sendAtNextBlock (const juce::MidiMessage& message) { extraEvents.addEvent (message, 0); }

    void setAutomationEnabled (bool shouldAutomate)  { automate = shouldAutomate; }
    void setCountingAllocations (bool shouldCount)   { countAllocations = shouldCount; }
    void setRandomNotesEnabled (bool shouldPlay)    { playNotes = shouldPlay; }

    /** Bypasses the processor as a host's bypass switch does, from the next block on. */
    void setBypassed (bool shouldBypass)            { bypassed = shouldBypass; }

    /** Renders totalSamples in blocks of blockSize (the last one shorter). */
    void render (juce::AudioBuffer<float>& buffer, int totalSamples, int blockSize)
    {
        for (int done = 0; done < totalSamples; done += blockSize)
            renderBlock (buffer, juce::jmin (blockSize, totalSamples - done));
    }

    /** One block of numSamples (0 allowed), with the random events that fall into it. */
    void renderBlock (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        midi.clear();
        midi.addEvents (extraEvents, 0, -1, 0);
        extraEvents.clear();

        if (playNotes)
            addRandomEvents (numSamples);

        if (automate && crossesAutomationTick (numSamples))
            automateAllParameters();

        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

        // A host's buffer holds whatever the previous block left; the plug-in clears it itself.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, numSamples);

        long allocations = 0;
        {
            AllocationCounter::ScopedCount count;

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            allocations = count.getCount();
        }

        if (allocations > 0 && countAllocations && ! nextBlockMayAllocate)
        {
            ++report.allocatingBlocks;
            report.allocations += allocations;
            report.noteProblem ("block " + juce::String (report.blocks) + " of " + juce::String (numSamples)
                                + " samples allocated " + juce::String (allocations) + " times");
        }

        nextBlockMayAllocate = false;
        checkOutput (buffer, numSamples);
        checkAssertions();

        if (bypassed && numSamples > 0 && buffer.getMagnitude (0, numSamples) > 0.0f)
        {
            ++report.soundingBypassedBlocks;
            report.noteProblem ("bypassed block " + juce::String (report.blocks) + " was not silent");
        }

        playHead.advance (numSamples);
        samplePosition += numSamples;
        ++report.blocks;
    }

    /** Sends a note-off for every note this host started and lifts the pedals, on every channel. */
    void releaseEverything (juce::AudioBuffer<float>& buffer)
    {
        midi.clear();

        for (int channel = 1; channel <= 16; ++channel)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 66, 0), 0);

            for (int note = 0; note < 128; ++note)
                if (notesOn[(size_t) channel - 1][(size_t) note])
                    midi.addEvent (juce::MidiMessage::noteOff (channel, note), 0);

            notesOn[(size_t) channel - 1].fill (false);
        }

        const auto numSamples = buffer.getNumSamples();
        processor.processBlock (buffer, midi);
        checkOutput (buffer, numSamples);
        checkAssertions();
        playHead.advance (numSamples);
        samplePosition += numSamples;
    }

    juce::AudioProcessor& processor;
    RenderReport report;

private:
    bool crossesAutomationTick (int numSamples) const
    {
        // A host hands a plug-in the last value of each parameter before the block, so every tick
        // that falls inside one block ends in one change per parameter.
        if (numSamples <= 0)
            return false;

        const auto firstTick = (samplePosition + automationInterval - 1) / automationInterval;
        return firstTick * automationInterval < samplePosition + numSamples;
    }

    void automateAllParameters()
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());
    }

    void addRandomEvents (int numSamples)
    {
        // About forty events a second, whatever the sample rate.
        const auto meanGap = juce::jmax (1, (int) (sampleRate / 40.0));

        while (nextEventSample < samplePosition + numSamples)
        {
            const auto offset = (int) juce::jmax ((juce::int64) 0, nextEventSample - samplePosition);
            midi.addEvent (randomMessage(), offset);
            nextEventSample += 1 + random.nextInt (2 * meanGap);
        }
    }

    juce::MidiMessage randomMessage()
    {
        const auto channel = 1 + random.nextInt (16);
        const auto kind = random.nextInt (100);
        auto& channelNotes = notesOn[(size_t) channel - 1];

        if (kind < 50)
        {
            const auto note = 24 + random.nextInt (85);
            channelNotes[(size_t) note] = true;
            return juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127)));
        }

        if (kind < 88)
        {
            // Mostly notes that sound, sometimes a stray note-off.
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                const auto note = 24 + random.nextInt (85);
                if (channelNotes[(size_t) note] || attempt == 7)
                {
                    channelNotes[(size_t) note] = false;
                    return juce::MidiMessage::noteOff (channel, note, (juce::uint8) random.nextInt (128));
                }
            }
        }

        switch (kind % 6)
        {
            case 0:  return juce::MidiMessage::pitchWheel (channel, random.nextInt (16384));
            case 1:  return juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0);
            case 2:  return juce::MidiMessage::controllerEvent (channel, 66, random.nextBool() ? 127 : 0);
            case 3:  return juce::MidiMessage::controllerEvent (channel, random.nextInt (120), random.nextInt (128));
            case 4:  return juce::MidiMessage::channelPressureChange (channel, random.nextInt (128));
            default: return random.nextBool() ? juce::MidiMessage::allNotesOff (channel)
                                              : juce::MidiMessage::allSoundOff (channel);
        }
    }

    void checkAssertions()
    {
        if (std::exchange (report.frameworkAssertions, assertions.count()) == 0 && report.frameworkAssertions > 0)
            report.noteProblem (assertions.first() + " by block " + juce::String (report.blocks));
    }

    void checkOutput (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto sample = samples[i];
                const auto where = " at block " + juce::String (report.blocks) + ", channel "
                                   + juce::String (channel) + ", sample " + juce::String (i);

                if (! std::isfinite (sample))
                {
                    ++report.nonFiniteSamples;
                    report.noteProblem ("non-finite sample" + where);
                    continue;
                }

                if (std::fpclassify (sample) == FP_SUBNORMAL)
                {
                    ++report.subnormalSamples;
                    report.noteProblem ("subnormal sample" + where);
                }

                if (std::abs (sample) > report.peak)
                {
                    report.peak = std::abs (sample);
                    if (report.peak > maxMagnitude)
                        report.noteProblem ("sample of magnitude " + juce::String (report.peak) + where);
                }
            }
        }
    }

    FrameworkAssertions assertions;
    std::vector<juce::AudioProcessorParameter*> parameters;
    juce::Random random;
    MovingPlayHead playHead;
    juce::MidiBuffer midi, extraEvents;
    std::array<std::array<bool, 128>, 16> notesOn {};
    double sampleRate = 44100.0;
    juce::int64 samplePosition = 0;
    juce::int64 nextEventSample = 0;
    bool nextBlockMayAllocate = true;
    bool automate = true;
    bool playNotes = true;
    bool countAllocations = true;
    bool bypassed = false;
};

/** The checks every scenario ends with, as one assertion with a readable failure. */
inline ::testing::AssertionResult rendersCleanly (const RenderReport& report)
{
    if (report.nonFiniteSamples == 0 && report.subnormalSamples == 0 && report.peak <= TortureHost::maxMagnitude
        && report.allocatingBlocks == 0 && report.soundingBypassedBlocks == 0 && report.frameworkAssertions == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure()
           << report.nonFiniteSamples << " non-finite and " << report.subnormalSamples << " subnormal samples, peak "
           << report.peak << ", " << report.allocatingBlocks << " allocating blocks (" << report.allocations
           << " allocations), " << report.soundingBypassedBlocks << " sounding bypassed blocks, "
           << report.frameworkAssertions << " framework assertions in " << report.blocks
           << " blocks; first: " << report.firstProblem.toStdString();
}

/** Empty when the parameter's text at normalised value v is a faithful name of a value, as a host
    that shows the text and lets the user type it back relies on: the value read back from the text
    shows the same text, and reading that text again gives the same value. */
inline juce::String textRoundTripFailure (const juce::AudioProcessorParameter& parameter, float value)
{
    constexpr int hostTextLength = 128;   // a VST3 host's string buffer
    const auto text = parameter.getText (value, hostTextLength);
    const auto readBack = parameter.getValueForText (text);
    const auto textAgain = parameter.getText (readBack, hostTextLength);
    const auto readBackAgain = parameter.getValueForText (textAgain);

    if (text.isEmpty())
        return "no text at " + juce::String (value);

    if (textAgain != text)
        return "\"" + text + "\" at " + juce::String (value) + " reads back as " + juce::String (readBack)
               + ", shown as \"" + textAgain + "\"";

    if (std::abs (readBackAgain - readBack) > 1.0e-6f || readBack < 0.0f || readBack > 1.0f)
        return "\"" + text + "\" reads as " + juce::String (readBack) + " then " + juce::String (readBackAgain);

    return {};
}

/** The normalised values every text check visits: the ends, the middle and some in between. */
inline std::vector<float> textCheckValues (juce::int64 seed)
{
    std::vector<float> values { 0.0f, 1.0e-4f, 0.1f, 0.25f, 1.0f / 3.0f, 0.5f, 0.77f, 0.999f, 1.0f };
    juce::Random random (seed);

    for (int i = 0; i < 24; ++i)
        values.push_back (random.nextFloat());

    return values;
}
