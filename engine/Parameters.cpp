/*
 * Builds the instrument's 66 parameters, and provides the helpers that settle, read and write
 * them. Each parameter is added in host order through small adders that wrap it in the NaNProof or
 * TypedValueParameter types under a versioned ID. Once the value tree state exists,
 * settleParameterDefaults runs once before anyone listens. ParameterRefs then fetches every live
 * value pointer by the same IDs. writeParameterPlainValue maps a plain value through the
 * parameter's own range before handing it to the host.
 */
#include "Parameters.h"

#include "NaNProofParameters.h"
#include "QuorvaleAudioProcessor.h"
#include "TypedValueParameter.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// Every parameter ID is built with this one version number through idOf, so all parameters share
// it.
constexpr int parameterVersion = 1;

juce::ParameterID idOf (const juce::String& id)
{
    return { id, parameterVersion };
}

// The interval snaps values to its steps. A skew below 1 gives more of the control's travel to the
// low end of the range. An empty label leaves the value without a unit.
void addFloat (ParameterList& list, const juce::String& id, const juce::String& name,
               float start, float end, float interval, float skew, float defaultValue,
               const juce::String& label = {})
{
    juce::NormalisableRange<float> range (start, end, interval, skew);
    list.push_back (std::make_unique<TypedValueParameter<NaNProofFloat>> (idOf (id), name, range, defaultValue,
                                                                          juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addChoice (ParameterList& list, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    list.push_back (std::make_unique<NaNProofChoice> (idOf (id), name, choices, defaultIndex));
}

void addSwitch (ParameterList& list, const juce::String& id, const juce::String& name, bool defaultValue)
{
    list.push_back (std::make_unique<NaNProofSwitch> (idOf (id), name, defaultValue));
}

void addInt (ParameterList& list, const juce::String& id, const juce::String& name,
             int minimum, int maximum, int defaultValue)
{
    // Minimum and maximum are both reachable values, so "arpOctaves" offers exactly 1, 2 and 3.
    list.push_back (std::make_unique<TypedValueParameter<NaNProofInt>> (idOf (id), name, minimum, maximum, defaultValue));
}

} // namespace

// The order of the calls below is the order hosts list the parameters. Moving a line changes that
// order even though the IDs stay the same.
juce::AudioProcessorValueTreeState::ParameterLayout createQuorvaleParameterLayout()
{
    ParameterList list;

    addChoice (list, "waveform",  "Waveform",              ChoiceTexts::waveforms(), 0);
    addChoice (list, "waveform2", "Oscillator 2 Waveform", ChoiceTexts::waveforms(), 2);
    addFloat (list, "oscMix",   "Oscillator Mix",       0.0f,   1.0f,    0.001f, 1.0f,  0.25f);
    addFloat (list, "detune",   "Oscillator 2 Detune", -24.0f,  24.0f,   0.01f,  1.0f,  7.0f,   "st");
    addFloat (list, "noise",    "Noise Level",          0.0f,   1.0f,    0.001f, 1.0f,  0.0f);
    addFloat (list, "attack",   "Attack",               0.005f, 5.0f,    0.001f, 0.35f, 0.02f,  "s");
    addFloat (list, "decay",    "Decay",                0.005f, 5.0f,    0.001f, 0.35f, 0.25f,  "s");
    addFloat (list, "sustain",  "Sustain",              0.0f,   1.0f,    0.001f, 1.0f,  0.7f);
    addFloat (list, "release",  "Release",              0.01f,  8.0f,    0.001f, 0.35f, 0.4f,   "s");
    // With skew 0.25 the default of 4000 Hz sits about two thirds along the control: (3960 /
    // 19960) to the power 0.25 is roughly 0.667.
    addFloat (list, "cutoff",   "Cutoff",               40.0f,  20000.0f, 1.0f,  0.25f, 4000.0f, "Hz");
    addFloat (list, "resonance", "Resonance",           0.1f,   1.0f,    0.001f, 1.0f,  0.2f);
    addFloat (list, "filterEnv", "Filter Envelope",    -1.0f,   1.0f,    0.001f, 1.0f,  0.35f);
    addFloat (list, "drive",    "Drive",                0.0f,   24.0f,   0.1f,   1.0f,  2.0f,   "dB");
    addFloat (list, "spread",   "Orbit Spread",         0.0f,   1.0f,    0.001f, 1.0f,  0.75f);
    addFloat (list, "depth",    "Orbit Depth",          0.0f,   1.0f,    0.001f, 1.0f,  0.7f);
    addFloat (list, "motion",   "Orbit Motion",         0.0f,   1.0f,    0.001f, 1.0f,  0.25f);
    addFloat (list, "gain",     "Output",              -36.0f,  0.0f,    0.1f,   1.0f, -8.0f,   "dB");
    addChoice (list, "filterType", "Filter Type", ChoiceTexts::filterModes(), 0);
    addFloat (list, "filterKeyTrack", "Filter Key Tracking", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (list, "chorusMix",   "Chorus Mix",   0.0f,  1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (list, "chorusRate",  "Chorus Rate",  0.05f, 5.0f, 0.01f,  0.4f, 0.8f, "Hz");
    addFloat (list, "chorusDepth", "Chorus Depth", 0.0f,  1.0f, 0.001f, 1.0f, 0.35f);
    addFloat (list, "delayMix",      "Delay Mix",      0.0f,  1.0f,    0.001f, 1.0f,  0.0f);
    addFloat (list, "delayTime",     "Delay Time",     20.0f, 1500.0f, 1.0f,   0.35f, 375.0f, "ms");
    addFloat (list, "delayFeedback", "Delay Feedback", 0.0f,  0.92f,   0.001f, 1.0f,  0.35f);
    addSwitch (list, "delaySync", "Delay Sync", true);
    addChoice (list, "delayDivision", "Delay Division", ChoiceTexts::delayDivisions(), 2);
    addFloat (list, "reverbMix",     "Reverb Mix",     0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (list, "reverbSize",    "Reverb Size",    0.0f, 1.0f, 0.001f, 1.0f, 0.55f);
    addFloat (list, "reverbDamping", "Reverb Damping", 0.0f, 1.0f, 0.001f, 1.0f, 0.45f);
    addChoice (list, "lfoShape", "LFO Shape", ChoiceTexts::lfoShapes(), 0);
    addFloat (list, "lfoRate", "LFO Rate", 0.05f, 20.0f, 0.01f, 0.35f, 1.0f, "Hz");
    addSwitch (list, "lfoSync", "LFO Sync", false);
    addChoice (list, "lfoDivision", "LFO Division", ChoiceTexts::lfoDivisions(), 2);

    // Each slot's destination directly precedes its amount.
    for (int n = 1; n <= numLfoSlots; ++n)
    {
        // The IDs are numbered from 1, giving "lfoDestination1" to "lfoDestination3" and
        // "lfoAmount1" to "lfoAmount3". ParameterRefs rebuilds these same names with
        // numberedValues.
        addChoice (list, "lfoDestination" + juce::String (n), "LFO Destination " + juce::String (n), ChoiceTexts::lfoDestinations(), 0);
        addFloat (list, "lfoAmount" + juce::String (n), "LFO Amount " + juce::String (n), -1.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    }

    addSwitch (list, "arpEnabled",  "Arpeggiator", false);
    addSwitch (list, "holdEnabled", "Hold",        false);
    addChoice (list, "arpPattern", "Arpeggiator Pattern", ChoiceTexts::arpPatterns(), 0);
    addChoice (list, "arpRate",    "Arpeggiator Rate",    ChoiceTexts::noteRates(), 1);
    addInt (list, "arpOctaves", "Arpeggiator Octaves", 1, 3, 1);
    addFloat (list, "arpGate", "Arpeggiator Gate", 15.0f, 95.0f, 1.0f, 1.0f, 70.0f, "%");
    addSwitch (list, "seqEnabled", "Sequencer", false);
    // The range 48 to 59 is twelve consecutive MIDI notes, one octave of possible roots.
    addInt (list, "seqRoot", "Sequencer Root", 48, 59, 48);
    addChoice (list, "seqScale", "Sequencer Scale", ChoiceTexts::scales(), 0);
    addChoice (list, "seqRate",  "Sequencer Rate",  ChoiceTexts::noteRates(), 1);

    // A step value of 0 is a rest, because getSequencerNote returns -1 for it. Values 1 to 12 pick
    // a scale interval from the root, with 12 using the same interval as 11.
    for (int n = 1; n <= numSequencerSteps; ++n)
        addInt (list, "seqStep" + juce::String (n), "Sequencer Step " + juce::String (n), 0, 12,
                defaultSequencerSteps[(size_t) n - 1]);

    // The layout takes ownership of every parameter by moving the pointers. The list is left
    // holding nulls and is destroyed on return.
    return { std::make_move_iterator (list.begin()), std::make_move_iterator (list.end()) };
}

// The processor's factory forwards here, so there is only one definition of the layout.
juce::AudioProcessorValueTreeState::ParameterLayout QuorvaleAudioProcessor::createParameterLayout()
{
    return createQuorvaleParameterLayout();
}

// The first pass moves each parameter by at least half of its normalised range. A default below
// 0.5 goes to 1 and any other goes to 0, so the final write back to the default is never taken as
// unchanged. Every step notifies the host, which is why this must run before listeners are
// attached.
void settleParameterDefaults (juce::AudioProcessorValueTreeState& state)
{
    const auto& parameters = state.processor.getParameters();

    // Each value goes to its far end and back, with the saved tree written in between: a write
    // "equal" to what is held would reach neither the live value nor the tree.
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);

    // The returned copy is discarded. The call is made so the tree holds the far-end values before
    // the defaults are written back.
    state.copyState();

    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// No range check is made: index 0 gives "seqStep1", and 16 would give "seqStep17", which has no
// parameter.
juce::String sequencerStepParameterId (int stepIndex)
{
    return "seqStep" + juce::String (stepIndex + 1);
}

namespace
{
// Expands the index pack into one ParameterValue per index, with IDs from stem plus 1 up to stem
// plus N. For example, "lfoAmount" with a sequence of 3 gives "lfoAmount1" to "lfoAmount3". The
// array is built whole here because ParameterValue has no default constructor.
template <size_t... I>
std::array<ParameterValue, sizeof... (I)> numberedValues (juce::AudioProcessorValueTreeState& state, const char* stem,
                                                          std::index_sequence<I...>)
{
    return { ParameterValue (state, stem + juce::String ((int) I + 1))... };
}
} // namespace

// Each member looks its pointer up once, here. The state must therefore come from this layout,
// since an unknown ID leaves a null pointer that only ParameterValue's assertion catches. Members
// are initialised in the order the struct declares them.
ParameterRefs::ParameterRefs (juce::AudioProcessorValueTreeState& s)
    : waveform (s, "waveform"), waveform2 (s, "waveform2"), oscMix (s, "oscMix"), detune (s, "detune"), noise (s, "noise"),
      attack (s, "attack"), decay (s, "decay"), sustain (s, "sustain"), release (s, "release"),
      cutoff (s, "cutoff"), resonance (s, "resonance"), filterEnv (s, "filterEnv"), drive (s, "drive"),
      spread (s, "spread"), depth (s, "depth"), motion (s, "motion"), gain (s, "gain"),
      filterType (s, "filterType"), filterKeyTrack (s, "filterKeyTrack"),
      chorusMix (s, "chorusMix"), chorusRate (s, "chorusRate"), chorusDepth (s, "chorusDepth"),
      delayMix (s, "delayMix"), delayTime (s, "delayTime"), delayFeedback (s, "delayFeedback"),
      delaySync (s, "delaySync"), delayDivision (s, "delayDivision"),
      reverbMix (s, "reverbMix"), reverbSize (s, "reverbSize"), reverbDamping (s, "reverbDamping"),
      lfoShape (s, "lfoShape"), lfoRate (s, "lfoRate"), lfoSync (s, "lfoSync"), lfoDivision (s, "lfoDivision"),
      lfoDestination (numberedValues (s, "lfoDestination", std::make_index_sequence<numLfoSlots>())),
      lfoAmount (numberedValues (s, "lfoAmount", std::make_index_sequence<numLfoSlots>())),
      arpEnabled (s, "arpEnabled"), holdEnabled (s, "holdEnabled"), arpPattern (s, "arpPattern"),
      arpRate (s, "arpRate"), arpOctaves (s, "arpOctaves"), arpGate (s, "arpGate"),
      seqEnabled (s, "seqEnabled"), seqRoot (s, "seqRoot"), seqScale (s, "seqScale"), seqRate (s, "seqRate"),
      seqStep (numberedValues (s, "seqStep", std::make_index_sequence<numSequencerSteps>()))
{
}

// The parameter's own conversion maps the plain value into 0 to 1. A plain value of 30000 for
// "cutoff" therefore ends at the range's top, written as 1.
void writeParameterPlainValue (juce::AudioProcessorValueTreeState& state, juce::StringRef parameterId, float plainValue)
{
    if (auto* parameter = state.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
