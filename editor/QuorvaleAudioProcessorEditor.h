#pragma once

#include "QuorvaleAudioProcessor.h"

class QuorvaleAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvaleAudioProcessorEditor (QuorvaleAudioProcessor&);
    ~QuorvaleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    QuorvaleAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaleAudioProcessorEditor)
};
