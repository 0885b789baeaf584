#include "QuorvaleAudioProcessorEditor.h"

QuorvaleAudioProcessorEditor::QuorvaleAudioProcessorEditor (QuorvaleAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1320, 1160);
}

QuorvaleAudioProcessorEditor::~QuorvaleAudioProcessorEditor() = default;

void QuorvaleAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff090d15));
}

void QuorvaleAudioProcessorEditor::resized() {}
