#include "QuorvaleAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int arpeggiatorChannel = 15;
constexpr int sequencerChannel = 16;
constexpr juce::uint8 generatedVelocity = 108;
constexpr float sequencerGate = 0.72f;

// A grid step this little before the block's start still belongs to the block, so a host position
// that lands on a step with a rounding error does not lose the step.
constexpr double gridTolerance = 1.0e-9;

// Hosts report their positions rounded, some to whole ticks of 1/1920 or 1/960 beat, while their
// sample time runs exactly: a block may start a tick away from where the previous one ended. Up to
// twice the coarser tick (or 4 samples, where that is more) the blocks still play on one from the
// other (see playsOnFromLastBlock).
constexpr double hostRoundingBeats = 1.0 / 480.0;
constexpr double hostRoundingSamples = 4.0;

// Sizing of the reserved storage (see preparePatternGenerators).
constexpr double reservedTempoBpm = 1000.0;
constexpr int reservedNoteOffs = 256;
constexpr int reservedIncomingEvents = 1024;
constexpr size_t bytesPerShortEvent = sizeof (juce::int32) + sizeof (juce::uint16) + 3;

/** Reads a note message as a key going down or up: a note-on with velocity 0 is a key going up.
    Returns false for every other message. */
bool readKeyEvent (const juce::MidiMessageMetadata& metadata, RecordedNoteEvent& event)
{
    if (metadata.numBytes < 3)
        return false;

    const auto* bytes = metadata.data;
    const auto kind = bytes[0] & 0xf0;

    if (kind != 0x80 && kind != 0x90)
        return false;

    event.samplePosition = metadata.samplePosition;
    event.channel = (bytes[0] & 0x0f) + 1;
    event.note = bytes[1] & 0x7f;
    event.noteOn = kind == 0x90 && bytes[2] > 0;
    return true;
}

/** Whether the arpeggiator takes this message into its held notes. With hold on, a key going up
    is dropped before it gets there, so every key pressed stays in the arpeggio. */
bool isArpeggiatorKey (const juce::MidiMessageMetadata& metadata, bool arp, bool hold, RecordedNoteEvent& event)
{
    return arp && readKeyEvent (metadata, event) && (event.noteOn || ! hold);
}

/** The channel of an All Notes Off or All Sound Off, which hosts send on stop and from their panic
    buttons; 0 for every other message. */
int channelEndedBy (const juce::MidiMessageMetadata& metadata)
{
    if (metadata.numBytes < 3 || (metadata.data[0] & 0xf0) != 0xb0)
        return 0;

    const auto controllerNumber = metadata.data[1];
    return controllerNumber == 120 || controllerNumber == 123 ? (metadata.data[0] & 0x0f) + 1 : 0;
}

juce::MidiMessage generatedNoteOff (const PendingNoteOff& entry)
{
    return juce::MidiMessage::noteOff (entry.channel, entry.note, (juce::uint8) 0);
}

/** The player's sustain pedal of a channel as the synthesiser holds it once it has taken the
    block's own events at the first sample, which come before everything the patterns add there.
    The bytes are read as they stand: a MidiMessage made of a long SysEx would take the heap. */
bool sustainHeldAtFirstSample (const RealtimeSynthesiser& synth, const juce::MidiBuffer& midi, int channel)
{
    auto down = synth.isSustainPedalDown (channel);

    for (const auto metadata : midi)
    {
        if (metadata.samplePosition > 0)
            break;

        // The synthesiser skips events before the block's first sample.
        if (metadata.samplePosition < 0 || metadata.numBytes < 3 || metadata.data[0] != 0xb0 + channel - 1)
            continue;

        const auto controller = metadata.data[1];

        if (controller == 64)
            down = metadata.data[2] >= 64;
        else if (controller == 120 || controller == 123)
            down = false;
    }

    return down;
}

void releaseAll (bool (&keys)[16][128])
{
    for (auto& channel : keys)
        std::fill (std::begin (channel), std::end (channel), false);
}

