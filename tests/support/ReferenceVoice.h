/*
 * Gives tests direct reach into SynthVoice's private state, plus a plain reference voice to
 * compare its output against. A ReferenceVoice needs prepare before startNote, then render for
 * each block, and releaseNote at the key-up. It adds into the buffer rather than overwriting it.
 * Parameters are read from the shared state once per block, except drive, which is read every
 * sample. LFO values are looked up by sample position in the buffer, so the test must give both
 * voices the same vector and the same blocks.
 */
#pragma once

#include "ExactComparison.h"
#include "QuorvaleAudioProcessor.h"

#include <array>
#include <cmath>
#include <utility>

/** The voice's private state, for tests that check one piece of it. */
struct SynthVoiceTestAccess
{
    /* Each accessor reads the member directly, loading the atomic flags; seedNoise and filter give
       write access so a test can start both voices from the same noise and filter state. */
    static double noteFrequency (const SynthVoice& v)    { return v.noteFrequency; }
    static double phaseIncrement (const SynthVoice& v)   { return v.phaseIncrement; }
    static double orbitAngle (const SynthVoice& v)       { return v.orbitAngle; }
    static bool releaseDeferred (const SynthVoice& v)    { return v.releaseDeferred.load(); }
    static bool stopRequested (const SynthVoice& v)      { return v.stopRequested.load(); }
    static bool envelopeActive (const SynthVoice& v)     { return v.adsr.isActive(); }
    static void seedNoise (SynthVoice& v, juce::int64 seed) { v.noiseRandom.setSeed (seed); }
    static VoiceFilter& filter (SynthVoice& v)           { return v.filter; }
};

