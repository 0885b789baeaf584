#include "QuorvaleAudioProcessorEditor.h"

#include "PatternGenerators.h"

namespace
{
// The highest value a click gives a step under Minor, Major, Pentatonic and Chromatic: one
// octave above the root for the seven-note scales, the whole table for Chromatic. Higher values
// can still arrive from automation or a patch; the next click turns them into a rest.
constexpr std::array<int, 4> stepValueLimits { 8, 8, 8, 12 };

constexpr int middleCOctave = 3;

int roundedValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* value = state.getRawParameterValue (parameterId);
    return value != nullptr ? juce::roundToInt (value->load()) : 0;
}

int scaleIndex (juce::AudioProcessorValueTreeState& state)
{
    return juce::jlimit (0, (int) scaleIntervals.size() - 1, roundedValue (state, "seqScale"));
}

/** The name of the note a step plays, or "-" for a rest; the same arithmetic as the sequencer's. */
juce::String stepText (int stepValue, int root, const std::array<int, 12>& intervals)
{
    if (stepValue <= 0)
        return "-";

    const auto offset = intervals[(size_t) juce::jmin (stepValue - 1, (int) intervals.size() - 1)];
    return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, root + offset), true, true, middleCOctave);
}
} // namespace

void QuorvaleAudioProcessorEditor::timerCallback()
{
    const auto transport = processor.getTransportState();

    transportLabel.setText (juce::String (transport.hostClock ? "DAW" : "INTERNAL")
                                + " CLOCK  " + juce::String (transport.bpm, 1)
                                + " BPM  " + (transport.playing ? "PLAY" : "STOP"),
                            juce::dontSendNotification);

    updateStepButtons();
}

void QuorvaleAudioProcessorEditor::updateStepButtons()
{
    auto& state = processor.apvts;
    const auto root = roundedValue (state, "seqRoot");
    const auto& intervals = scaleIntervals[(size_t) scaleIndex (state)];
    const auto currentStep = processor.getTransportState().currentSeqStep;

    for (int step = 0; step < numSequencerSteps; ++step)
    {
        auto& button = stepButtons[(size_t) step];
        button.setButtonText (stepText (roundedValue (state, sequencerStepParameterId (step)), root, intervals));

        // Only this call lights a button, so a click never leaves one lit by itself.
        button.setToggleState (step == currentStep, juce::dontSendNotification);
    }
}

void QuorvaleAudioProcessorEditor::stepClicked (int stepIndex)
{
    auto& state = processor.apvts;
    const auto parameterId = sequencerStepParameterId (stepIndex);

    if (state.getParameter (parameterId) == nullptr)
        return;

    const auto limit = stepValueLimits[(size_t) scaleIndex (state)];
    const auto value = roundedValue (state, parameterId);

    writeParameterPlainValue (state, parameterId, value < limit ? (float) (value + 1) : 0.0f);
    updateStepButtons();
}

void QuorvaleAudioProcessorEditor::clearSteps()
{
    for (int step = 0; step < numSequencerSteps; ++step)
        writeParameterPlainValue (processor.apvts, sequencerStepParameterId (step), 0.0f);

    updateStepButtons();
}
