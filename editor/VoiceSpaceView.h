#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaleAudioProcessor;

/** The "VOICE ORBIT" view: the sounding voices as orbs the user can grab and move. */
class VoiceSpaceView : public juce::Component
{
public:
    explicit VoiceSpaceView (QuorvaleAudioProcessor* processorToUse);

    void paint (juce::Graphics&) override;

private:
    QuorvaleAudioProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceSpaceView)
};