/** The voice's rendering written out the plain way, one formula per line and nothing cached:
    every parameter looked up by its ID when it is read, the framework's filter with both setters
    called every sample, library trigonometry for the orbit and the oscillators.

    It is the yardstick for the optimised SynthVoice: both are started alike, fed the same LFO
    values and noise seed, and must give the same samples. It plays one note from start to end
    and knows nothing of the synthesiser or of hold hand-overs; the test sets `held`, `x`, `y`
    and `z` directly where it needs them.

    The framework's envelope gives attack, decay and sustain; the release is written out here: a
    fall from the level at the key-up to 0 in the release time, at a pace set from the key-up level
    whenever the release time changes, and that a second key-up leaves alone.
*/
class ReferenceVoice
{
public:
    /* Keeps references to the state and the LFO vector; both must outlive this voice. */
    ReferenceVoice (juce::AudioProcessorValueTreeState& state, const std::vector<float>& lfoValues, int index)
        : apvts (state), lfoBuffer (lfoValues), voiceIndex (index)
    {
        filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    }

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        adsr.setSampleRate (newSampleRate);
        filter.prepare ({ newSampleRate, 512, 1 });
        filter.reset();
    }

    void startNote (int midiNoteNumber, float newVelocity, int pitchWheel)
    {
        /* Equal temperament from 440 Hz at note 69: note 81 gives 880 Hz. */
        noteFrequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
        velocity = newVelocity;
        phase1 = phase2 = 0.0;
        /* Voice 2 starts at about 4.8 radians, so voices begin at different points of their
           orbits. */
        orbitAngle = voiceIndex * 2.399963229728653;
        filter.reset();
        /* The wheel is centred at 8192 and bends up to two semitones either way; centred, 440 Hz
           at 44100 Hz gives about 0.00998 cycles per sample. */
        phaseIncrement = std::pow (2.0, ((pitchWheel - 8192) / 8192.0) * 2.0 / 12.0) * noteFrequency / sampleRate;
        adsr.noteOn();
        releasing = false;
        note = midiNoteNumber;
        sounding = true;
    }

    void releaseNote()
    {
        if (std::exchange (releasing, true))
            return;

        keyUpLevel = envelope;
        releaseTime = value ("release");
        /* A straight fall per sample: a key-up level of 0.8 with a 0.5 s release at 48000 Hz drops
           by about 0.0000333 each sample. */
        releaseStep = (float) (keyUpLevel / (releaseTime * sampleRate));
    }

    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        if (! sounding)
            return;

        adsrParams.attack = value ("attack");
        adsrParams.decay = value ("decay");
        adsrParams.sustain = value ("sustain");
        adsr.setParameters (adsrParams);

        /* Checked once per block, so a changed release time takes hold at the next render call. */
        if (releasing && ! isExactly (value ("release"), releaseTime))
        {
            releaseTime = value ("release");
            releaseStep = (float) (keyUpLevel / (releaseTime * sampleRate));
        }

        const auto waveform1 = choice ("waveform");
        const auto waveform2 = choice ("waveform2");
        const auto oscMix = value ("oscMix");
        const auto detune = value ("detune");
        const auto noise = value ("noise");
        const auto cutoff = value ("cutoff");
        const auto resonance = value ("resonance");
        const auto filterEnv = value ("filterEnv");
        const auto filterType = choice ("filterType");
        const auto keyTrack = value ("filterKeyTrack");
        const auto spread = value ("spread");
        const auto depth = value ("depth");
        const auto motion = value ("motion");
        const auto gain = juce::Decibels::decibelsToGain (value ("gain"));
        const std::array<int, 3> destination { choice ("lfoDestination1"), choice ("lfoDestination2"), choice ("lfoDestination3") };
        const std::array<float, 3> amount { value ("lfoAmount1"), value ("lfoAmount2"), value ("lfoAmount3") };

        using FilterType = juce::dsp::StateVariableTPTFilterType;
        filter.setType (filterType == 1 ? FilterType::bandpass : filterType == 2 ? FilterType::highpass : FilterType::lowpass);

        const auto twoPi = juce::MathConstants<double>::twoPi;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto n = startSample + i;
            /* Indexed by position in the buffer, not by time since the note began; past the
               vector's end the LFO is 0. */
            const auto lfo = n < (int) lfoBuffer.size() ? lfoBuffer[(size_t) n] : 0.0f;

            /* Slot 0 stays unused because destination 0 means no route; each slot is clamped after
               all three routes are summed, so two routes of 0.8 give 1. */
            std::array<float, 13> m {};
            for (size_t slot = 0; slot < 3; ++slot)
                if (destination[slot] != 0)
                    m[(size_t) destination[slot]] += lfo * amount[slot];
            for (auto& sum : m)
                sum = juce::jlimit (-1.0f, 1.0f, sum);

            const auto spreadR = juce::jlimit (0.0f, 1.0f, spread + m[9]);
            const auto depthR = juce::jlimit (0.0f, 1.0f, depth + m[10]);
            const auto motionR = juce::jlimit (0.0f, 1.0f, motion + m[11]);

            /* While held, x, y and z keep whatever the test or the last unheld sample set, and the
               orbit does not advance. */
            if (! held)
            {
                const auto a = orbitAngle;
                const auto e = 0.9 * std::sin (voiceIndex * 0.91 + a * 0.63);
                x = (float) (std::cos (a) * std::cos (e)) * spreadR;
                y = (float) std::sin (e) * spreadR;
                z = (float) (std::sin (a) * std::cos (e)) * spreadR * depthR;
                /* The orbit turns at 0.02 Hz with motion 0, up to 0.47 Hz with motion 1; fmod
                   keeps the angle below 2π. */
                orbitAngle = std::fmod (a + (motionR * 0.45 + 0.02) * twoPi / sampleRate, twoPi);
            }

            /* In release the ADSR is no longer advanced; the envelope falls in straight steps and
               stops at 0. */
            envelope = releasing ? juce::jmax (0.0f, envelope - releaseStep) : adsr.getNextSample();
            const auto env = envelope;

            /* m[1] moves both oscillators up to an octave either way; osc2 also moves by up to 24
               semitones through m[3], plus detune in semitones. */
            const auto p = std::pow (2.0, (double) m[1]);
            const auto osc1 = oscillator (phase1, phaseIncrement * p, waveform1);
            const auto osc2 = oscillator (phase2, phaseIncrement * p * std::pow (2.0, (24.0 * m[3] + detune) / 12.0), waveform2);

            const auto mix = juce::jlimit (0.0f, 1.0f, oscMix + m[2]);
            const auto v = juce::jlimit (0.0f, 1.0f, noise + m[4]);
            const auto r = noiseRandom.nextFloat();
            const auto s = osc1 + (osc2 - osc1) * mix + (2.0f * r - 1.0f) * v;

            filter.setResonance (juce::jlimit (0.1f, 1.0f, resonance + 0.9f * m[6]));
            /* The envelope and m[5] can each shift the cutoff by up to five octaves; with key
               tracking at 1, note 72 doubles it. */
            auto fc = cutoff * std::pow (2.0f, juce::jlimit (-1.0f, 1.0f, filterEnv + m[7]) * env * 5.0f + m[5] * 5.0f)
                             * std::pow (2.0f, (float) (note - 60) * keyTrack / 12.0f);
            filter.setCutoffFrequency (juce::jlimit (30.0f, SynthVoice::maximumCutoff (sampleRate), fc));

            const auto dB = 24.0f * m[8] + value ("drive");
            /* Drive is in decibels, clamped to 0..24 before tanh: 12 dB gives a gain of about
               3.98. */
            const auto g = std::pow (10.0f, juce::jlimit (0.0f, 24.0f, dB) / 20.0f);
            const auto d = std::tanh (g * s);

            const auto f = filter.processSample (0, d);

            const auto amp = env * velocity;
            const auto depthGain = 0.72f + (1.0f - 0.72f) * (z + 1.0f) / 2.0f;
            const auto o = juce::Decibels::decibelsToGain (18.0f * m[12]);
            const auto out = gain * o * f * amp * depthGain;

            /* Stereo uses an equal-power pan: x = 0 puts about 0.707 of the sample in each
               channel. Channels past the second get nothing, and a buffer with no channels gets
               nothing. */
            if (buffer.getNumChannels() == 1)
            {
                buffer.addSample (0, n, out);
            }
            else if (buffer.getNumChannels() > 1)
            {
                const auto pan = juce::jlimit (-1.0f, 1.0f, x);
                buffer.addSample (0, n, std::sqrt ((1.0f - pan) / 2.0f) * out);
                buffer.addSample (1, n, std::sqrt ((1.0f + pan) / 2.0f) * out);
            }

            level = amp;
        }

        /* Tested only after the whole block, so a voice that ends mid-block still renders the rest
           of the block at zero level. */
        if (releasing ? envelope <= 0.0f : ! adsr.isActive())
        {
            sounding = false;
            level = 0.0f;
        }
    }

    bool held = false;
    bool sounding = false;
    float x = 0.0f, y = 0.0f, z = 0.0f, level = 0.0f;
    juce::Random noiseRandom;

