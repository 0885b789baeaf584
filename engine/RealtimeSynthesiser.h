#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The framework's synthesiser with a voice-stealing search that never touches the heap, and pedals
    that do what the player's feet say.

    The framework's own search rebuilds its list of candidate voices with Array::clear, which frees
    the list, so every stolen voice cost two allocations on the audio thread. This one keeps the
    same rules (the oldest voice on the same note first, then the oldest released voice, then the
    oldest voice without a key down, then any unprotected one, the lowest and the highest sounding
    notes protected) with the candidates on the stack.

    The pedals, per MIDI channel:
    - An All Notes Off or All Sound Off ends the notes of its own channel and lets go of that
      channel's sustain pedal, as the framework does; the framework also forgot the pedals of every
      other channel, while their voices still thought them down, so a pedal held on one channel
      stopped sustaining after a message on another.
    - The sostenuto pedal catches the notes whose keys are down when it goes down, and when it
      comes up ends only those of them whose key is up and that the sustain pedal does not hold.
      The framework's caught every note of the channel and cut them all on the way up, held keys
      and sustained notes included.
*/
class RealtimeSynthesiser : public juce::Synthesiser
{
public:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    void allNotesOff (int midiChannel, bool allowTailOff) override;
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleSostenutoPedal (int midiChannel, bool isDown) override;

    /** Whether the sustain pedal of a channel (1 to 16) holds the notes played on it. */
    bool isSustainPedalDown (int midiChannel) const noexcept;

    static constexpr int maximumVoices = 64;

private:
    // The framework keeps its own copy privately; this one lets the pedals of other channels be
    // put back after its All Notes Off, and be asked for. Indexed by channel, 0 unused.
    std::array<bool, 17> sustainPedals {};
};