/** Lets go of every key of one channel; tells whether one was down. */
bool releaseChannel (bool (&keys)[128])
{
    const auto anyDown = std::find (std::begin (keys), std::end (keys), true) != std::end (keys);
    std::fill (std::begin (keys), std::end (keys), false);
    return anyDown;
}

bool isAnyKeyDown (const bool (&keys)[16][128])
{
    return std::any_of (std::begin (keys), std::end (keys), [] (const bool (&channel)[128])
                        { return std::find (std::begin (channel), std::end (channel), true) != std::end (channel); });
}
} // namespace

//==============================================================================
double BlockSamples::endPpq() const
{
    return ppq + numSamples * beatsPerSample;
}

int BlockSamples::sampleAt (double beats) const
{
    // Limited before rounding, so that no position, however far or broken, reaches the
    // conversion: one that is not a number lands on the first sample.
    const auto exact = (beats - ppq) / beatsPerSample;
    const auto lastSample = juce::jmax (0, numSamples - 1);

    if (! (exact > 0.0))
        return 0;

    return exact < (double) lastSample ? juce::roundToInt (exact) : lastSample;
}

//==============================================================================
/*  What is reserved, and why it suffices:

    - pendingNoteOffs: a generated note ends at most 0.95 of a step after it starts, so before its
      generator's next step on the same grid, and its note-off waits in the list only until the
      generator's next step or the block's end passes it. What stays over from one block to the
      next is the last note of each generator, and just after a change of rate the last note of
      an earlier rate: a handful, whatever the tempo and the block size, so 256 entries are
      plenty. Should the list still fill, the note-off goes straight into the block's MIDI at its
      due sample (the block's last sample at the latest): the note is shortened, never left
      hanging, and the audio thread never allocates.
    - patternOutput: room for a generous amount of incoming MIDI, the All Notes Off of a reset
      and of hold let go with the pedals put back after them, the note-offs carried over, and a note-on and its note-off for every
      step of both generators at the shortest step (1/32) at 1000 BPM in the largest block.
      Beyond that the buffer grows; nothing is dropped.
    - The keys the arpeggiator takes need no list of their own: they are read again, in order,
      from the block's incoming MIDI, which stays untouched until the rewritten MIDI replaces it.
*/
void QuorvaleAudioProcessor::preparePatternGenerators (int maximumBlockSize)
{
    pendingNoteOffs.reserve ((size_t) reservedNoteOffs);

    const auto beatsPerBlock = juce::jmax (0, maximumBlockSize) * reservedTempoBpm / (60.0 * sampleRate);
    const auto stepsPerBlock = (int) std::ceil (beatsPerBlock / stepLengthBeats.back()) + 1;
    const auto allNotesOffEvents = 2 + 16 + 16;   // and the sustain pedals put back after them
    const auto generatedEvents = 2 * 2 * stepsPerBlock;
    const auto outputEvents = reservedIncomingEvents + allNotesOffEvents + reservedNoteOffs + generatedEvents;
    patternOutput.clear();
    patternOutput.ensureSize ((size_t) outputEvents * bytesPerShortEvent);
}

/** Forgets every note without sending anything: the voices are silenced alongside. The switch
    states stay, so that a switch changed meanwhile still counts as changed. */
void QuorvaleAudioProcessor::resetPatternGenerators()
{
    pendingNoteOffs.clear();
    releaseAll (heldNotes);
    releaseAll (keysSoundingDirectly);
    lastBlockStartPpq = 0.0;
    lastBlockEndPpq = 0.0;
    stepsPlayedUntilPpq = 0.0;
    wasPlaying = false;
    arpStepCounter = 0;
}