private:
    float value (const char* id) const   { return apvts.getRawParameterValue (id)->load(); }
    int choice (const char* id) const    { return juce::roundToInt (value (id)); }

    static float oscillator (double& phase, double increment, int waveform)
    {
        double v;
        if (waveform == 1)       v = phase < 0.5 ? 1.0 : -1.0;
        else if (waveform == 2)  v = std::sin (juce::MathConstants<double>::twoPi * phase);
        else                     v = 2.0 * phase - 1.0;

        /* The value comes from the phase before the step; subtracting the floor wraps it into [0,
           1) even for increments above 1 or below 0. */
        phase = (phase + increment) - std::floor (phase + increment);
        return (float) v;
    }

    juce::AudioProcessorValueTreeState& apvts;
    const std::vector<float>& lfoBuffer;
    int voiceIndex;
    juce::ADSR adsr;
    juce::ADSR::Parameters adsrParams;
    float envelope = 0.0f, keyUpLevel = 0.0f, releaseTime = 0.0f, releaseStep = 0.0f;
    bool releasing = false;
    juce::dsp::StateVariableTPTFilter<float> filter;
    double sampleRate = 44100.0;
    double phase1 = 0.0, phase2 = 0.0, phaseIncrement = 0.0, noteFrequency = 440.0, orbitAngle = 0.0;
    float velocity = 0.0f;
    int note = -1;
};
