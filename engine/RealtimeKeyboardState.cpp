#include "RealtimeKeyboardState.h"

namespace
{
struct SilentListener : juce::MidiKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override {}
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
};
} // namespace

RealtimeKeyboardState::RealtimeKeyboardState()
{
    // A note on and off as a block would pass them, with a listener to tell: the state ends as it
    // began, and no keyboard event is queued for the blocks.
    SilentListener listener;
    addListener (&listener);
    processNextMidiEvent (juce::MidiMessage::noteOn (1, 0, 1.0f));
    processNextMidiEvent (juce::MidiMessage::noteOff (1, 0));
    removeListener (&listener);
}
