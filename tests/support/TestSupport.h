/*
 * Test helpers for the processor. FakePlayHead reports a tempo, position and playing state that
 * tests set field by field. QuorvaleAudioProcessorTestAccess reaches the processor's private
 * audio-loop members so that play-head reading, the LFO, the effects and the MIDI patterns can
 * each be run alone. setPlain and plainValue set and read parameters by their plain values.
 * PreparedProcessor owns a processor, attaches the fake play head and prepares it on construction,
 * then releases and detaches it on destruction; tests change playHead's fields and then call
 * process.
 */
#pragma once

#include "ExactComparison.h"
#include "QuorvaleAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

/** A play head whose answers the test sets: tempo and position each present or missing. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    std::optional<double> ppq;
    std::optional<double> timeInSeconds;
    bool playing = true;
    bool givesPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        /* With givesPosition false the processor gets no position at all, which is not the same as
           a position whose fields are missing. */
        if (! givesPosition)
            return {};

        PositionInfo info;
        /* A field left unset stays absent in the PositionInfo, so the fallback for a missing
           tempo, ppq or time can each be tested on its own. */
        if (bpm)           info.setBpm (*bpm);
        if (ppq)           info.setPpqPosition (*ppq);
        if (timeInSeconds) info.setTimeInSeconds (*timeInSeconds);
        info.setIsPlaying (playing);
        return info;
    }
};

/** The audio loop's private pieces, for tests that check one of them alone. */
struct QuorvaleAudioProcessorTestAccess
{
    static ClockPosition readPlayHead (QuorvaleAudioProcessor& p, int numSamples)   { return p.readPlayHead (numSamples); }
    static double internalPpq (const QuorvaleAudioProcessor& p)                     { return p.internalPpq; }
    static void renderLfo (QuorvaleAudioProcessor& p, int n, const ClockPosition& c) { p.renderLfo (n, c); }
    static const std::vector<float>& lfoBuffer (const QuorvaleAudioProcessor& p)    { return p.lfoBuffer; }
    static double lfoPhase (const QuorvaleAudioProcessor& p)                        { return p.lfoPhase; }
    static void setLfoPhase (QuorvaleAudioProcessor& p, double phase)               { p.lfoPhase = phase; }
    static void processEffects (QuorvaleAudioProcessor& p, juce::AudioBuffer<float>& b, const ClockPosition& c) { p.processEffects (b, c); }
    static void processMidiPatterns (QuorvaleAudioProcessor& p, juce::MidiBuffer& m, int n, const ClockPosition& c) { p.processMidiPatterns (m, n, c); }
    static int getArpeggiatorNote (QuorvaleAudioProcessor& p, juce::uint64 c)       { return p.getArpeggiatorNote (c); }
    static int getSequencerNote (const QuorvaleAudioProcessor& p, int i)            { return p.getSequencerNote (i); }
    static juce::uint64 arpStepCounter (const QuorvaleAudioProcessor& p)            { return p.arpStepCounter; }
    static const std::vector<PendingNoteOff>& pendingNoteOffs (const QuorvaleAudioProcessor& p) { return p.pendingNoteOffs; }
    /* channel is 1-based, as in MIDI messages, and heldNotes is indexed from 0, so channel 1 reads
       row 0. */
    static bool heldNote (const QuorvaleAudioProcessor& p, int channel, int note)   { return p.heldNotes[channel - 1][note]; }
    static void seedArpeggiatorRandom (QuorvaleAudioProcessor& p, juce::int64 seed) { p.arpRandom.setSeed (seed); }
    static auto& delayLeft (QuorvaleAudioProcessor& p)                              { return p.delayLeft; }
    static auto& delayRight (QuorvaleAudioProcessor& p)                             { return p.delayRight; }
    static auto& reverb (QuorvaleAudioProcessor& p)                                 { return p.reverb; }
    static void setParameterValue (QuorvaleAudioProcessor& p, juce::StringRef id, float v) { p.setParameterValue (id, v); }
};

/** Sets a parameter from its plain value, as automation would. */
inline void setPlain (QuorvaleAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    /* On failure ASSERT_NE returns from this void function, so an unknown id ends the helper with
       the id in the message and never dereferences null. */
    ASSERT_NE (parameter, nullptr) << id;
    /* The plain value is mapped into the parameter's normalised range and set with host
       notification, the same path automation takes. */
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plainValue (QuorvaleAudioProcessor& processor, const juce::String& id)
{
    auto* value = processor.apvts.getRawParameterValue (id);
    /* An unknown id gives NaN, which compares unequal to every value, so an equality check on it
       fails. */
    return value != nullptr ? value->load() : std::numeric_limits<float>::quiet_NaN();
}

/** A processor prepared for rendering, with helpers to run blocks. */
struct PreparedProcessor
{
    explicit PreparedProcessor (double sampleRate = 48000.0, int blockSize = 512, int numChannels = 2)
        : buffer (numChannels, blockSize)
    {
        /* Only mono changes the bus layout; any other channel count keeps the processor's default
           layout. */
        if (numChannels == 1)
        {
            auto layout = processor.getBusesLayout();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            processor.setBusesLayout (layout);
        }

        /* The play head is a member of this struct, so the pointer stays valid for the object's
           whole life; the destructor detaches it. */
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~PreparedProcessor()
    {
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    /** Runs one block of the given length with the given MIDI; the output stays in `buffer`. */
    void process (int numSamples, juce::MidiBuffer midi = {})
    {
        /* The final true avoids reallocating, so a shorter block reuses the storage. Old contents
           are neither kept nor cleared. */
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
        /* The copy lets processBlock's changes to the MIDI stay readable in lastMidi after the
           call. */
        lastMidi = midi;
        processor.processBlock (buffer, lastMidi);
    }

    QuorvaleAudioProcessor processor;
    FakePlayHead playHead;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer lastMidi;
};
