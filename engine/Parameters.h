#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Default values of "seqStep1" to "seqStep16": a short minor figure with rests. */
inline constexpr std::array<int, 16> defaultSequencerSteps { 1, 0, 3, 0, 5, 0, 7, 8, 1, 0, 5, 0, 6, 0, 4, 2 };

inline constexpr int numLfoSlots = 3;
inline constexpr int numSequencerSteps = 16;

/** Builds the 66 parameters in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createQuorvaleParameterLayout();

/** "seqStep1" .. "seqStep16" from a zero-based step index. */
juce::String sequencerStepParameterId (int stepIndex);

/** One parameter's live plain value, with the reading conventions every reader shares:
    floats as loaded, choices and integers rounded to the nearest integer, switches on above 0.5.

    The pointer is fetched once, so the audio thread pays no string look-up per read; the value
    itself is still loaded at the moment of use.
*/
class ParameterValue
{
public:
    ParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
        : value (state.getRawParameterValue (parameterId))
    {
        jassert (value != nullptr);
    }

    float get() const noexcept        { return value->load(); }
    int asInt() const noexcept        { return juce::roundToInt (value->load()); }
    bool isOn() const noexcept        { return value->load() > 0.5f; }

private:
    const std::atomic<float>* value;
};

/** Every parameter's live value, named after its ID. */
struct ParameterRefs
{
    explicit ParameterRefs (juce::AudioProcessorValueTreeState& state);

    ParameterValue waveform, waveform2, oscMix, detune, noise,
                   attack, decay, sustain, release,
                   cutoff, resonance, filterEnv, drive,
                   spread, depth, motion, gain,
                   filterType, filterKeyTrack,
                   chorusMix, chorusRate, chorusDepth,
                   delayMix, delayTime, delayFeedback, delaySync, delayDivision,
                   reverbMix, reverbSize, reverbDamping,
                   lfoShape, lfoRate, lfoSync, lfoDivision;

    std::array<ParameterValue, numLfoSlots> lfoDestination, lfoAmount;

    ParameterValue arpEnabled, holdEnabled, arpPattern, arpRate, arpOctaves, arpGate,
                   seqEnabled, seqRoot, seqScale, seqRate;

    std::array<ParameterValue, numSequencerSteps> seqStep;
};

/** Sets a parameter from a plain value the way the instrument's own code writes (presets,
    randomise, the step panel): snapped by the parameter's own range, then passed to the host.
    An unknown ID does nothing.
*/
void writeParameterPlainValue (juce::AudioProcessorValueTreeState& state, juce::StringRef parameterId, float plainValue);