void QuorvaleAudioProcessor::processMidiPatterns (juce::MidiBuffer& midi, int numSamples, const ClockPosition& clock)
{
    const auto arp = params.arpEnabled.isOn();
    const auto seq = params.seqEnabled.isOn();
    const auto hold = params.holdEnabled.isOn();

    auto& output = patternOutput;
    output.clear();

    for (const auto metadata : midi)
    {
        RecordedNoteEvent event;
        auto passes = true;

        if (readKeyEvent (metadata, event))
        {
            auto& soundsDirectly = keysSoundingDirectly[event.channel - 1][event.note];

            if (event.noteOn)
            {
                passes = ! arp;
                soundsDirectly = soundsDirectly || passes;
            }
            else
            {
                // A key that went down before the arpeggiator came on sounds on the voices: its
                // release must still reach them, or that note would never end.
                passes = ! hold && (! arp || soundsDirectly);
                soundsDirectly = false;
            }
        }

        if (passes)
            output.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }

    const BlockSamples block { clock.ppq, clock.bpm / (sampleRate * 60.0), numSamples };

    // The keys the arpeggiator took, and the messages that let go of them, applied in order as the
    // step loops reach their samples.
    auto nextKey = midi.cbegin();
    const auto applyRecordedNotesUpTo = [&] (int limit)
    {
        for (; nextKey != midi.cend() && (*nextKey).samplePosition <= limit; ++nextKey)
        {
            RecordedNoteEvent event;

            if (isArpeggiatorKey (*nextKey, arp, hold, event))
            {
                heldNotes[event.channel - 1][event.note] = event.noteOn;
                arpStepCounter = 0;
            }
            else if (const auto channel = channelEndedBy (*nextKey); arp && channel > 0)
            {
                letGoOfArpeggiatorKeys (channel, (*nextKey).samplePosition, block, output);
            }
        }
    };

    const auto blockEnd = block.endPpq();
    const auto continues = playsOnFromLastBlock (block);
    const auto jumped = clock.hostClock && wasPlaying && ! continues;
    const auto holdReleased = ! hold && lastHoldEnabled;
    const auto modeChanged = arp != lastArpEnabled || seq != lastSeqEnabled || hold != lastHoldEnabled;
    const auto transportStopped = ! clock.playing && wasPlaying;

    const auto reset = jumped || transportStopped || modeChanged;

    if (reset)
    {
        flushPendingNoteOffs (output);
        arpStepCounter = 0;
    }

    if (! clock.playing || jumped || ! seq)
        currentSeqStep = -1;

    if (holdReleased)
        for (int channel = 1; channel <= 16; ++channel)
            output.addEvent (juce::MidiMessage::allNotesOff (channel), 0);

    // The synthesiser lets go of a channel's sustain pedal with its All Notes Off, as it should
    // for a host's or a player's. These end the patterns' notes only: the pedals they reached go
    // down again where the player's foot still holds them.
    const auto keepPlayersPedal = [&] (int channel)
    {
        if (sustainHeldAtFirstSample (synth, midi, channel))
            output.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 127), 0);
    };

    if (holdReleased)
    {
        for (int channel = 1; channel <= 16; ++channel)
            keepPlayersPedal (channel);
    }
    else if (reset)
    {
        keepPlayersPedal (arpeggiatorChannel);
        keepPlayersPedal (sequencerChannel);
    }

    if (! arp || holdReleased)
        releaseAll (heldNotes);

    if (clock.playing)
    {
        /*  A block that plays on from the previous one takes the grid over where that one left
            it, whatever position the host reports: a step the rounded position passed over plays
            on the first sample, and one it stepped back over does not play again, nor does one a
            stalled position reports again and again. After a start or a jump the grid begins
            afresh at the reported position.
            The step lengths are powers of two, so step positions and the division by a step
            length are exact: the block that stopped at a position and the one that takes over
            from it agree on which side of it every step lies.
            A block of no samples plays no step: the synthesiser drops the events of a block it
            renders nothing of.
        */
        const auto stepsFrom = continues ? stepsPlayedUntilPpq : clock.ppq - gridTolerance;
        const auto stepsUntil = numSamples > 0 ? blockEnd : stepsFrom;

        const auto runSteps = [&] (int rateChoice, float gate, int channel, auto&& nextNote)
        {
            if (! (std::abs (clock.ppq) < largestGridPosition))
                return;

            const auto stepLength = getStepLengthBeats (rateChoice);
            auto k = (juce::int64) std::ceil (stepsFrom / stepLength);

            // At most one step per sample (plus one at the start): far more than any real tempo
            // asks for, and a bound on the loop whatever tempo a host reports.
            for (int stepsInBlock = 0; stepsInBlock <= numSamples; ++stepsInBlock, ++k)
            {
                const auto t = (double) k * stepLength;

                if (! (t < stepsUntil))
                    break;

                const auto s = block.sampleAt (t);
                applyRecordedNotesUpTo (s);

                // Sent before the step's note-on, so that a note-off due at the same sample ends
                // the previous note rather than the new one.
                sendNoteOffsDueBefore (t, block, output);
                const auto note = nextNote (k);

                if (! juce::isPositiveAndBelow (note, 128))
                    continue;

                output.addEvent (juce::MidiMessage::noteOn (channel, note, generatedVelocity), s);
                keepNoteOff ({ t + (double) gate * stepLength, channel, note }, block, output);
            }
        };

        const auto scheduleArpeggiatorSteps = [&]
        {
            if (! arp)
                return;

            const auto nextArpeggiatorNote = [this] (juce::int64)
            {
                const auto c = arpStepCounter++;
                return getArpeggiatorNote (c);
            };

            runSteps (params.arpRate.asInt(), params.arpGate.get() / 100.0f, arpeggiatorChannel, nextArpeggiatorNote);
        };

        const auto scheduleSequencerSteps = [&]
        {
            if (! seq)
                return;

            const auto nextSequencerNote = [this] (juce::int64 step)
            {
                const auto index = (int) (((step % numSequencerSteps) + numSequencerSteps) % numSequencerSteps);
                currentSeqStep = index;
                return getSequencerNote (index);
            };

            runSteps (params.seqRate.asInt(), sequencerGate, sequencerChannel, nextSequencerNote);
        };

        scheduleArpeggiatorSteps();
        scheduleSequencerSteps();
        stepsPlayedUntilPpq = juce::jmax (stepsFrom, stepsUntil);

        // The keys after the last step first: an All Notes Off among them may end the arpeggio's
        // note earlier than it was due.
        applyRecordedNotesUpTo (std::numeric_limits<int>::max());
        sendNoteOffsDueBefore (blockEnd, block, output);
    }

    applyRecordedNotesUpTo (std::numeric_limits<int>::max());

    // Copied rather than swapped, so that the reserved storage stays ours for the next block.
    midi.clear();

    for (const auto metadata : output)
        midi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

    lastBlockStartPpq = clock.ppq;
    lastBlockEndPpq = blockEnd;
    wasPlaying = clock.playing;
    lastArpEnabled = arp;
    lastSeqEnabled = seq;
    lastHoldEnabled = hold;
}

