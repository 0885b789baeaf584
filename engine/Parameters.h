#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Default values of "seqStep1" to "seqStep16": a short minor figure with rests. */
inline constexpr std::array<int, 16> defaultSequencerSteps { 1, 0, 3, 0, 5, 0, 7, 8, 1, 0, 5, 0, 6, 0, 4, 2 };

inline constexpr int numLfoSlots = 3;
inline constexpr int numSequencerSteps = 16;

/** The texts of the choice parameters, by index: the parameter layout and the window's boxes
    both take their items from here. */
namespace ChoiceTexts
{
inline const juce::StringArray& waveforms()       { static const juce::StringArray t { "Saw", "Square", "Sine" }; return t; }
inline const juce::StringArray& filterModes()     { static const juce::StringArray t { "Low-pass", "Band-pass", "High-pass" }; return t; }
inline const juce::StringArray& delayDivisions()  { static const juce::StringArray t { "1/4", "1/8 dotted", "1/8", "1/16 dotted", "1/16" }; return t; }
inline const juce::StringArray& lfoShapes()       { static const juce::StringArray t { "Sine", "Triangle", "Saw", "Square" }; return t; }
inline const juce::StringArray& lfoDivisions()    { static const juce::StringArray t { "1/1", "1/2", "1/4", "1/8", "1/16" }; return t; }
inline const juce::StringArray& arpPatterns()     { static const juce::StringArray t { "Up", "Down", "Up / Down", "Random" }; return t; }
inline const juce::StringArray& noteRates()       { static const juce::StringArray t { "1/8", "1/16", "1/32" }; return t; }
inline const juce::StringArray& scales()          { static const juce::StringArray t { "Minor", "Major", "Pentatonic", "Chromatic" }; return t; }

inline const juce::StringArray& lfoDestinations()
{
    static const juce::StringArray t { "None", "Pitch", "Osc Mix", "Detune", "Noise", "Cutoff", "Resonance",
                                       "Filter Env", "Drive", "Spread", "Depth", "Motion", "Output" };
    return t;
}
} // namespace ChoiceTexts

/** Builds the 66 parameters in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createQuorvaleParameterLayout();

/** Puts every parameter's live plain value exactly on its default, as the parameter reports it.

    The parameter state starts each live value from the default sent through the range and back,
    unsnapped, and snaps it only when the two differ by more than the framework's idea of equal:
    JUCE 7 compares exactly, JUCE 8 within a float's epsilon, which left "decay" at 0.24999997 in
    the live value and the saved state on JUCE 8 alone. Called once, before anyone listens.
*/
void settleParameterDefaults (juce::AudioProcessorValueTreeState& state);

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
