#include "QuorvaleAudioProcessor.h"

void QuorvaleAudioProcessor::preparePatternGenerators (int)
{
    pendingNoteOffs.clear();

    for (auto& channel : heldNotes)
        std::fill (std::begin (channel), std::end (channel), false);
}

void QuorvaleAudioProcessor::processMidiPatterns (juce::MidiBuffer&, int, const ClockPosition&)
{
}

void QuorvaleAudioProcessor::flushPendingNoteOffs (juce::MidiBuffer&) {}
int QuorvaleAudioProcessor::getArpeggiatorNote (juce::uint64) { return -1; }
int QuorvaleAudioProcessor::getSequencerNote (int) const { return -1; }
