#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "Parameters.h"

#include <atomic>
#include <vector>

/** What the editor sees of one voice. Each field is loaded on its own, so the fields of one
    snapshot need not stem from the same sample. */
struct VoiceSnapshot
{
    int voiceIndex = 0;
    bool active = false;
    bool held = false;
    int note = -1;
    float x = 0.0f;   // left -1 .. right +1
    float y = 0.0f;   // down -1 .. up +1
    float z = 0.0f;   // far -1 .. near +1
    float level = 0.0f;
};

/** The one sound every voice plays, on every note and channel. */
class SynthSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override    { return true; }
    bool appliesToChannel (int) override { return true; }
};

class SynthVoice : public juce::SynthesiserVoice
{
public:
    SynthVoice (juce::AudioProcessorValueTreeState& state, const std::vector<float>* lfoValues, int index);
    ~SynthVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    void prepareVoice (double newSampleRate, int numOutputChannels);

    // Called from the editor's thread.
    void setHeld (bool shouldHold);
    void setOrbitPosition (float newX, float newY, float newZ);
    VoiceSnapshot getSnapshot() const;

private:
    juce::AudioProcessorValueTreeState& apvts;
    const std::vector<float>* lfoBuffer;
    const ParameterRefs params { apvts };
    int voiceIndex;

    std::atomic<bool> active { false };
    std::atomic<bool> held { false };
    std::atomic<int> note { -1 };
    std::atomic<float> x { 0.0f }, y { 0.0f }, z { 0.0f };
    std::atomic<float> level { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthVoice)
};
