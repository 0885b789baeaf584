#include "QuorvaleAudioProcessor.h"

void QuorvaleAudioProcessor::processEffects (juce::AudioBuffer<float>&, const ClockPosition&)
{
}
