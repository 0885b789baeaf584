#include "QuorvaleAudioProcessor.h"

void QuorvaleAudioProcessor::setParameterValue (juce::StringRef parameterId, float plainValue)
{
    writeParameterPlainValue (apvts, parameterId, plainValue);
}

void QuorvaleAudioProcessor::applyFactoryPreset (int) {}
void QuorvaleAudioProcessor::randomisePatch() {}
