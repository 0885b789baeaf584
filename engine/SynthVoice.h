#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "Parameters.h"
#include "VoiceEnvelope.h"

#include <array>
#include <atomic>
#include <cmath>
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

/** The voice's state-variable filter: the same topology-preserving-transform maths as
    juce::dsp::StateVariableTPTFilter, with the coefficients held apart from the state, so that
    the voice computes them for a run of samples at once, ahead of the samples that use them,
    instead of once per setter call.
    Only one channel of state: the voice filters one signal for both outputs. */
class VoiceFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    void prepare (double newSampleRate) noexcept   { sampleRate = newSampleRate; reset(); }
    void reset() noexcept                          { s1 = s2 = 0.0f; }
    void setType (Type newType) noexcept           { type = newType; }

    /** g and h for each of n samples from its cutoff (up to just below half the sample rate) and
        R2 = 1 / resonance: the values the framework's filter computes, to a few float ulps, in a
        loop the compiler can vectorise, because a moving filter envelope needs new ones at every
        sample. */
    void computeCoefficients (const float* cutoffsHz, const float* R2, float* g, float* h, int n) const noexcept;

    /** One sample's step of the filter, as multipliers on the state (s1, s2) and the input x.

        The framework's step, with k = g + R2,
            yHP = h (x − k s1 − s2),  yBP = g yHP + s1,  s1' = g yHP + yBP,
            yLP = g yBP + s2,         s2' = g yBP + yLP,
        is linear in s1, s2 and x, so it folds into
            s1' = (s1 + a s1) + b (x − s2)      a = −2ghk,       b = 2gh
            s2' = (s2 + c s1) + d (x − s2)      c = 2g (1 − ghk), d = 2g²h
            y   = p s2 + (q (x − s2) + r s1)    (p, q, r) = (1, g²h, g (1 − ghk)) low-pass,
                                                           (0, gh, 1 − ghk) band-pass, (0, h, −hk) high-pass.
        The same values up to rounding, but each new state waits for three operations on the old
        one instead of seven, which is what limits a recursive filter. Each state is kept as itself
        plus a small change, as in the framework's form, so a low cutoff (a pole near 1) loses no
        digits to the rounding of a coefficient near 1. */
    struct Step
    {
        float a, b, c, d, q, r;
    };

    Step makeStep (float g, float R2, float h) const noexcept
    {
        const auto gh = g * h;
        const auto oneMinusGhk = 1.0f - gh * (g + R2);

        switch (type)
        {
            case Type::bandpass:  return { -2.0f * gh * (g + R2), 2.0f * gh, 2.0f * g * oneMinusGhk, 2.0f * g * gh, gh, oneMinusGhk };
            case Type::highpass:  return { -2.0f * gh * (g + R2), 2.0f * gh, 2.0f * g * oneMinusGhk, 2.0f * g * gh, h, -h * (g + R2) };
            case Type::lowpass:
            default:              return { -2.0f * gh * (g + R2), 2.0f * gh, 2.0f * g * oneMinusGhk, 2.0f * g * gh, g * gh, g * oneMinusGhk };
        }
    }

    /** False once a NaN or an infinity has got into the state, where it would stay until reset. */
    bool isFinite() const noexcept                 { return std::isfinite (s1) && std::isfinite (s2); }

    /** The low-pass output carries the state s2 itself (p = 1); the others do not (p = 0). */
    float outputKeepsS2() const noexcept   { return type == Type::lowpass ? 1.0f : 0.0f; }

    float processSample (float input, const Step& k, float p) noexcept
    {
        const auto fromInput = input - s2;
        const auto output = p * s2 + (k.q * fromInput + k.r * s1);
        const auto newS1 = (s1 + k.a * s1) + k.b * fromInput;
        s2 = (s2 + k.c * s1) + k.d * fromInput;
        s1 = newS1;
        return output;
    }

private:
    double sampleRate = 44100.0;
    Type type = Type::lowpass;
    float s1 = 0.0f, s2 = 0.0f;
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

    /** Silences the voice at once and returns its sound to where it started: envelope, filter,
        phases and the noise sequence. The editor's hold stays; a note-off it deferred is dropped. */
    void resetVoice();

    // Called from the editor's thread.
    void setHeld (bool shouldHold);
    void setOrbitPosition (float newX, float newY, float newZ);
    VoiceSnapshot getSnapshot() const;

    /** The highest cutoff the filter is given at a sample rate: 20 kHz, or just below half the
        sample rate where 20 kHz would reach it (the filter's tangent blows up at half the rate). */
    static float maximumCutoff (double sampleRate) noexcept;

private:
    static constexpr int numLfoDestinations = 13;

    /** Values read from the parameters once per render call. */
    struct CallSettings
    {
        int waveform1 = 0, waveform2 = 0;
        float oscMix = 0.0f, detune = 0.0f, noise = 0.0f;
        float cutoff = 0.0f, resonance = 0.0f, filterEnv = 0.0f;
        int filterType = 0;
        float keyTrack = 0.0f;
        float spread = 0.0f, depth = 0.0f, motion = 0.0f;
        float gain = 0.0f;
        std::array<int, numLfoSlots> destination {};
        std::array<float, numLfoSlots> amount {};
    };

    CallSettings readCallSettings();
    void releaseEnvelopeOrCut (bool allowTailOff);
    void updatePhaseIncrement();
    void endNote();

    juce::AudioProcessorValueTreeState& apvts;
    const std::vector<float>* lfoBuffer;
    VoiceEnvelope adsr;
    VoiceEnvelope::Parameters adsrParams;
    VoiceFilter filter;
    juce::Random noiseRandom;
    juce::int64 noiseSeed = noiseRandom.getSeed();   // each voice's own random start, where resetVoice returns it
    double sampleRate = 44100.0;
    double phase1 = 0.0;
    double phase2 = 0.0;
    double phaseIncrement = 0.0;
    double noteFrequency = 440.0;
    double orbitAngle = 0.0;
    float velocity = 0.0f;
    int pitchWheel = 8192;
    int voiceIndex;

    std::atomic<bool> active { false };
    std::atomic<bool> held { false };
    std::atomic<bool> releaseDeferred { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<int> note { -1 };
    std::atomic<float> x { 0.0f }, y { 0.0f }, z { 0.0f };
    std::atomic<float> level { 0.0f };

    const ParameterRefs params { apvts };

    friend struct SynthVoiceTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthVoice)
};
