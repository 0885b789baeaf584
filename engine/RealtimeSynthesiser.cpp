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

void RealtimeSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);

    // Its notes are let go: no key, pedal or sostenuto holds them any more, so a key or a pedal
    // coming up later finds nothing to do, and the voices count as released when one is stolen.
    for (auto* voice : voices)
    {
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
        {
            voice->setKeyDown (false);
            voice->setSustainPedalDown (false);
            voice->setSostenutoPedalDown (false);
        }
    }

    if (midiChannel <= 0)
    {
        sustainPedals.fill (false);
        return;
    }

    sustainPedals[(size_t) midiChannel] = false;

    // The framework forgot every channel's pedal: the others go down again as they were.
    for (int channel = 1; channel <= 16; ++channel)
        if (sustainPedals[(size_t) channel])
            juce::Synthesiser::handleSustainPedal (channel, true);
}

void RealtimeSynthesiser::handleSustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::handleSustainPedal (midiChannel, isDown);

    if (juce::isPositiveAndBelow (midiChannel, (int) sustainPedals.size()))
        sustainPedals[(size_t) midiChannel] = isDown;
}

void RealtimeSynthesiser::handleSostenutoPedal (int midiChannel, bool isDown)
{
    jassert (midiChannel > 0 && midiChannel <= 16);
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        if (isDown)
        {
            if (voice->isKeyDown())
                voice->setSostenutoPedalDown (true);
        }
        else if (voice->isSostenutoPedalDown())
        {
            voice->setSostenutoPedalDown (false);

            // A note the sustain pedal holds goes on until that pedal comes up too.
            if (isSustainPedalDown (midiChannel))
                voice->setSustainPedalDown (true);
            else if (! voice->isKeyDown())
                stopVoice (voice, 1.0f, true);
        }
    }
}

bool RealtimeSynthesiser::isSustainPedalDown (int midiChannel) const noexcept
{
    return juce::isPositiveAndBelow (midiChannel, (int) sustainPedals.size()) && sustainPedals[(size_t) midiChannel];
}
