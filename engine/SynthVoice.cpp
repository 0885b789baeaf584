#include "SynthVoice.h"

SynthVoice::SynthVoice (juce::AudioProcessorValueTreeState& state, const std::vector<float>* lfoValues, int index)
    : apvts (state), lfoBuffer (lfoValues), voiceIndex (index)
{
}

SynthVoice::~SynthVoice() = default;

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SynthSound*> (sound) != nullptr;
}

void SynthVoice::startNote (int midiNoteNumber, float, juce::SynthesiserSound*, int)
{
    note = midiNoteNumber;
    active = true;
}

void SynthVoice::stopNote (float, bool)
{
    clearCurrentNote();
    active = false;
}

void SynthVoice::pitchWheelMoved (int) {}
void SynthVoice::controllerMoved (int, int) {}
void SynthVoice::renderNextBlock (juce::AudioBuffer<float>&, int, int) {}
void SynthVoice::prepareVoice (double, int) {}

void SynthVoice::setHeld (bool shouldHold)
{
    held = shouldHold;
}

void SynthVoice::setOrbitPosition (float newX, float newY, float newZ)
{
    x = juce::jlimit (-1.0f, 1.0f, newX);
    y = juce::jlimit (-1.0f, 1.0f, newY);
    z = juce::jlimit (-1.0f, 1.0f, newZ);
}

VoiceSnapshot SynthVoice::getSnapshot() const
{
    return { voiceIndex, active.load(), held.load(), note.load(), x.load(), y.load(), z.load(), level.load() };
}
