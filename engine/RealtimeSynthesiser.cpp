#include "RealtimeSynthesiser.h"

#include <algorithm>
#include <array>

juce::SynthesiserVoice* RealtimeSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int,
                                                               int midiNoteNumber) const
{
    jassert (! voices.isEmpty() && voices.size() <= maximumVoices);

    std::array<juce::SynthesiserVoice*, maximumVoices> candidates {};
    size_t numCandidates = 0;
    juce::SynthesiserVoice* low = nullptr;   // lowest note still keyed or sustained
    juce::SynthesiserVoice* top = nullptr;   // highest note still keyed or sustained

    for (auto* voice : voices)
    {
        if (numCandidates == candidates.size() || ! voice->canPlaySound (soundToPlay))
            continue;

        candidates[numCandidates++] = voice;

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // Oldest first. Every sounding voice has its own start stamp, so the order is total; a stable
    // sort would ask for a temporary buffer.
    const auto begin = candidates.begin();
    const auto end = begin + (std::ptrdiff_t) numCandidates;
    std::sort (begin, end, [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b)
                           { return a->wasStartedBefore (*b); });

    // With a single note sounding, only the low one is protected.
    if (top == low)
        top = nullptr;

    const auto unprotected = [&] (const juce::SynthesiserVoice* voice) { return voice != low && voice != top; };

    for (auto it = begin; it != end; ++it)
        if ((*it)->getCurrentlyPlayingNote() == midiNoteNumber)
            return *it;

    for (auto it = begin; it != end; ++it)
        if (unprotected (*it) && (*it)->isPlayingButReleased())
            return *it;

    for (auto it = begin; it != end; ++it)
        if (unprotected (*it) && ! (*it)->isKeyDown())
            return *it;

    for (auto it = begin; it != end; ++it)
        if (unprotected (*it))
            return *it;

    return top != nullptr ? top : low;
}
