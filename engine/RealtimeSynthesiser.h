#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The framework's synthesiser with a voice-stealing search that never touches the heap.

    The framework's own search rebuilds its list of candidate voices with Array::clear, which frees
    the list, so every stolen voice cost two allocations on the audio thread. This one keeps the
    same rules (the oldest voice on the same note first, then the oldest released voice, then the
    oldest voice without a key down, then any unprotected one, the lowest and the highest sounding
    notes protected) with the candidates on the stack.
*/
class RealtimeSynthesiser : public juce::Synthesiser
{
public:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    static constexpr int maximumVoices = 64;
};