/*  Whether a block plays on from the previous one: its position lies within a host's rounding of
    where that one ended, or anywhere back to where that one started. A host whose transport
    stalls, or that splits its buffer without moving the position on, reports a position it has
    played already; that is no loop, and its steps must not play again. A loop or a locate moves
    back beyond the previous block's start, or forward beyond a rounding.
*/
bool QuorvaleAudioProcessor::playsOnFromLastBlock (const BlockSamples& block) const
{
    const auto rounding = juce::jmax (hostRoundingBeats, hostRoundingSamples * block.beatsPerSample);
    const auto earliest = juce::jmin (lastBlockStartPpq, lastBlockEndPpq - rounding);
    return wasPlaying && block.ppq >= earliest && block.ppq <= lastBlockEndPpq + rounding;
}

/*  An All Notes Off or All Sound Off ends the notes of its channel's keys, so it lets go of every
    key the arpeggiator holds from that channel, those that hold latched included; the hold switch
    stays as it is. With no key left the arpeggio has nothing more to play, and its sounding note
    ends at the message, as a note played directly does.
*/
void QuorvaleAudioProcessor::letGoOfArpeggiatorKeys (int channel, int sample, const BlockSamples& block, juce::MidiBuffer& output)
{
    if (releaseChannel (heldNotes[channel - 1]))
        arpStepCounter = 0;

    if (! isAnyKeyDown (heldNotes))
        endArpeggioBy (sample, block, output);
}

