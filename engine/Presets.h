#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

/** The seventeen parameters that make up a sound, in the order presets and randomise write them.
    Everything else (filter type and key tracking, effects, LFO, arpeggiator, sequencer, hold) is
    left alone by both.
*/
inline constexpr std::array<const char*, 17> soundParameterIds {
    "waveform", "waveform2", "oscMix", "detune", "noise", "attack", "decay", "sustain", "release",
    "cutoff", "resonance", "filterEnv", "drive", "spread", "depth", "motion", "gain"
};

using SoundValues = std::array<float, soundParameterIds.size()>;

/** One sound as plain parameter values: choice indices for the two waveforms, the rest in the
    parameters' own units.
*/
struct FactoryPreset
{
    std::int32_t waveform, waveform2;
    float oscMix, detune, noise, attack, decay, sustain, release,
          cutoff, resonance, filterEnv, drive, spread, depth, motion, gain;

    /** The values in the order of soundParameterIds. */
    constexpr SoundValues values() const
    {
        return { (float) waveform, (float) waveform2, oscMix, detune, noise, attack, decay, sustain, release,
                 cutoff, resonance, filterEnv, drive, spread, depth, motion, gain };
    }
};

/** INIT ORBIT, WIDE SWARM, GLASS PLANET and ANGRY MOONS. The first row is the parameters'
    defaults, so choosing it returns a patch to where a new instance starts.
*/
inline constexpr std::array<FactoryPreset, 4> factoryPresets {{
    //  wave wave2 oscMix detune noise attack decay sustain release cutoff resonance filterEnv drive spread depth motion gain
    { 0, 2, 0.25f,   7.0f, 0.0f,  0.02f,  0.25f, 0.7f,  0.4f,  4000.0f, 0.2f,   0.35f, 2.0f,  0.75f, 0.7f,  0.25f,  -8.0f },
    { 0, 1, 0.46f, -12.0f, 0.08f, 0.01f,  0.55f, 0.48f, 1.8f,  1800.0f, 0.58f,  0.62f, 8.0f,  0.96f, 0.9f,  0.72f, -10.0f },
    { 2, 2, 0.5f,   12.0f, 0.02f, 0.35f,  1.2f,  0.62f, 3.4f,  7600.0f, 0.32f, -0.28f, 1.0f,  0.88f, 1.0f,  0.16f,  -9.0f },
    { 1, 0, 0.32f,  0.13f, 0.14f, 0.005f, 0.12f, 0.25f, 0.22f,  980.0f, 0.76f,  0.78f, 15.0f, 1.0f,  0.45f, 0.94f, -12.0f },
}};

/** Draws a random sound from the generator: nineteen draws, always in the same order, so one seed
    always gives one sound. Any generator with juce::Random's nextInt (int) and nextFloat() will do.

    The products of two draws lean noise and attack towards small values, and the cutoff is spread
    evenly over the logarithm of frequency, from 180 Hz up to ninety times that.
*/
template <typename Generator>
SoundValues drawRandomSound (Generator& random)
{
    SoundValues sound {};
    auto next = sound.begin();

    *next++ = (float) random.nextInt (3);                       // waveform
    *next++ = (float) random.nextInt (3);                       // waveform2
    *next++ = random.nextFloat();                               // oscMix
    *next++ = random.nextFloat() * 24.0f - 12.0f;               // detune

    const auto noiseA = random.nextFloat();
    const auto noiseB = random.nextFloat();
    *next++ = (noiseA * noiseB) * 0.3f;                         // noise

    const auto attackA = random.nextFloat();
    const auto attackB = random.nextFloat();
    *next++ = (attackA * attackB) * 1.8f + 0.005f;              // attack

    *next++ = random.nextFloat() * 1.8f + 0.05f;                // decay
    *next++ = random.nextFloat() * 0.74f + 0.18f;               // sustain
    *next++ = random.nextFloat() * 3.8f + 0.08f;                // release
    *next++ = std::pow (90.0f, random.nextFloat()) * 180.0f;    // cutoff
    *next++ = random.nextFloat() * 0.72f + 0.12f;               // resonance
    *next++ = random.nextFloat() * 1.35f - 0.45f;               // filterEnv
    *next++ = random.nextFloat() * 16.0f;                       // drive
    *next++ = random.nextFloat() * 0.65f + 0.35f;               // spread
    *next++ = random.nextFloat() * 0.8f + 0.2f;                 // depth
    *next++ = random.nextFloat() * 0.92f + 0.04f;               // motion
    *next++ = random.nextFloat() * 7.0f - 14.0f;                // gain

    jassert (next == sound.end());
    return sound;
}
