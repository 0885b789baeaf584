#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "EffectDelayLine.h"
#include "EffectReverb.h"
#include "Parameters.h"
#include "PatternGenerators.h"
#include "RealtimeKeyboardState.h"
#include "RealtimeSynthesiser.h"
#include "SynthVoice.h"

#include <array>
#include <atomic>
#include <vector>

/** One block's musical position, made once per block and read by the LFO, the pattern
    generators and the effects. */
struct ClockPosition
{
    double ppq = 0.0;
    double bpm = 120.0;      // never below 1
    bool playing = true;
    bool hostClock = false;
};

/** The clock as the editor's transport readout shows it. */
struct TransportState
{
    double bpm = 120.0;
    int currentSeqStep = -1;
    bool hostClock = false;
    bool playing = false;
};

class QuorvaleAudioProcessor : public juce::AudioProcessor
{
public:
    QuorvaleAudioProcessor();
    ~QuorvaleAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Applies a saved state as setStateInformation does, and tells whether it was one: false
        when the bytes were ignored and every parameter kept its value. */
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    // For the editor: voices held and moved by the user, and the clock readout.
    bool grabVoice (int index);
    void releaseVoice (int index);
    void setVoicePosition (int index, float x, float y, float z);
    std::vector<VoiceSnapshot> getVoiceSnapshots() const;
    TransportState getTransportState() const;

    // For the editor: sounds written as if the user had moved the controls.
    void applyFactoryPreset (int index);
    void randomisePatch();

    /** What the window's preset box last showed, so a window opened again names the sound that
        is playing. Empty until a window first changes it; not part of the saved state. */
    juce::String presetBoxText;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    RealtimeSynthesiser synth;

private:
    std::vector<float> lfoBuffer;
    juce::dsp::Chorus<float> chorus;
    EffectDelayLine delayLeft { 384000 };
    EffectDelayLine delayRight { 384000 };
    EffectReverb reverb;

public:
    RealtimeKeyboardState keyboardState;

private:
    bool heldNotes[16][128] {};
    bool keysSoundingDirectly[16][128] {};   // went down straight to the voices, not yet up
    std::vector<PendingNoteOff> pendingNoteOffs;
    juce::Random arpRandom;
    double sampleRate = 44100.0;
    int effectsBlockSize = 1;   // the largest block the effects were prepared for
    double internalPpq = 0.0;
    double lastBlockStartPpq = 0.0;
    double lastBlockEndPpq = 0.0;
    double stepsPlayedUntilPpq = 0.0;   // the patterns' steps before this position have played
    double lfoPhase = 0.0;
    bool wasPlaying = false;
    bool lastArpEnabled = false;
    bool lastSeqEnabled = false;
    bool lastHoldEnabled = false;
    juce::uint64 arpStepCounter = 0;
    bool bypassed = false;   // the last block was processBlockBypassed's

public:
    std::atomic<double> displayBpm { 120.0 };
    std::atomic<int> currentSeqStep { -1 };
    std::atomic<bool> hostClock { false };
    std::atomic<bool> transportPlaying { false };

private:
    //==============================================================================
    void mergeKeyboardEvents (juce::MidiBuffer& midi, int numSamples);
    ClockPosition readPlayHead (int numSamples);
    SynthVoice* findVoice (int index) const;

    // Global LFO
    void renderLfo (int numSamples, const ClockPosition& clock);

    // Effects chain
    void processEffects (juce::AudioBuffer<float>& buffer, const ClockPosition& clock);
    void applyChorusAndReverbSettings();
    void resetEffects();   // empties every effect's memory: no tail, no delay line content

    // Pattern generators
    void preparePatternGenerators (int maximumBlockSize);
    void resetPatternGenerators();
    void processMidiPatterns (juce::MidiBuffer& midi, int numSamples, const ClockPosition& clock);
    bool playsOnFromLastBlock (const BlockSamples& block) const;
    void letGoOfArpeggiatorKeys (int channel, int sample, const BlockSamples& block, juce::MidiBuffer& output);
    void endArpeggioBy (int sample, const BlockSamples& block, juce::MidiBuffer& output);
    void sendNoteOffsDueBefore (double beats, const BlockSamples& block, juce::MidiBuffer& output);
    void keepNoteOff (const PendingNoteOff& noteOff, const BlockSamples& block, juce::MidiBuffer& output);
    void flushPendingNoteOffs (juce::MidiBuffer& output);
    int getArpeggiatorNote (juce::uint64 stepCount);
    int getSequencerNote (int stepIndex) const;

    // The rewritten MIDI is built here, in storage reserved by preparePatternGenerators.
    juce::MidiBuffer patternOutput;

    // Presets and randomise
    void setParameterValue (juce::StringRef parameterId, float plainValue);

    // Every parameter's live value, fetched once so the audio thread never looks IDs up.
    const ParameterRefs params { apvts };

    // Lets the tests reach the pieces of the audio loop one by one.
    friend struct QuorvaleAudioProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaleAudioProcessor)
};