/** Sends the arpeggiator's note-offs at a sample, or earlier where they fall due earlier. */
void QuorvaleAudioProcessor::endArpeggioBy (int sample, const BlockSamples& block, juce::MidiBuffer& output)
{
    // The synthesiser drops the events of a block of no samples: the note-offs then keep waiting
    // for their due positions.
    if (block.numSamples == 0)
        return;

    size_t kept = 0;

    for (const auto& entry : pendingNoteOffs)
    {
        if (entry.channel == arpeggiatorChannel)
            output.addEvent (generatedNoteOff (entry), juce::jmin (block.sampleAt (entry.ppq), sample));
        else
            pendingNoteOffs[kept++] = entry;
    }

    pendingNoteOffs.resize (kept);
}

/** Sends the note-offs that fall due before a position, each at its own sample. */
void QuorvaleAudioProcessor::sendNoteOffsDueBefore (double beats, const BlockSamples& block, juce::MidiBuffer& output)
{
    size_t kept = 0;

    for (const auto& entry : pendingNoteOffs)
    {
        if (entry.ppq < beats)
            output.addEvent (generatedNoteOff (entry), block.sampleAt (entry.ppq));
        else
            pendingNoteOffs[kept++] = entry;
    }

    pendingNoteOffs.resize (kept);
}

/** Keeps a generated note's note-off until the steps or the block's end reach its position. */
void QuorvaleAudioProcessor::keepNoteOff (const PendingNoteOff& noteOff, const BlockSamples& block, juce::MidiBuffer& output)
{
    if (pendingNoteOffs.size() < pendingNoteOffs.capacity())
        pendingNoteOffs.push_back (noteOff);
    else
        output.addEvent (generatedNoteOff (noteOff), block.sampleAt (noteOff.ppq));
}

void QuorvaleAudioProcessor::flushPendingNoteOffs (juce::MidiBuffer& output)
{
    for (const auto& entry : pendingNoteOffs)
        output.addEvent (generatedNoteOff (entry), 0);

    pendingNoteOffs.clear();
    output.addEvent (juce::MidiMessage::allNotesOff (arpeggiatorChannel), 0);
    output.addEvent (juce::MidiMessage::allNotesOff (sequencerChannel), 0);
}

int QuorvaleAudioProcessor::getArpeggiatorNote (juce::uint64 stepCount)
{
    // Walking note by note gives the held set sorted, with a note held on several channels once.
    std::array<int, 128> notes {};
    int count = 0;

    for (int note = 0; note < 128; ++note)
    {
        for (const auto& channel : heldNotes)
        {
            if (channel[note])
            {
                notes[(size_t) count++] = note;
                break;
            }
        }
    }

    if (count == 0)
        return -1;

    const auto octaves = juce::jmax (1, params.arpOctaves.asInt());
    const auto total = count * octaves;
    const auto pattern = params.arpPattern.asInt();
    int position = 0;

    if (pattern == 3)
    {
        position = arpRandom.nextInt (total);
    }
    else if (pattern == 2 && total > 1)
    {
        const auto cycle = (juce::uint64) (2 * total - 2);
        const auto f = (int) (stepCount % cycle);
        position = f < total ? f : 2 * total - 2 - f;
    }
    else if (pattern == 1)
    {
        position = total - 1 - (int) (stepCount % (juce::uint64) total);
    }
    else
    {
        position = (int) (stepCount % (juce::uint64) total);
    }

    return notes[(size_t) (position % count)] + 12 * (position / count);
}

int QuorvaleAudioProcessor::getSequencerNote (int stepIndex) const
{
    jassert (juce::isPositiveAndBelow (stepIndex, numSequencerSteps));
    const auto value = params.seqStep[(size_t) stepIndex].asInt();

    if (value - 1 < 0)
        return -1;

    const auto root = params.seqRoot.asInt();
    const auto scale = juce::jlimit (0, 3, params.seqScale.asInt());
    return juce::jlimit (0, 127, root + scaleIntervals[(size_t) scale][(size_t) juce::jmin (value - 1, 11)]);
}
