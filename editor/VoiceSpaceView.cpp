#include "VoiceSpaceView.h"

#include "QuorvaleAudioProcessor.h"

VoiceSpaceView::VoiceSpaceView (QuorvaleAudioProcessor* processorToUse)
    : processor (processorToUse)
{
}

void VoiceSpaceView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121a27));
}
