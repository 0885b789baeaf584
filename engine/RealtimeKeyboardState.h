#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The framework's keyboard state, ready for the audio thread to tell its listeners of notes.

    Every block passes the notes that arrive through this state, which tells its listeners (the
    editor's on-screen keyboard) of each. JUCE 8's listener list allocates the record of its
    running calls on its first call and keeps it from then on, so when the editor opened on a
    playing instrument, the first note that arrived cost the audio thread an allocation. This
    state makes that first call itself, on the thread that creates it. JUCE 7's list has no such
    record; there the call changes nothing.
*/
class RealtimeKeyboardState : public juce::MidiKeyboardState
{
public:
    RealtimeKeyboardState();
};
