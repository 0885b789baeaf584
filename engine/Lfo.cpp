#include "QuorvaleAudioProcessor.h"

void QuorvaleAudioProcessor::renderLfo (int numSamples, const ClockPosition&)
{
    lfoBuffer.resize ((size_t) juce::jmax (0, numSamples));
    std::fill (lfoBuffer.begin(), lfoBuffer.end(), 0.0f);
}
