/*
 * Checks the processor's two MIDI pattern generators: an arpeggiator whose notes come out on
 * channel 15 and a step sequencer on channel 16. Each block gets a clock made of beat position,
 * tempo, a playing flag and whether the host or the internal clock drives it. Most tests build a
 * PatternRig, set parameters in their plain ranges and run one stopped block so a switch change
 * settles. They then feed blocks to Access::processMidiPatterns and compare the returned MIDI as
 * flat Event records, order and sample included. Timeline and playedNotes join many blocks into
 * one time line of notes with start and end, for checks across block boundaries. PreparedProcessor
 * and PerformanceRig run the full audio loop instead, where SoundingNotes and the voices show
 * whether anything is left sounding.
 */
#include "TestSupport.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>

namespace
{
using Access = QuorvaleAudioProcessorTestAccess;

// 87.890625 BPM at 48 kHz is exactly 2^-15 beats per sample, so grid positions and block ends in
// these tests are exact: "a step exactly at the block's end" means exactly.
constexpr double testSampleRate = 48000.0;
constexpr double exactBpm = 87.890625;
// The same 2^-15 written out, so beatsAt and grid positions multiply by an exact power of two
// instead of dividing by the tempo.
constexpr double bps = 1.0 / 32768.0;
// A sixteenth is 0.25 beat, and 0.25 × 32768 = 8192 samples at the test tempo.
constexpr int samplesPerSixteenth = 8192;

// Values are the choice indices given to the rate parameters; the step lengths the tests rely on
// are 0.5, 0.25 and 0.125 beat, so at eighths beat 4.0 is step 8.
enum Rate { eighth = 0, sixteenth = 1, thirtySecond = 2 };
// Choice indices for arpPattern; with randomOrder the note is drawn from the held set and the step
// count plays no part.
enum Pattern { up = 0, down = 1, upDown = 2, randomOrder = 3 };

/** One MIDI event as the synthesiser receives it. */
struct Event
{
    int sample;
    // The whole status byte: message kind in the high nibble, channel minus one in the low one, so
    // a channel-15 note-on is 0x9e and a channel-16 note-off 0x8f.
    int status;
    int data1;
    int data2;

    // Compares every field, so EXPECT_EQ on vectors of events checks kind, channel, note, value,
    // sample and order together.
    bool operator== (const Event& other) const
    {
        return sample == other.sample && status == other.status && data1 == other.data1 && data2 == other.data2;
    }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages,
// with the status printed in hex and the rest in decimal.
void PrintTo (const Event& e, std::ostream* os)
{
    *os << "{@" << e.sample << " 0x" << std::hex << e.status << std::dec << " " << e.data1 << " " << e.data2 << "}";
}

// The helpers take 1-based channels and fold channel − 1 into the status byte; noteOn with
// velocity 0 keeps the note-on status, which MIDI receivers treat as a note-off.
Event noteOn (int sample, int channel, int note, int velocity = 100)  { return { sample, 0x90 + channel - 1, note, velocity }; }
Event noteOff (int sample, int channel, int note)                    { return { sample, 0x80 + channel - 1, note, 0 }; }
// All Notes Off is controller 123 with value 0 on the given channel.
Event allNotesOff (int sample, int channel)                          { return { sample, 0xb0 + channel - 1, 123, 0 }; }
Event controller (int sample, int channel, int number, int value)    { return { sample, 0xb0 + channel - 1, number, value }; }
// Generated notes: the arpeggiator's on channel 15, the sequencer's on 16, both at the fixed
// velocity 108 the tests expect.
Event arpNote (int sample, int note)                                 { return noteOn (sample, 15, note, 108); }
Event seqNote (int sample, int note)                                 { return noteOn (sample, 16, note, 108); }

// Reads the buffer in its iteration order, which is sample order; bytes a message lacks read as 0,
// so a two-byte message still compares against a three-field Event.
std::vector<Event> eventsOf (const juce::MidiBuffer& midi)
{
    std::vector<Event> events;

    for (const auto metadata : midi)
        events.push_back ({ metadata.samplePosition, metadata.data[0],
                            metadata.numBytes > 1 ? metadata.data[1] : 0,
                            metadata.numBytes > 2 ? metadata.data[2] : 0 });

    return events;
}

/** The note-ons (velocity above 0) among the events, on one channel. */
std::vector<Event> noteOnsOn (const std::vector<Event>& events, int channel)
{
    std::vector<Event> result;
    // Velocity 0 is left out, because a note-on with velocity 0 ends a note rather than starting
    // one.
    std::copy_if (events.begin(), events.end(), std::back_inserter (result),
                  [channel] (const Event& e) { return e.status == 0x90 + channel - 1 && e.data2 > 0; });
    return result;
}

// Sample positions only, for checks where timing matters but the notes do not.
std::vector<int> samplesOf (const std::vector<Event>& events)
{
    std::vector<int> samples;
    for (const auto& e : events)
        samples.push_back (e.sample);
    return samples;
}

// Note numbers only, for checks where the order of notes matters but their timing does not.
std::vector<int> notesOf (const std::vector<Event>& events)
{
    std::vector<int> notes;
    for (const auto& e : events)
        notes.push_back (e.data1);
    return notes;
}

/** Beats of a position given in samples from beat 0 at the test tempo. */
constexpr double beatsAt (double samples) { return samples * bps; }

/** A prepared processor whose pattern generators are driven block by block with a chosen clock. */
struct PatternRig
{
    // Prepares the processor at the given rate before any block is run; building a new rig per
    // case gives each case a processor with no held keys, no step count and no pending note-offs.
    explicit PatternRig (int maximumBlockSize = 512, double sampleRate = testSampleRate)
    {
        processor.prepareToPlay (sampleRate, maximumBlockSize);
    }

    // Values are in the parameter's own range rather than 0 to 1: 50 for a 50 % gate, 48 for a
    // root note, a choice index for a rate or pattern.
    void set (const juce::String& id, float value)   { setPlain (processor, id, value); }

    /** Runs one block; returns the MIDI that would reach the synthesiser. */
    std::vector<Event> run (double ppq, int numSamples, const std::vector<Event>& input = {},
                            bool playing = true, bool hostClock = true, double bpm = exactBpm)
    {
        juce::MidiBuffer midi;

        for (const auto& e : input)
        {
            // Each input event becomes a three-byte message; MidiBuffer keeps events in sample
            // order, and events given at one sample stay in the order listed.
            const juce::uint8 bytes[] { (juce::uint8) e.status, (juce::uint8) e.data1, (juce::uint8) e.data2 };
            midi.addEvent (bytes, 3, e.sample);
        }

        // The buffer is changed in place: incoming events are kept, dropped or taken in as held
        // keys, and generated events are added. The clock fields are position in beats, tempo,
        // playing and host clock, in that order.
        Access::processMidiPatterns (processor, midi, numSamples, { ppq, bpm, playing, hostClock });
        return eventsOf (midi);
    }

    /** Presses keys for the arpeggiator in a stopped block, so that nothing plays yet. */
    void holdKeys (const std::vector<std::pair<int, int>>& channelAndNote)
    {
        std::vector<Event> input;
        for (const auto& [channel, note] : channelAndNote)
            input.push_back (noteOn (0, channel, note));

        // Position 0, 16 samples, not playing: the keys enter the arpeggiator's held set but no
        // step fires. The arpeggiator has to be switched on first, since with it off incoming
        // notes are not held.
        run (0.0, 16, input, false);
    }

    // Asks for the note of a given step count directly, without running blocks; -1 means no note,
    // as when nothing is held.
    int arpNoteAt (juce::uint64 count)   { return Access::getArpeggiatorNote (processor, count); }

    QuorvaleAudioProcessor processor;
};

/** A rig with the sequencer on at 1/16, every step sounding the root (48), switches settled. */
struct SequencerRig : PatternRig
{
    // Scale 3 adds one semitone per step value, value v sounding root + v − 1, which is why value
    // 1 on every step gives the root.
    SequencerRig()
    {
        set ("seqEnabled", 1.0f);
        set ("seqRate", sixteenth);
        set ("seqScale", 3.0f);
        for (int step = 1; step <= 16; ++step)
            set ("seqStep" + juce::String (step), 1.0f);

        run (-100.0, 16, {}, false);   // lets the switch change pass while stopped
    }
};

/** A rig with the arpeggiator on (Up, one octave, 1/16, gate 50 %), switches settled. */
struct ArpeggiatorRig : PatternRig
{
    ArpeggiatorRig()
    {
        set ("arpEnabled", 1.0f);
        set ("arpRate", sixteenth);
        set ("arpPattern", up);
        set ("arpOctaves", 1.0f);
        set ("arpGate", 50.0f);
        // Without this stopped block, the first measured block would begin with the reset a switch
        // change sends: flushed note-offs and All Notes Off on channels 15 and 16.
        run (-100.0, 16, {}, false);
    }
};

//==============================================================================
struct GridCase
{
    const char* name;
    // Song position in beats at the block's first sample, chosen so the step at beat 0.25 (or 0
    // and 0.5) falls where the case's name says.
    double ppq;
    int numSamples;
    // Offsets within the block of the sequencer's note-ons on channel 16.
    std::vector<int> expectedSamples;
};

TEST (PatternGrid, StepsLandOnTheNearestSampleOfTheBlockThatOwnsThem)
{
    // With the step at beat 0.25, starting the block beatsAt (n) before it puts the step n samples
    // in. At 100 in a 100-sample block it is the next block's; at 99.75 it is this block's and
    // lands on its last sample, 99. Half of 1e-9 beat before the start still plays at sample 0;
    // 2e-9 before counts as past and never plays.
    const std::vector<GridCase> cases {
        { "step exactly at the block's start",          0.25,                        100, { 0 } },
        { "step inside the block",                      0.25 - beatsAt (37),         100, { 37 } },
        { "step exactly at blockEnd is the next block's", 0.25 - beatsAt (100),      100, {} },
        { "step in the last half sample",               0.25 - beatsAt (99.75),      100, { 99 } },
        { "step just before the start, within 1e-9",    0.25 + 0.5e-9,               100, { 0 } },
        { "step further before the start is past",      0.25 + 2.0e-9,               100, {} },
        { "two steps in a long block",                  0.0, 2 * samplesPerSixteenth,     { 0, samplesPerSixteenth } },
        { "a block of one sample on the step",          0.5,                         1,   { 0 } },
    };

    for (const auto& c : cases)
    {
        // A fresh rig per case, so no step or pending note-off of one case reaches the next.
        SequencerRig rig;
        EXPECT_EQ (samplesOf (noteOnsOn (rig.run (c.ppq, c.numSamples), 16)), c.expectedSamples) << c.name;
    }
}

TEST (PatternGrid, AKeyPressedAtTheStepsSampleSoundsInThatStep)
{
    struct Case { int keySample; std::vector<Event> expected; };
    // The step at beat 0.25 falls on sample 37. A key pressed at 36 or at 37 is in the held set
    // when the step plays; one pressed at 38 comes after it, so that step sounds nothing.
    const std::vector<Case> cases {
        { 36, { arpNote (37, 60) } },
        { 37, { arpNote (37, 60) } },
        { 38, {} },
    };

    for (const auto& c : cases)
    {
        ArpeggiatorRig rig;
        const auto out = rig.run (0.25 - beatsAt (37), 100, { noteOn (c.keySample, 1, 60) });
        EXPECT_EQ (noteOnsOn (out, 15), c.expected) << "key at sample " << c.keySample;
    }
}

TEST (PatternGrid, SequencerStepFollowsTheSongPositionBackwardsToo)
{
    struct Case { Rate rate; double ppq; int expectedStep; };
    // The step index is the position divided by the step length, wrapped into 0 to 15 also below
    // zero. At 1/32, 1.875 / 0.125 = 15. At 1/16, −0.25 is step −1, which wraps to 15, and −4.25
    // is step −17, also 15.
    const std::vector<Case> cases {
        { sixteenth, 0.0, 0 },     { sixteenth, 4.0, 0 },    { sixteenth, 8.0, 0 },
        { sixteenth, 1.0, 4 },     { sixteenth, 3.75, 15 },
        { eighth, 8.0, 0 },        { eighth, 4.0, 8 },       { eighth, 7.5, 15 },
        { thirtySecond, 2.0, 0 },  { thirtySecond, 1.875, 15 },
        { sixteenth, -0.25, 15 },  { sixteenth, -0.5, 14 },  { sixteenth, -4.0, 0 }, { sixteenth, -4.25, 15 },
    };

    for (const auto& c : cases)
    {
        SequencerRig rig;
        rig.set ("seqRate", (float) c.rate);
        // A one-sample block on the step; only note-ons on channel 16 are compared, so anything
        // else the block sends does not count here.
        const auto out = rig.run (c.ppq, 1);

        // Every step holds value 1 in this rig, so each case must also play 48 at sample 0.
        EXPECT_EQ (rig.processor.currentSeqStep.load(), c.expectedStep) << "rate " << c.rate << " at " << c.ppq;
        EXPECT_EQ (noteOnsOn (out, 16), std::vector<Event> { seqNote (0, 48) }) << "rate " << c.rate << " at " << c.ppq;
    }
}

TEST (PatternGrid, ARestShowsItsStepButSendsNothing)
{
    SequencerRig rig;
    // Step 3 by parameter number is index 2, the one at beat 0.5 at 1/16; value 0 makes it a rest.
    rig.set ("seqStep3", 0.0f);

    const auto out = rig.run (0.5, 16);

    // The rest still moves the published step to 2, but sends nothing and leaves no note-off
    // waiting.
    EXPECT_EQ (rig.processor.currentSeqStep.load(), 2);
    EXPECT_TRUE (out.empty());
    EXPECT_TRUE (Access::pendingNoteOffs (rig.processor).empty());
}

TEST (PatternSequencer, NotesComeFromRootScaleAndStepValue)
{
    struct Case { int scale; int root; int value; int expected; };
    // Step values count from 1 at the root, and 0 is a rest. In scale 3 each value adds a semitone
    // (55 and 12 give 66). In scale 0, value 8 is the octave above the root (48 gives 60) and
    // value 9 the note above that (62).
    const std::vector<Case> cases {
        { 0, 48, 0, -1 },    // rest
        { 0, 48, 1, 48 },    { 0, 48, 3, 51 },   { 0, 48, 8, 60 },   { 0, 48, 9, 62 },
        { 1, 50, 12, 69 },   { 1, 50, 7, 61 },
        { 2, 59, 12, 86 },   { 2, 52, 10, 74 },
        { 3, 55, 12, 66 },   { 3, 48, 2, 49 },
    };

    for (const auto& c : cases)
    {
        // The sequencer is left switched off: getSequencerNote works the note out from the
        // parameters alone.
        PatternRig rig;
        rig.set ("seqScale", (float) c.scale);
        rig.set ("seqRoot", (float) c.root);
        // seqStep7 is asked for as index 6: parameters count steps from 1, getSequencerNote from
        // 0.
        rig.set ("seqStep7", (float) c.value);

        EXPECT_EQ (Access::getSequencerNote (rig.processor, 6), c.expected)
            << "scale " << c.scale << " root " << c.root << " value " << c.value;
    }
}

//==============================================================================
struct ArpCase
{
    const char* name;
    std::vector<std::pair<int, int>> held;   // channel, note
    int octaves;
    Pattern pattern;
    std::vector<int> expected;               // notes for step counts 0, 1, 2, ...
};

TEST (PatternArpeggiator, PatternsWalkTheHeldNotesOverTheOctaves)
{
    // Up orders held notes by pitch whatever the pressing order, then repeats them an octave
    // higher for each extra octave before wrapping; Down runs the same list from the top. Up/down
    // turns at both ends without repeating them, so three notes over one octave give a cycle of
    // four: 60 64 67 64. Notes above 127 are still returned here; playback makes them silent
    // steps.
    const std::vector<ArpCase> cases {
        { "one note up",              { { 1, 60 } },                         1, up,     { 60, 60, 60 } },
        { "two notes, two octaves",   { { 1, 64 }, { 1, 60 } },              2, up,     { 60, 64, 72, 76, 60 } },
        { "chord, two octaves",       { { 1, 60 }, { 1, 64 }, { 1, 67 } },   2, up,     { 60, 64, 67, 72, 76, 79, 60 } },
        { "chord, three octaves",     { { 1, 60 }, { 1, 64 }, { 1, 67 } },   3, up,     { 60, 64, 67, 72, 76, 79, 84, 88, 91, 60 } },
        { "chord down",               { { 1, 60 }, { 1, 64 }, { 1, 67 } },   1, down,   { 67, 64, 60, 67 } },
        { "two notes down, 3 octaves", { { 1, 60 }, { 1, 64 } },             3, down,   { 88, 84, 76, 72, 64, 60, 88 } },
        { "chord up/down",            { { 1, 60 }, { 1, 64 }, { 1, 67 } },   1, upDown, { 60, 64, 67, 64, 60, 64, 67 } },
        { "chord up/down, 2 octaves", { { 1, 60 }, { 1, 64 }, { 1, 67 } },   2, upDown, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64 } },
        { "one note up/down",         { { 1, 60 } },                         1, upDown, { 60, 60, 60, 60 } },
        { "one note up/down, 2 oct.", { { 1, 60 } },                         2, upDown, { 60, 72, 60, 72 } },
        { "same note on two channels counts once", { { 1, 60 }, { 2, 60 }, { 3, 64 } }, 1, up, { 60, 64, 60 } },
        { "high note passes 127",     { { 1, 110 } },                        3, up,     { 110, 122, 134, 110 } },
    };

    for (const auto& c : cases)
    {
        PatternRig rig;
        rig.set ("arpEnabled", 1.0f);
        rig.set ("arpOctaves", (float) c.octaves);
        rig.set ("arpPattern", (float) c.pattern);
        // holdKeys' stopped block is also the first block after these switches are set, so it
        // absorbs their change while the keys go in.
        rig.holdKeys (c.held);

        std::vector<int> played;
        // Step counts 0, 1, 2 and on, as many as the case expects; the last entry shows where the
        // cycle wraps.
        for (juce::uint64 count = 0; count < c.expected.size(); ++count)
            played.push_back (rig.arpNoteAt (count));

        EXPECT_EQ (played, c.expected) << c.name;
    }
}

TEST (PatternArpeggiator, NoHeldNoteGivesNoNote)
{
    PatternRig rig;
    rig.set ("arpEnabled", 1.0f);
    // A first and a later step count both give -1 when nothing is held.
    EXPECT_EQ (rig.arpNoteAt (0), -1);
    EXPECT_EQ (rig.arpNoteAt (5), -1);
}

TEST (PatternArpeggiator, RandomPlaysEveryNoteOfTheHeldSetAndNothingElse)
{
    PatternRig rig;
    rig.set ("arpEnabled", 1.0f);
    rig.set ("arpOctaves", 2.0f);
    rig.set ("arpPattern", randomOrder);
    rig.holdKeys ({ { 1, 60 }, { 1, 64 }, { 1, 67 } });
    // A fixed seed makes the 300 draws the same on every run.
    Access::seedArpeggiatorRandom (rig.processor, 1234);

    const std::set<int> allowed { 60, 64, 67, 72, 76, 79 };
    std::set<int> seen;

    for (juce::uint64 count = 0; count < 300; ++count)
    {
        const auto note = rig.arpNoteAt (7);   // the step count plays no part
        EXPECT_EQ (allowed.count (note), 1u) << note;
        seen.insert (note);
    }

    // Over 300 draws, each of the six notes (three keys over two octaves) appears, and no other
    // note does.
    EXPECT_EQ (seen, allowed);
}

TEST (PatternArpeggiator, PlaysOnChannel15AtVelocity108AndEndsEachNote)
{
    ArpeggiatorRig rig;
    rig.set ("arpOctaves", 2.0f);
    // Keys on three channels merge into one held set, ordered by pitch.
    rig.holdKeys ({ { 1, 60 }, { 2, 64 }, { 3, 67 } });

    // One block per step, each starting on its step: the note-off, due half a step later, is
    // sent inside the same block.
    const std::vector<int> expectedNotes { 60, 64, 67, 72, 76, 79, 60 };

    for (size_t step = 0; step < expectedNotes.size(); ++step)
    {
        // Each block is 8192 samples, one 1/16 step, starting on beat step × 0.25; at gate 50 %
        // the note-off lands at sample 4096, and the next block starts the next note.
        const auto out = rig.run ((double) step * 0.25, samplesPerSixteenth);
        const auto note = expectedNotes[step];
        EXPECT_EQ (out, (std::vector<Event> { arpNote (0, note), noteOff (samplesPerSixteenth / 2, 15, note) })) << "step " << step;
    }
}

TEST (PatternArpeggiator, ANoteOffIsSentOnItsSampleByTheBlockItFallsIn)
{
    // The note starts at beat 0; at gate 50 % its note-off is due at 0.125 beats, sample 4096.
    struct Case { const char* name; int firstBlockSamples; double blockStartSample; int numSamples; std::vector<Event> expected; };
    // In the second case the block starts at 2047.75 and the note-off is due at 4096, 2048.25
    // samples in, so it lands on the block's last sample, 2048. A block ending exactly at 4096
    // leaves it for the next. The last case starts 10 samples after the first block's end, past
    // the due time, so the note-off goes out at once on sample 0.
    const std::vector<Case> cases {
        { "due inside the block",            2048, 2048.0,  4096, { noteOff (2048, 15, 60) } },
        { "due in the last half sample",     2047, 2047.75, 2049, { noteOff (2048, 15, 60) } },
        { "due exactly at the block's end",  2048, 2048.0,  2048, {} },
        { "due before a block the host's rounding moved on", 4090, 4100.0, 100, { noteOff (0, 15, 60) } },
    };

    for (const auto& c : cases)
    {
        ArpeggiatorRig rig;
        rig.holdKeys ({ { 1, 60 } });

        EXPECT_EQ (rig.run (0.0, c.firstBlockSamples), std::vector<Event> { arpNote (0, 60) }) << c.name;
        EXPECT_EQ (rig.run (beatsAt (c.blockStartSample), c.numSamples), c.expected) << c.name;
        // The list of pending note-offs is empty once the note-off has been sent, and still holds
        // it while it is due.
        EXPECT_EQ (Access::pendingNoteOffs (rig.processor).size(), c.expected.size() == 1 ? 0u : 1u) << c.name;
    }
}

TEST (PatternArpeggiator, AnyChangeOfTheHeldNotesRestartsThePattern)
{
    struct Case { const char* name; std::vector<Event> input; int expectedThirdNote; };
    // Every case touches the held set at sample 5, before the step at sample 100 of a 200-sample
    // block. Even a press of a held key, a release of an unheld one or a velocity-0 note-on starts
    // the pattern again at 60, where no change gives the third note, 67.
    const std::vector<Case> cases {
        { "no change",                    {},                        67 },
        { "another key pressed",          { noteOn (5, 1, 72) },     60 },
        { "a key released",               { noteOff (5, 1, 64) },    60 },
        { "a key pressed again",          { noteOn (5, 1, 67) },     60 },
        { "a release of an unheld key",   { noteOff (5, 1, 70) },    60 },
        { "note-on with velocity 0",      { noteOn (5, 1, 67, 0) },  60 },
    };

    for (const auto& c : cases)
    {
        ArpeggiatorRig rig;
        rig.holdKeys ({ { 1, 60 }, { 1, 64 }, { 1, 67 } });

        // Step 0 plays 60. The next block covers step 1 (64) but stops 100 samples before beat
        // 0.5, so the third step falls into the case's block.
        EXPECT_EQ (notesOf (noteOnsOn (rig.run (0.0, samplesPerSixteenth), 15)), std::vector<int> { 60 });
        EXPECT_EQ (notesOf (noteOnsOn (rig.run (0.25, samplesPerSixteenth - 100), 15)), std::vector<int> { 64 });

        const auto out = rig.run (0.5 - beatsAt (100), 200, c.input);
        EXPECT_EQ (notesOf (noteOnsOn (out, 15)), std::vector<int> { c.expectedThirdNote }) << c.name;
    }
}

TEST (PatternArpeggiator, NotesAbove127AreSilentStepsThatStillCount)
{
    ArpeggiatorRig rig;
    rig.set ("arpOctaves", 3.0f);
    rig.holdKeys ({ { 1, 110 } });

    // Four 1/16 steps in one block: 110, 122, 134 and back to 110; 134 is past the MIDI range and
    // sends nothing, but still counts as a step.
    const auto out = rig.run (0.0, 4 * samplesPerSixteenth);

    EXPECT_EQ (noteOnsOn (out, 15), (std::vector<Event> { arpNote (0, 110), arpNote (8192, 122), arpNote (24576, 110) }));
    EXPECT_EQ (Access::arpStepCounter (rig.processor), 4u);
    // 0x8e is a note-off on channel 15; each sounding note ends at its gate, 4096 samples after
    // its step, inside this block.
    EXPECT_EQ (std::count_if (out.begin(), out.end(), [] (const Event& e) { return e.status == 0x8e; }), 3);   // none for the silent step
}

TEST (PatternArpeggiator, WithNoKeyHeldNothingIsSentButTheCounterRuns)
{
    ArpeggiatorRig rig;

    // No held key: four steps pass without any event and no note-off is kept, yet the step counter
    // reaches 4.
    EXPECT_TRUE (rig.run (0.0, 4 * samplesPerSixteenth).empty());
    EXPECT_EQ (Access::arpStepCounter (rig.processor), 4u);
    EXPECT_TRUE (Access::pendingNoteOffs (rig.processor).empty());
}

//==============================================================================
TEST (PatternIncomingMidi, EachSwitchCombinationTreatsNotesAsItShould)
{
    // Stopped blocks with settled switches: only the treatment of incoming events shows.
    const std::vector<Event> input {
        noteOn (5, 1, 60), noteOn (6, 2, 62), noteOff (7, 2, 62), noteOn (8, 3, 64, 0), controller (9, 1, 1, 64),
        { 10, 0xe0, 0, 80 },
    };

    struct Case
    {
        bool arp, hold;
        std::vector<Event> expectedOutput;
        std::vector<int> expectedHeld;   // notes held for the arpeggiator
    };

    // With arpeggiator and hold off everything passes. Hold alone drops both kinds of note-off,
    // the velocity-0 note-on included, and passes note-ons. With the arpeggiator on, notes are
    // taken in and only the controller and pitch bend pass; 62 is pressed and released in the same
    // block, so it stays held only under hold.
    const std::vector<Case> cases {
        { false, false, input, {} },
        { false, true, { input[0], input[1], input[4], input[5] }, {} },
        { true, false, { input[4], input[5] }, { 60 } },
        { true, true, { input[4], input[5] }, { 60, 62 } },
    };

    for (const auto& c : cases)
    {
        PatternRig rig;
        rig.set ("arpEnabled", c.arp ? 1.0f : 0.0f);
        rig.set ("holdEnabled", c.hold ? 1.0f : 0.0f);
        // A stopped settling block, so the switch change's reset does not show in the compared
        // block.
        rig.run (0.0, 16, {}, false);

        EXPECT_EQ (rig.run (0.0, 16, input, false), c.expectedOutput) << "arp " << c.arp << " hold " << c.hold;

        std::vector<int> held;
        // Scans all channels and notes, so held comes out channel by channel, each in rising note
        // order.
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (Access::heldNote (rig.processor, channel, note))
                    held.push_back (note);

        EXPECT_EQ (held, c.expectedHeld) << "arp " << c.arp << " hold " << c.hold;
    }
}

TEST (PatternHold, WithTheArpeggiatorOffNoteOffsAreDroppedUntilHoldIsSwitchedOff)
{
    PatternRig rig;
    rig.set ("holdEnabled", 1.0f);
    rig.run (0.0, 16, {}, false);

    // Hold on, arpeggiator off: the key's note-on passes and its note-off at sample 9 is dropped,
    // so note 60 keeps sounding.
    EXPECT_EQ (rig.run (0.0, 64, { noteOn (3, 1, 60), noteOff (9, 1, 60) }), std::vector<Event> { noteOn (3, 1, 60) });

    rig.set ("holdEnabled", 0.0f);
    const auto out = rig.run (beatsAt (64), 64, { controller (0, 2, 7, 90) });

    // The incoming event first, then the reset of a switch change, then All Notes Off on 1 to 16.
    std::vector<Event> expected { controller (0, 2, 7, 90), allNotesOff (0, 15), allNotesOff (0, 16) };
    for (int channel = 1; channel <= 16; ++channel)
        expected.push_back (allNotesOff (0, channel));

    EXPECT_EQ (out, expected);

    // With hold off again, a note-off passes unchanged.
    EXPECT_EQ (rig.run (beatsAt (128), 64, { noteOff (4, 1, 60) }), std::vector<Event> { noteOff (4, 1, 60) });
}

TEST (PatternHold, WithTheArpeggiatorOnReleasedKeysStayInTheArpeggio)
{
    ArpeggiatorRig rig;
    rig.set ("holdEnabled", 1.0f);
    rig.run (0.0, 16, {}, false);

    // Stopped block: 64 is pressed and released at once yet hold keeps it, and 67 on channel 2
    // joins 60 on channel 1.
    rig.run (0.0, 16, { noteOn (0, 1, 64), noteOff (2, 1, 64), noteOn (4, 1, 60), noteOn (6, 2, 67) }, false);

    const auto out = rig.run (0.0, 3 * samplesPerSixteenth);
    // Three steps over the held set in pitch order: the released 64 still plays.
    EXPECT_EQ (notesOf (noteOnsOn (out, 15)), (std::vector<int> { 60, 64, 67 }));

    // Switching hold off forgets every held note, keys still down included.
    rig.set ("holdEnabled", 0.0f);
    const auto released = rig.run (0.75, samplesPerSixteenth);

    // Channels 15 and 16 get two All Notes Off, one from the switch change's reset and one from
    // the sweep over all channels; the others get one.
    for (int channel = 1; channel <= 16; ++channel)
        EXPECT_EQ (std::count (released.begin(), released.end(), allNotesOff (0, channel)), channel >= 15 ? 2 : 1) << channel;

    // No arpeggiator note: the held set is already empty at the step at beat 0.75.
    EXPECT_TRUE (noteOnsOn (released, 15).empty());
    EXPECT_FALSE (Access::heldNote (rig.processor, 1, 60));
    EXPECT_FALSE (Access::heldNote (rig.processor, 2, 67));
}

TEST (PatternHold, AChordHeldWhileStoppedArpeggiatesWhenPlayStarts)
{
    // The full audio loop with the play head set per block; at 512 samples the first block ends
    // exactly on beat 1.0.
    PreparedProcessor rig (testSampleRate, 512);
    setPlain (rig.processor, "arpEnabled", 1.0f);
    setPlain (rig.processor, "arpRate", sixteenth);
    rig.playHead.bpm = exactBpm;
    rig.playHead.ppq = 1.0 - beatsAt (512);
    rig.playHead.playing = false;

    juce::MidiBuffer chord;
    for (const auto note : { 67, 60, 64 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);

    // Stopped: the chord is taken in as held keys, nothing is generated, and the keys' notes do
    // not reach channel 1's output either.
    rig.process (512, chord);
    EXPECT_TRUE (noteOnsOn (eventsOf (rig.lastMidi), 15).empty());
    EXPECT_TRUE (noteOnsOn (eventsOf (rig.lastMidi), 1).empty());

    rig.playHead.playing = true;
    // Now playing with beat 1.0 at sample 100: the first step plays the lowest held note, 60,
    // although 67 was pressed first.
    rig.playHead.ppq = 1.0 - beatsAt (100);
    rig.process (512);
    EXPECT_EQ (noteOnsOn (eventsOf (rig.lastMidi), 15), std::vector<Event> { arpNote (100, 60) });
}

//==============================================================================
TEST (PatternReset, TransportStopEndsPendingNotesAndClearsTheStep)
{
    SequencerRig rig;
    // Step 0 plays 48 at sample 0; its note-off, 0.72 of a step later, is still waiting after 100
    // samples.
    rig.run (0.0, 100);
    ASSERT_EQ (Access::pendingNoteOffs (rig.processor).size(), 1u);
    ASSERT_EQ (rig.processor.currentSeqStep.load(), 0);

    // Stopping sends the waiting note-off first, then All Notes Off on both generators' channels,
    // and sets the published step to -1.
    EXPECT_EQ (rig.run (beatsAt (100), 100, {}, false),
               (std::vector<Event> { noteOff (0, 16, 48), allNotesOff (0, 15), allNotesOff (0, 16) }));
    EXPECT_EQ (rig.processor.currentSeqStep.load(), -1);
    EXPECT_TRUE (Access::pendingNoteOffs (rig.processor).empty());

    // While stopped nothing plays, not even over a step.
    EXPECT_TRUE (rig.run (0.25, 100, {}, false).empty());
    EXPECT_EQ (rig.processor.currentSeqStep.load(), -1);
}

TEST (PatternReset, ASwitchChangeFlushesThenPlaysInTheSameBlock)
{
    ArpeggiatorRig rig;
    rig.holdKeys ({ { 1, 60 }, { 1, 64 } });
    rig.run (0.0, samplesPerSixteenth);                  // 60
    rig.run (0.25, 4000);                                // 64, its note-off (due at 4096) still pending
    ASSERT_EQ (Access::pendingNoteOffs (rig.processor).size(), 1u);

    // Switching the sequencer on counts as a switch change for the next block.
    rig.set ("seqEnabled", 1.0f);
    rig.set ("seqRate", sixteenth);
    rig.set ("seqStep3", 1.0f);
    rig.set ("seqRoot", 50.0f);

    // Continues exactly where the last block ended, 4000 samples after beat 0.25, for 4200
    // samples, so beat 0.5 falls at sample 4192. The change flushes the pending note-off and sends
    // All Notes Off at sample 0, after the incoming controller. Then both generators play at 4192,
    // the sequencer's step index 2 sounding root 50.
    const auto out = rig.run (0.25 + beatsAt (4000), 4200, { controller (0, 15, 1, 9) });
    EXPECT_EQ (out, (std::vector<Event> { controller (0, 15, 1, 9), noteOff (0, 15, 64), allNotesOff (0, 15), allNotesOff (0, 16),
                                          arpNote (4192, 60), seqNote (4192, 50) }));
}

TEST (PatternReset, EventsAtOneSampleKeepTheirOrder)
{
    // Both generators on the same grid: at the step's sample come the incoming events, then the
    // arpeggiator's note-on, then the sequencer's. The previous step's notes ended inside the
    // first block, at their gates.
    ArpeggiatorRig rig;
    // seqStep1 and seqStep2 both hold value 1, so the steps at beat 0 and beat 0.25 both play the
    // root 55.
    rig.set ("seqEnabled", 1.0f);
    rig.set ("seqRate", sixteenth);
    rig.set ("seqStep1", 1.0f);
    rig.set ("seqStep2", 1.0f);
    rig.set ("seqRoot", 55.0f);
    rig.holdKeys ({ { 1, 60 }, { 1, 64 } });

    // This block covers step 0 whole, so its notes end inside it at their gates and nothing is
    // left to flush.
    rig.run (0.0, samplesPerSixteenth);
    const auto out = rig.run (0.25, 200, { controller (0, 1, 1, 5) });

    EXPECT_EQ (out, (std::vector<Event> { controller (0, 1, 1, 5), arpNote (0, 64), seqNote (0, 55) }));
}

TEST (PatternReset, OnlyAHostPositionMovedBeyondAHostsRoundingIsAJump)
{
    // Hosts round the positions they report, to ticks of 1/960 beat and finer: a block that starts
    // up to 1/480 beat (and at least 4 samples) away from where the previous one ended continues it.
    // So does one that goes back no further than the previous block's start, as a stalled host's
    // does: the previous block is shorter than the rounding unless a case says otherwise.
    struct Case
    {
        const char* name;
        double offsetBeats;       // new block start against the previous block's end
        bool hostClock;
        bool wasPlaying;
        bool expectReset;
        double sampleRate = testSampleRate;
        double bpm = exactBpm;
        int previousBlockSamples = 64;
    };

    // 1/480 beat is two ticks of 1/960.
    const auto tolerance = 1.0 / 480.0;
    // At 999 BPM and 22050 Hz four samples are about 0.00302 beat, against 1/480 ≈ 0.00208, so
    // there the four-sample allowance decides.
    const auto fourSamplesAtFastestTempo = 4.0 * 999.0 / (22050.0 * 60.0);   // more than 1/480 beat

    const std::vector<Case> cases {
        { "continuous",                        0.0,                  true,  true,  false },
        { "4 samples forwards",                beatsAt (4),          true,  true,  false },
        { "a tick of 1/960 beat backwards",    -1.0 / 960.0,         true,  true,  false },
        { "just within the tolerance forwards",  tolerance - 1e-12,  true,  true,  false },
        { "just within the tolerance backwards", -tolerance + 1e-12, true,  true,  false },
        { "slightly more forwards",            tolerance + 1e-12,    true,  true,  true },
        { "slightly more backwards",           -tolerance - 1e-12,   true,  true,  true },
        { "a long way back",                   -beatsAt (100),       true,  true,  true },
        { "back to a long previous block's start", -beatsAt (4096),  true,  true,  false, testSampleRate, exactBpm, 4096 },
        { "back beyond a long previous block's start", -beatsAt (4096) - 1e-9, true, true, true, testSampleRate, exactBpm, 4096 },
        { "just within 4 samples at 999 BPM and 22050 Hz", fourSamplesAtFastestTempo - 1e-12, true, true, false, 22050.0, 999.0 },
        { "slightly more there",               fourSamplesAtFastestTempo + 1e-12, true, true, true,  22050.0, 999.0 },
        { "internal clock never jumps",        beatsAt (5000),       false, true,  false },
        { "no jump when starting to play",     beatsAt (5000),       true,  false, false },
    };

    for (const auto& c : cases)
    {
        PatternRig rig (512, c.sampleRate);
        rig.set ("seqEnabled", 1.0f);
        // Settles the switch change while stopped.
        rig.run (-100.0, 16, {}, false);

        const auto samples = c.previousBlockSamples;
        // The previous block, from beat 0, playing or not; when playing, step 0 sounds 48 and its
        // note-off stays pending past this block.
        rig.run (0.0, samples, {}, c.wasPlaying, true, c.bpm);

        // Where the previous block ended, in beats, plus the offset: at the test tempo 64 samples
        // are 64 / 32768 = 0.001953125 beat.
        const auto start = samples * c.bpm / (60.0 * c.sampleRate) + c.offsetBeats;
        const auto out = rig.run (start, samples, {}, true, c.hostClock, c.bpm);
        // A reset shows as one All Notes Off on channel 16; the pending 48 is ended at sample 0
        // only by a reset, and only if the previous block played it.
        const auto resetSent = std::count (out.begin(), out.end(), allNotesOff (0, 16)) == 1;
        const auto firstNoteEnded = std::count (out.begin(), out.end(), noteOff (0, 16, 48)) == 1;

        EXPECT_EQ (resetSent, c.expectReset) << c.name;
        EXPECT_EQ (firstNoteEnded, c.expectReset && c.wasPlaying) << c.name;
    }
}

TEST (PatternReset, AJumpedBlockPlaysTheStepsOfItsNewPosition)
{
    struct Case { const char* name; double jumpTo; std::vector<Event> expected; int expectedStep; };
    // Starting 40 samples before 8.5 puts step index 2 (50) at sample 40. Landing one sample after
    // beat 8.25 plays nothing in a 100-sample block and leaves the published step at -1. Jumping
    // back onto 0.75 plays index 3 (51).
    const std::vector<Case> cases {
        { "onto a step",                8.0,                 { seqNote (0, 48) },  0 },
        { "just before a step",         8.5 - beatsAt (40),  { seqNote (40, 50) }, 2 },
        { "just after a step",          8.25 + beatsAt (1),  {},                   -1 },
        { "backwards onto a step",      0.75,                { seqNote (0, 51) },  3 },
    };

    for (const auto& c : cases)
    {
        SequencerRig rig;
        // Step n by parameter number holds value n, so step index k sounds 48 + k in scale 3.
        for (int step = 1; step <= 16; ++step)
            rig.set ("seqStep" + juce::String (step), (float) step);

        // A 200-sample block crossing beat 4.0 at sample 100: step 0 plays 48 and its note-off is
        // left pending.
        rig.run (4.0 - beatsAt (100), 200);
        ASSERT_EQ (Access::pendingNoteOffs (rig.processor).size(), 1u);

        // The pending note-off and All Notes Off first, as at any jump; then the new position's step.
        std::vector<Event> expected { noteOff (0, 16, 48), allNotesOff (0, 15), allNotesOff (0, 16) };
        expected.insert (expected.end(), c.expected.begin(), c.expected.end());

        EXPECT_EQ (rig.run (c.jumpTo, 100), expected) << c.name;
        EXPECT_EQ (rig.processor.currentSeqStep.load(), c.expectedStep) << c.name;
    }
}

//==============================================================================
/** Blocks played one after another, with every event the synthesiser would receive timed from the
    first block's first sample. */
struct Timeline
{
    // Keeps a reference, so the rig must outlive the timeline.
    explicit Timeline (PatternRig& rigToRun) : rig (rigToRun) {}

    // Runs one playing, host-clocked block with no input and moves its events onto the running
    // sample count.
    void block (double ppq, int numSamples, double bpm)
    {
        for (const auto& e : rig.run (ppq, numSamples, {}, true, true, bpm))
            events.push_back ({ samplesDone + e.sample, e });

        samplesDone += numSamples;
    }

    struct TimedEvent
    {
        juce::int64 sample;
        Event event;
    };

    PatternRig& rig;
    // Samples of all blocks so far; the next block's events are offset by it.
    juce::int64 samplesDone = 0;
    std::vector<TimedEvent> events;
};

/** A generated note, from its note-on to the note-off or All Notes Off that ends it (-1: none yet). */
struct PlayedNote
{
    juce::int64 start;
    juce::int64 end;
    int channel;
    int note;
};

// For each note-on with velocity above 0, in order, finds the first later event on its channel
// that ends it: a note-off or velocity-0 note-on of the same note, or All Notes Off. A note
// nothing ends keeps end -1.
std::vector<PlayedNote> playedNotes (const std::vector<Timeline::TimedEvent>& events)
{
    std::vector<PlayedNote> notes;

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& on = events[i].event;

        if ((on.status & 0xf0) != 0x90 || on.data2 == 0)
            continue;

        // The low nibble is channel − 1; the stored channel is 1-based, like the helpers'.
        const auto channelByte = on.status & 0x0f;
        PlayedNote played { events[i].sample, -1, channelByte + 1, on.data1 };

        for (auto j = i + 1; j < events.size() && played.end < 0; ++j)
        {
            const auto& e = events[j].event;
            const auto sameChannel = (e.status & 0x0f) == channelByte;
            const auto endsNote = (e.status & 0xf0) == 0x80 || ((e.status & 0xf0) == 0x90 && e.data2 == 0);

            if (sameChannel && ((endsNote && e.data1 == on.data1) || ((e.status & 0xf0) == 0xb0 && e.data1 == 123)))
                played.end = events[j].sample;
        }

        notes.push_back (played);
    }

    return notes;
}

/** Both generators on, each at its own rate, the arpeggiator over a chord pressed while stopped. */
void setUpBothGenerators (PatternRig& rig)
{
    // The arpeggiator at 1/32 over 60, 64, 67 and two octaves, a six-note cycle; the sequencer at
    // 1/16 in the scale where each value adds a semitone.
    rig.set ("arpEnabled", 1.0f);
    rig.set ("arpRate", thirtySecond);
    rig.set ("arpPattern", up);
    rig.set ("arpOctaves", 2.0f);
    rig.set ("arpGate", 50.0f);
    rig.set ("seqEnabled", 1.0f);
    rig.set ("seqRate", sixteenth);
    rig.set ("seqScale", 3.0f);

    // Step n gets 1 + n mod 12: values 2 to 12 for steps 1 to 11, then 1 to 5 for steps 12 to 16.
    for (int step = 1; step <= 16; ++step)
        rig.set ("seqStep" + juce::String (step), (float) (1 + step % 12));

    rig.holdKeys ({ { 1, 60 }, { 1, 64 }, { 1, 67 } });
}

// Step lengths in beats and gates as fractions of a step: the arpeggiator at 1/32 and the 50 % set
// above, the sequencer at 1/16 with 0.72.
constexpr double arpStepBeats = 0.125, arpGate = 0.5;
constexpr double seqStepBeats = 0.25, seqGate = 0.72;

struct RoundedClockCase
{
    double tick;   // the host reports positions in whole ticks of this many beats
    double bpm;
    double sampleRate;
    int blockSize;
};

// Lets SCOPED_TRACE name a case by its tick, tempo, rate and block size.
void PrintTo (const RoundedClockCase& c, std::ostream* os)
{
    *os << "ticks of 1/" << juce::roundToInt (1.0 / c.tick) << " beat, " << c.bpm << " BPM, " << c.sampleRate
        << " Hz, blocks of " << c.blockSize;
}

TEST (PatternHostPositions, PositionsRoundedByTheHostPlayEveryStepOnceNearItsPlace)
{
    std::vector<RoundedClockCase> cases;

    // Two tick sizes times six tempo, rate and block-size combinations give twelve cases.
    for (const auto tick : { 1.0 / 1920.0, 1.0 / 960.0 })
        for (const auto& [bpm, sampleRate, blockSize] : { std::tuple { 120.0, 48000.0, 512 }, { 120.0, 48000.0, 1024 },
                                                           { 97.0, 48000.0, 512 }, { 97.0, 44100.0, 1024 },
                                                           { 61.5, 44100.0, 128 }, { 174.0, 96000.0, 256 } })
            cases.push_back ({ tick, bpm, sampleRate, blockSize });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c));
        const auto beatsPerSample = c.bpm / (60.0 * c.sampleRate);
        const auto samplesPerBeat = 1.0 / beatsPerSample;
        const auto tickSamples = c.tick * samplesPerBeat;
        // Whole blocks, rounded up so that at least one minute plays.
        const auto blocksInAMinute = (juce::int64) std::ceil (c.sampleRate * 60 / c.blockSize);
        const auto totalSamples = blocksInAMinute * c.blockSize;
        // Play starts one beat before 0, so the steps of the count-in at negative positions are
        // checked too.
        const auto countIn = -1.0;

        const auto play = [&] (bool rounded)
        {
            PatternRig rig (c.blockSize, c.sampleRate);
            setUpBothGenerators (rig);
            Timeline timeline (rig);

            while (timeline.samplesDone < totalSamples)
            {
                const auto exact = countIn + (double) timeline.samplesDone * beatsPerSample;
                // Each block reports the exact position of its first sample, or that position
                // rounded to the nearest whole tick.
                timeline.block (rounded ? std::round (exact / c.tick) * c.tick : exact, c.blockSize, c.bpm);
            }

            return playedNotes (timeline.events);
        };

        const auto exact = play (false);
        const auto rounded = play (true);

        // Every step of the grid, the count-in's included, sounds once in straight play.
        const auto beatsPlayed = (double) totalSamples * beatsPerSample;
        // Grid points in [countIn, countIn + beatsPlayed). At 120 BPM, 48 kHz and blocks of 512,
        // 5625 blocks play exactly 120 beats, and 1/16 steps give ceil (119 / 0.25) − ceil (−4) =
        // 476 + 4 = 480.
        const auto stepsOf = [&] (double stepBeats)
        {
            return (size_t) (std::ceil ((countIn + beatsPlayed) / stepBeats) - std::ceil (countIn / stepBeats));
        };
        ASSERT_EQ (exact.size(), stepsOf (arpStepBeats) + stepsOf (seqStepBeats));

        // The last block is left out: its reported end lies up to half a tick either side of the
        // true one, with no next block to settle which of them plays a step there.
        const auto lastBlockStart = totalSamples - c.blockSize;
        const auto compared = (size_t) std::count_if (exact.begin(), exact.end(), [&] (const PlayedNote& n) { return n.start < lastBlockStart; });
        // Notes are paired by index below, so the rounded run needs at least as many notes as are
        // compared.
        ASSERT_GE (rounded.size(), compared);

        int misplaced = 0, cut = 0;
        juce::String first;

        for (size_t i = 0; i < compared; ++i)
        {
            const auto& e = exact[i];
            const auto& r = rounded[i];
            // The note's full gate in samples, from its generator's step length and gate.
            const auto gateSamples = (e.channel == 15 ? arpStepBeats * arpGate : seqStepBeats * seqGate) * samplesPerBeat;

            // A note of another channel or pitch, or one starting more than one tick's worth of
            // samples away, counts as misplaced.
            if (r.channel != e.channel || r.note != e.note || std::abs ((double) (r.start - e.start)) > tickSamples)
            {
                ++misplaced;
                if (first.isEmpty())
                    first << "note " << (int) i << ": " << r.note << " at " << r.start << " instead of " << e.note << " at " << e.start;
            }
            else if (e.end >= 0 && (r.end < 0 || (double) r.end < (double) e.start + gateSamples - tickSamples))
            {
                // A note counts as cut if the exact run ended it but the rounded one never did, or
                // ended it more than a tick before its full gate.
                ++cut;
                if (first.isEmpty())
                    first << "note " << (int) i << " at " << r.start << " ends at " << r.end << ", before its gate";
            }
        }

        EXPECT_EQ (misplaced, 0) << first;
        EXPECT_EQ (cut, 0) << first;
    }
}

TEST (PatternHostPositions, BlocksARoundingApartPlayEachStepOnce)
{
    // The sequencer's step 1 (note 50) at beat 0.25; beat 0 holds step 0 (note 48).
    struct Case
    {
        const char* name;
        double firstStart;
        int firstLength;
        double secondStart;
        std::vector<Event> expectedFirst, expectedSecond;
    };

    // The first case starts 506.6 samples before beat 0, so step 0 rounds to sample 507 and the
    // block ends 5.4 samples past beat 0; the next, reported at beat 0, is a step back within
    // rounding and does not play step 0 again. The third ends 5 samples before beat 0.25 and the
    // next starts 5 after it: the skipped step still plays, at sample 0. A block of no samples on
    // a step plays nothing, and the next one plays it.
    const std::vector<Case> cases {
        { "a pre-roll block ending just past beat 0, the next reported at beat 0",
          beatsAt (5.4 - 512), 512, 0.0, { seqNote (507, 48) }, {} },
        { "the position 2 samples back after a step in the block's last sample",
          0.25 - beatsAt (511), 512, 0.25 - beatsAt (1), { seqNote (511, 50) }, {} },
        { "the position 10 samples on, past a step",
          0.25 - beatsAt (517), 512, 0.25 + beatsAt (5), {}, { seqNote (0, 50) } },
        { "a tick of 1/960 beat on, past a step",
          0.25 - beatsAt (513), 512, 0.25 - beatsAt (1) + 1.0 / 960.0, {}, { seqNote (0, 50) } },
        { "a block of no samples on a step, the next 3 samples on",
          0.25, 0, 0.25 + beatsAt (3), {}, { seqNote (0, 50) } },
    };

    for (const auto& c : cases)
    {
        SequencerRig rig;
        // seqStep2 is index 1, the step at beat 0.25; value 3 in scale 3 gives 50.
        rig.set ("seqStep2", 3.0f);

        EXPECT_EQ (rig.run (c.firstStart, c.firstLength), c.expectedFirst) << c.name;
        EXPECT_EQ (rig.run (c.secondStart, 512), c.expectedSecond) << c.name;
    }
}

TEST (PatternHostPositions, APositionThatStandsStillWhilePlayingPlaysItsStepsOnce)
{
    // The host says it plays but reports the same position for a second, block after block (a
    // stalled transport, or a host that splits its buffer without moving the position on), then
    // moves on from there for a beat. At 120 BPM a 1/16 step is 6000 samples, and even a block of
    // 64 samples spans more than a host's rounding.
    constexpr double bpm = 120.0, beatsPerSample = 1.0 / 24000.0;
    // At 120 BPM and 48 kHz a sample is 1/24000 beat.
    constexpr int oneSecond = 48000;

    struct Case { const char* name; double position; int blockSize; };
    std::vector<Case> cases;

    for (const auto blockSize : { 64, 512, 4096 })
    {
        cases.push_back ({ "at a step", 1.0, blockSize });
        cases.push_back ({ "between steps", 1.1, blockSize });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + ", blocks of " + std::to_string (c.blockSize));
        SequencerRig rig;
        // Turns a beat position into whole samples from the starting position, so notes of
        // different blocks fall on one line.
        const auto samplesAfterTheStart = [&] (double beats) { return juce::roundToInt ((beats - c.position) / beatsPerSample); };
        std::vector<int> played;   // where each note-on lies on the musical time line
        long resets = 0;

        const auto play = [&] (double ppq)
        {
            const auto out = rig.run (ppq, c.blockSize, {}, true, true, bpm);

            for (const auto& e : noteOnsOn (out, 16))
                played.push_back (samplesAfterTheStart (ppq) + e.sample);

            resets += std::count (out.begin(), out.end(), allNotesOff (0, 16));
            return out.size();
        };

        // The first block starts at the position and plays the step there, if there is one.
        play (c.position);
        // The rest of one second repeats the same reported position, block after block.
        size_t sentWhileStill = 0;

        for (int done = c.blockSize; done < oneSecond; done += c.blockSize)
            sentWhileStill += play (c.position);

        // Nothing at all: no step again, no reset, and the sounding note holds, its note-off due
        // at its musical position.
        EXPECT_EQ (sentWhileStill, 0u);

        // Then the position moves on by one block at a time from where the still blocks left off,
        // for a beat.
        auto ppq = c.position;
        while (ppq < c.position + 1.0)
        {
            ppq += c.blockSize * beatsPerSample;
            play (ppq);
        }

        // Every 1/16 grid point from the first at or after the position until past the last block:
        // "at a step" (1.0) includes its own start, "between steps" (1.1) begins at 1.25.
        std::vector<int> steps;
        for (auto step = std::ceil (c.position / 0.25) * 0.25; step < ppq + c.blockSize * beatsPerSample; step += 0.25)
            steps.push_back (samplesAfterTheStart (step));

        // The standing position was never taken for a jump, so no All Notes Off went out.
        EXPECT_EQ (resets, 0);
        EXPECT_EQ (played, steps);
    }
}

TEST (PatternHostPositions, EveryPassOfALoopPlaysAsTheFirst)
{
    // A loop of 4 beats, 131072 samples at the exact tempo. A host splits its buffer at the loop's
    // end: the part up to the end is one call, the rest starts the next pass.
    struct Case { const char* name; int hostBlock; };
    const std::vector<Case> cases {
        { "the loop's end at a block boundary", 512 },
        { "the loop's end inside a block",      1000 },
    };

    // 4 beats at 2^-15 beat per sample are 131072 samples.
    constexpr auto loopSamples = (juce::int64) (4.0 / bps);
    constexpr int passes = 5;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PatternRig rig;
        setUpBothGenerators (rig);
        Timeline timeline (rig);
        juce::int64 inPass = 0;

        while (timeline.samplesDone < passes * loopSamples)
        {
            // Each host buffer is split where the loop ends, so the loop's end falls on a call's
            // end. With 1000-sample buffers, 131072 = 131 × 1000 + 72, so the first pass's end
            // cuts a buffer into 72 and 928 samples.
            for (auto left = (juce::int64) c.hostBlock; left > 0;)
            {
                const auto part = (int) std::min (left, loopSamples - inPass);
                // The position is the sample within the pass, so after the split every pass
                // reports beat 0 again.
                timeline.block (beatsAt ((double) inPass), part, exactBpm);
                inPass = (inPass + part) % loopSamples;
                left -= part;
            }
        }

        // Each note, timed from the start of its pass.
        std::vector<std::vector<PlayedNote>> byPass (passes);

        for (auto note : playedNotes (timeline.events))
        {
            // A note belongs to the pass it starts in; its times are made relative to that pass's
            // start.
            const auto pass = (size_t) (note.start / loopSamples);
            const auto passStart = (juce::int64) pass * loopSamples;
            note.start -= passStart;

            if (note.end >= 0)
                note.end -= passStart;

            if (pass < byPass.size())
                byPass[pass].push_back (note);
        }

        // One pass plays 4 / 0.125 = 32 arpeggiator notes and 4 / 0.25 = 16 sequencer notes.
        ASSERT_EQ (byPass[0].size(), (size_t) (4.0 / arpStepBeats + 4.0 / seqStepBeats));

        // The last pass's last notes have no end yet; the first pass is straight play from beat 0.
        for (size_t pass = 1; pass + 1 < byPass.size(); ++pass)
        {
            // 32 arpeggiator steps are not whole rounds of the six-note cycle, so a later pass can
            // match the first only if the return to beat 0 starts the arpeggio again.
            ASSERT_EQ (byPass[pass].size(), byPass[0].size()) << "pass " << pass;

            for (size_t i = 0; i < byPass[0].size(); ++i)
            {
                const auto& a = byPass[0][i];
                const auto& b = byPass[pass][i];
                EXPECT_TRUE (a.start == b.start && a.end == b.end && a.channel == b.channel && a.note == b.note)
                    << "pass " << pass << ", note " << i << ": " << b.note << " from " << b.start << " to " << b.end
                    << " instead of " << a.note << " from " << a.start << " to " << a.end;
            }
        }
    }
}

TEST (PatternClock, TheInternalClockPlaysFromTheFirstBlock)
{
    PreparedProcessor rig (testSampleRate, 512);
    // No position from the host, so the internal clock drives the generators.
    rig.playHead.givesPosition = false;
    setPlain (rig.processor, "seqEnabled", 1.0f);
    // seqStep1, index 0, holds 5, which sounds 48 + 7 = 55 with the scale and root left as they
    // are.
    setPlain (rig.processor, "seqStep1", 5.0f);
    setPlain (rig.processor, "seqStep2", 1.0f);

    // The very first block plays step 0 at sample 0: the internal clock counts from its first
    // sample.
    rig.process (512);
    EXPECT_EQ (noteOnsOn (eventsOf (rig.lastMidi), 16), std::vector<Event> { seqNote (0, 48 + 7) });

    // At 120 BPM a 1/16 step is 6000 samples: the next one lands in the twelfth block, at 368.
    for (int block = 1; block < 11; ++block)
    {
        rig.process (512);
        EXPECT_TRUE (noteOnsOn (eventsOf (rig.lastMidi), 16).empty()) << block;
    }

    rig.process (512);
    // Step 1 lies 6000 samples in; eleven blocks of 512 come before this one, so it lands at 6000
    // − 5632 = 368.
    EXPECT_EQ (samplesOf (noteOnsOn (eventsOf (rig.lastMidi), 16)), std::vector<int> { 6000 - 11 * 512 });
    EXPECT_EQ (rig.processor.currentSeqStep.load(), 1);
}

TEST (PatternLifecycle, PrepareForgetsPendingAndHeldNotesWithoutSendingThem)
{
    ArpeggiatorRig rig;
    rig.holdKeys ({ { 1, 60 } });
    // Step 0 sounds 60, its note-off waits, and the step counter has moved on.
    rig.run (0.0, 100);
    ASSERT_FALSE (Access::pendingNoteOffs (rig.processor).empty());
    ASSERT_GT (Access::arpStepCounter (rig.processor), 0u);

    rig.processor.prepareToPlay (testSampleRate, 512);

    // The voices are silenced alongside, so nothing is left for these note-offs to end; the
    // pattern starts again from its first step.
    EXPECT_TRUE (Access::pendingNoteOffs (rig.processor).empty());
    EXPECT_FALSE (Access::heldNote (rig.processor, 1, 60));
    EXPECT_EQ (Access::arpStepCounter (rig.processor), 0u);
    // Nothing at all: the forgotten note-off is not sent, and with no held key step 0 plays
    // nothing.
    EXPECT_TRUE (rig.run (0.0, 100).empty());
}

//==============================================================================
/** Follows what sounds on the generators' channels (or from a lower channel on) from the MIDI the
    synthesiser receives: a note-off on a channel and note ends every voice of that note, All Notes
    Off every voice. */
struct SoundingNotes
{
    void apply (const std::vector<Event>& events)
    {
        for (const auto& e : events)
        {
            // The channel is 1-based; events on channels below firstChannel are ignored.
            const auto channel = (e.status & 0x0f) + 1;
            const auto kind = e.status & 0xf0;

            if (channel < firstChannel)
                continue;

            // A set of channel and note pairs: a second note-on of a sounding note adds nothing,
            // and one note-off removes it.
            if (kind == 0x90 && e.data2 > 0)
                notes.insert ({ channel, e.data1 });
            else if (kind == 0x80 || kind == 0x90)
                notes.erase ({ channel, e.data1 });
            else if (kind == 0xb0 && e.data1 == 123)
                for (int note = 0; note < 128; ++note)
                    notes.erase ({ channel, note });
        }
    }

    // 15 follows only the generators' channels; PerformanceRig starts from 1 to follow every
    // channel.
    int firstChannel = 15;
    std::set<std::pair<int, int>> notes;
};

TEST (PatternNoteOffs, ALongRandomisedPerformanceLeavesNoNoteHanging)
{
    PatternRig rig (2048);
    // A fixed seed makes the 10000 blocks the same on every run.
    juce::Random dice (20240611);
    SoundingNotes sounding;

    double ppq = -2.0;
    double bpm = 120.0;
    bool playing = true;
    bool hostClock = true;
    int generatedNotes = 0;
    const char* switches[] { "arpEnabled", "seqEnabled", "holdEnabled" };

    size_t largestPending = 0;

    for (int block = 0; block < 10000; ++block)
    {
        // About one block in 20 flips a random switch; about one in 25 changes rates, gate,
        // pattern, octaves and one step value at once.
        if (dice.nextInt (20) == 0)
            rig.set (switches[dice.nextInt (3)], dice.nextBool() ? 1.0f : 0.0f);

        if (dice.nextInt (25) == 0)
        {
            rig.set ("arpRate", (float) dice.nextInt (3));
            rig.set ("seqRate", (float) dice.nextInt (3));
            rig.set ("arpGate", 15.0f + 80.0f * dice.nextFloat());
            rig.set ("arpPattern", (float) dice.nextInt (4));
            rig.set ("arpOctaves", (float) (1 + dice.nextInt (3)));
            rig.set ("seqStep" + juce::String (1 + dice.nextInt (16)), (float) dice.nextInt (13));
        }

        // Transport, clock source, tempo (40 to 300 BPM) and position jumps of up to 8 beats
        // either way each change at their own random rate.
        if (dice.nextInt (40) == 0)  playing = ! playing;
        if (dice.nextInt (60) == 0)  hostClock = ! hostClock;
        if (dice.nextInt (30) == 0)  bpm = 40.0 + 260.0 * dice.nextDouble();
        if (dice.nextInt (40) == 0)  ppq += 16.0 * dice.nextDouble() - 8.0;

        // Beats per sample at the current tempo; the position moves on by this times the block
        // length while the clock plays.
        const auto blockBps = bpm / (testSampleRate * 60.0);
        if (dice.nextInt (30) == 0)  ppq += (dice.nextInt (9) - 4) * blockBps;   // within the jump threshold

        // About one block in 15 has no samples at all.
        const auto numSamples = dice.nextInt (15) == 0 ? 0 : 1 + dice.nextInt (2048);

        std::vector<Event> input;
        // Up to three random keys on channels 1 to 14, so channels 15 and 16 carry only generated
        // notes.
        for (int i = dice.nextInt (4); --i >= 0;)
        {
            const auto sample = numSamples > 0 ? dice.nextInt (numSamples) : 0;
            const auto channel = 1 + dice.nextInt (14);
            const auto note = 36 + dice.nextInt (60);
            input.push_back (dice.nextBool() ? noteOn (sample, channel, note) : noteOff (sample, channel, note));
        }

        std::sort (input.begin(), input.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });

        // The internal clock always plays.
        const auto clockPlays = playing || ! hostClock;
        const auto out = rig.run (ppq, numSamples, input, clockPlays, hostClock, bpm);
        sounding.apply (out);
        generatedNotes += (int) (noteOnsOn (out, 15).size() + noteOnsOn (out, 16).size());

        for (const auto& e : out)
        {
            // Every event lies inside the block; a block of no samples may still carry events at
            // sample 0.
            ASSERT_TRUE (e.sample >= 0 && (e.sample < numSamples || e.sample == 0)) << "block " << block;

            // 0x9e and 0x9f are note-ons on 15 and 16; every one must carry 108, so no generated
            // note is ended by a velocity-0 note-on.
            if (e.status >= 0x9e && e.status <= 0x9f)
            {
                ASSERT_EQ (e.data2, 108);
            }
        }

        // Whatever still sounds on 15 or 16 must have its note-off waiting.
        const auto& pending = Access::pendingNoteOffs (rig.processor);
        for (const auto& [soundingChannel, soundingNote] : sounding.notes)
        {
            const auto channel = soundingChannel, note = soundingNote;
            ASSERT_TRUE (std::any_of (pending.begin(), pending.end(),
                                      [&] (const PendingNoteOff& p) { return p.channel == channel && p.note == note; }))
                << "block " << block << ": channel " << channel << " note " << note << " has no note-off";
        }

        largestPending = std::max (largestPending, pending.size());

        // The position moves on only while the clock plays, so stopped blocks repeat it.
        if (clockPlays)
            ppq += numSamples * blockBps;
    }

    // A final stopped block must end everything still sounding and empty the pending list.
    sounding.apply (rig.run (ppq, 512, {}, false));
    EXPECT_TRUE (sounding.notes.empty());
    EXPECT_TRUE (Access::pendingNoteOffs (rig.processor).empty());
    EXPECT_GT (generatedNotes, 1000);
    EXPECT_LE (largestPending, 16u);   // a handful at any time: nothing accumulates
}

TEST (PatternNoteOffs, ATempoBeyondTheReservedListStillEndsEveryNote)
{
    // More steps in one block than the list has room for: every note ends at its gate inside the
    // block (the last one too, 0.09 beats after its step and before the block's end), so none
    // waits in the list.
    SequencerRig rig;
    rig.set ("seqRate", thirtySecond);
    // The pending list's reserved room, read before the block.
    const auto capacity = Access::pendingNoteOffs (rig.processor).capacity();

    // At 100000 BPM a 1/32 step is 0.125 × 2880000 / 100000 = 3.6 samples, so 4096 samples hold
    // about 1138 steps.
    const auto out = rig.run (0.0, 4096, {}, true, true, 100000.0);
    const auto noteOns = noteOnsOn (out, 16).size();
    // 0x8f is a note-off on channel 16.
    const auto inBlockNoteOffs = (size_t) std::count_if (out.begin(), out.end(), [] (const Event& e) { return e.status == 0x8f; });

    ASSERT_GT (noteOns, capacity);
    EXPECT_TRUE (Access::pendingNoteOffs (rig.processor).empty());
    EXPECT_EQ (inBlockNoteOffs, noteOns);

    SoundingNotes sounding;
    sounding.apply (out);
    // The stop after the block ends whatever might still sound.
    sounding.apply (rig.run (beatsAt (4096), 16, {}, false));
    EXPECT_TRUE (sounding.notes.empty());
}

TEST (PatternNoteOffs, EveryGeneratedNoteLastsItsGateWhateverTheBlockSize)
{
    // Both generators at 1/32, a step every 4096 samples at the exact tempo: the arpeggiator's
    // shortest gate (15 %) lasts 614.4 samples, the sequencer's 2949.12. Two beats, 16 steps each.
    constexpr double arpGateSamples = 0.15 * 4096.0, seqGateSamples = 0.72 * 4096.0;
    // Two beats are 65536 samples at 2^-15 beat per sample.
    constexpr juce::int64 twoBeats = 65536;

    // From a block of one sample up to a block of one whole 1/32 step.
    for (const auto blockSize : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        PatternRig rig (blockSize);
        rig.set ("arpEnabled", 1.0f);
        rig.set ("arpRate", thirtySecond);
        rig.set ("arpGate", 15.0f);
        rig.set ("seqEnabled", 1.0f);
        rig.set ("seqRate", thirtySecond);
        for (int step = 1; step <= 16; ++step)
            rig.set ("seqStep" + juce::String (step), 1.0f);
        rig.holdKeys ({ { 1, 60 } });

        Timeline timeline (rig);
        // Blocks back to back with exact positions, so neither a jump nor rounding is involved.
        while (timeline.samplesDone < twoBeats)
            timeline.block (beatsAt ((double) timeline.samplesDone), blockSize, exactBpm);

        const auto notes = playedNotes (timeline.events);
        // Sixteen steps of each generator in two beats.
        ASSERT_EQ (notes.size(), 32u);

        for (const auto& n : notes)
        {
            const auto gate = n.channel == 15 ? arpGateSamples : seqGateSamples;
            // Within one sample of the gate: a note-off lands on a whole sample, while the gate's
            // end may fall between two.
            EXPECT_LE (std::abs ((double) (n.end - n.start) - gate), 1.0)
                << "channel " << n.channel << ": the note at " << n.start << " ends at " << n.end;
        }
    }
}

TEST (PatternNoteOffs, ANoteOffDueAtTheSampleOfTheNextNoteOnComesBeforeIt)
{
    // Far beyond any real tempo, so that the steps (1/32) lie 2.4 samples apart and a note-off
    // due at 1.728 (sequencer, gate 0.72) or 2.28 samples (arpeggiator, gate 95 %) after its step
    // shares a sample with the next step.
    constexpr double bpm = 150000.0;

    struct Case { const char* name; bool arp, seq; int numSamples; std::vector<Event> input, expected; };
    // At this tempo steps fall at 0, 2.4, 4.8 and 7.2 samples, played at 0, 2, 5 and 7. The
    // sequencer's note-offs at 1.728, 4.128 and 6.528 land on 2, 4 and 7, the arpeggiator's at
    // 2.28, 4.68 and 7.08 on 2, 5 and 7. Where one shares a sample with the next note-on it comes
    // first; with both on, the incoming controller leads and each generator's note-off precedes
    // its own note-on.
    const std::vector<Case> cases {
        { "sequencer", false, true, 8, {},
          { seqNote (0, 48), noteOff (2, 16, 48), seqNote (2, 48), noteOff (4, 16, 48), seqNote (5, 48),
            noteOff (7, 16, 48), seqNote (7, 48) } },
        { "arpeggiator", true, false, 8, {},
          { arpNote (0, 60), noteOff (2, 15, 60), arpNote (2, 60), noteOff (5, 15, 60), arpNote (5, 60),
            noteOff (7, 15, 60), arpNote (7, 60) } },
        { "both, and an incoming event at the shared sample", true, true, 3, { controller (2, 1, 1, 5) },
          { arpNote (0, 60), seqNote (0, 48), controller (2, 1, 1, 5), noteOff (2, 15, 60), arpNote (2, 60),
            noteOff (2, 16, 48), seqNote (2, 48) } },
    };

    for (const auto& c : cases)
    {
        PatternRig rig;
        rig.set ("arpEnabled", c.arp ? 1.0f : 0.0f);
        rig.set ("seqEnabled", c.seq ? 1.0f : 0.0f);
        rig.set ("seqRate", thirtySecond);
        rig.set ("seqScale", 3.0f);
        for (int step = 1; step <= 16; ++step)
            rig.set ("seqStep" + juce::String (step), 1.0f);
        rig.set ("arpRate", thirtySecond);
        rig.set ("arpGate", 95.0f);
        rig.holdKeys ({ { 1, 60 } });

        EXPECT_EQ (rig.run (0.0, c.numSamples, c.input, true, true, bpm), c.expected) << c.name;
    }
}

//==============================================================================
/** Keys and switches played through the whole audio loop as a host delivers them, the switches
    changed between blocks, with every note that reaches the voices followed. */
struct PerformanceRig
{
    // The full audio loop at 120 BPM from beat 0, the arpeggiator at 1/32, and the release set to
    // 0.1 s, which the panic test's timing counts on.
    explicit PerformanceRig (int maximumBlockSize) : blockSize (maximumBlockSize), rig (testSampleRate, maximumBlockSize)
    {
        rig.playHead.bpm = 120.0;
        rig.playHead.ppq = 0.0;
        setPlain (rig.processor, "arpRate", thirtySecond);
        setPlain (rig.processor, "release", 0.1f);
    }

    // Queues a key for the next block, at the given sample.
    void key (bool down, int channel, int note, int sample)
    {
        keys.addEvent (down ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100)
                            : juce::MidiMessage::noteOff (channel, note), sample);
    }

    void set (const juce::String& id, bool on)   { setPlain (rig.processor, id, on ? 1.0f : 0.0f); }

    void block()
    {
        // The queued keys go into this block, then are cleared so each block carries only its own.
        rig.playHead.ppq = ppq;
        rig.process (blockSize, keys);
        keys.clear();

        const auto events = eventsOf (rig.lastMidi);
        sounding.apply (events);
        // Counts note-ons on every channel, the keys' own included, as notes started.
        notesStarted += std::count_if (events.begin(), events.end(), [] (const Event& e)
                                       { return (e.status & 0xf0) == 0x90 && e.data2 > 0; });

        // 120 BPM is 2 beats per second, so a block moves the position by blockSize × 2 /
        // sampleRate beats, and only while the play head plays.
        if (rig.playHead.playing)
            ppq += blockSize * 2.0 / testSampleRate;
    }

    /** Long enough for the release of every note that was let go before it. */
    void letRing()
    {
        // Half a second of blocks, five times the 0.1 s release.
        for (int done = 0; done < (int) testSampleRate / 2; done += blockSize)
            block();
    }

    // Empty only if no followed note lacks its end, no voice is active and the last block's output
    // is silent on every channel.
    juce::String whatStillSounds() const
    {
        juce::String text;

        for (const auto& [channel, note] : sounding.notes)
            text << "note " << note << " on channel " << channel << " never ended; ";

        for (const auto& voice : rig.processor.getVoiceSnapshots())
            if (voice.active)
                text << "voice " << voice.voiceIndex << " sounds note " << voice.note << "; ";

        if (rig.buffer.getMagnitude (0, blockSize) > 0.0f)
            text << "the output is not silent";

        return text;
    }

    int blockSize;
    PreparedProcessor rig;
    juce::MidiBuffer keys;
    double ppq = 0.0;
    // Follows channels 1 to 16, incoming keys included.
    SoundingNotes sounding { 1, {} };
    long notesStarted = 0;
};

TEST (PatternStuckNotes, NoSwitchSequenceLeavesANoteSoundingOnceEverythingIsOff)
{
    // Each entry is one block's keys and switches (on channel 1); two quiet blocks follow it, so
    // that the arpeggiator and the sequencer play in between.
    struct Case { const char* name; std::vector<const char*> blocks; };

    const std::vector<Case> cases {
        { "a key held as the arpeggiator comes on",      { "down 60", "arp on", "up 60", "arp off" } },
        { "a key let go as the arpeggiator comes on",    { "down 60", "arp on up 60", "arp off" } },
        { "the arpeggiator on and off over a held key",  { "down 60", "arp on", "arp off", "arp on", "up 60", "arp off" } },
        { "the arpeggiator off while its notes sound",   { "arp on", "down 60 down 64", "arp off", "up 60 up 64" } },
        { "the arpeggiator off as its keys are let go",  { "arp on", "down 60", "arp off up 60" } },
        { "the sequencer off while its note sounds",     { "seq on", "seq off" } },
        { "the sequencer on over a held key",            { "down 62", "seq on", "up 62", "seq off" } },
        { "hold off with notes held",                    { "hold on", "down 60", "up 60", "down 64 up 64", "hold off" } },
        { "a key held as hold comes on",                 { "down 60", "hold on", "up 60", "hold off" } },
        { "hold off while its key is still down",        { "down 60", "hold on", "hold off", "up 60" } },
        { "hold and arpeggiator over a key held first",  { "down 60", "hold on arp on", "up 60", "hold off", "arp off" } },
        { "hold off under the arpeggiator, then the key", { "down 60", "hold on", "arp on", "hold off", "up 60", "arp off" } },
        { "the arpeggiator off while hold keeps its keys", { "arp on", "hold on", "down 60", "up 60", "arp off", "hold off" } },
        { "everything at once",                          { "down 60 down 67", "arp on seq on hold on", "up 60", "hold off",
                                                           "up 67", "arp off seq off" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PerformanceRig performance (2048);

        for (const auto* block : c.blocks)
        {
            const auto words = juce::StringArray::fromTokens (block, " ", "");

            // Words come in pairs, a verb and its argument such as "down 60" or "arp on"; keys get
            // samples 0, 200 and 400 by their place in the entry.
            for (int i = 0; i + 1 < words.size(); i += 2)
            {
                const auto& what = words[i];
                const auto& how = words[i + 1];

                if (what == "down" || what == "up")
                    performance.key (what == "down", 1, how.getIntValue(), 100 * i);
                else
                    performance.set (what == "arp" ? "arpEnabled" : what == "seq" ? "seqEnabled" : "holdEnabled", how == "on");
            }

            // The first of these three blocks carries the entry's keys and switch changes; the
            // other two let both generators play.
            for (int quiet = 0; quiet < 3; ++quiet)
                performance.block();
        }

        // Lets every release finish; at least one note must have started, so the case exercised
        // something.
        performance.letRing();
        EXPECT_GT (performance.notesStarted, 0);
        EXPECT_EQ (performance.whatStillSounds(), juce::String());
    }
}

TEST (PatternStuckNotes, ARandomSessionOfKeysAndSwitchesEndsInSilence)
{
    // Phrases of random keys on three channels, switches and transport changes, each ended with
    // every key up and every mode off, in a random order.
    PerformanceRig performance (256);
    juce::Random dice (8086);
    const char* switches[] { "arpEnabled", "seqEnabled", "holdEnabled" };
    // Which keys are down on channels 1 to 3, so each press can be matched by a release.
    std::array<std::array<bool, 128>, 3> down {};

    for (int phrase = 0; phrase < 8; ++phrase)
    {
        for (int block = 0; block < 250; ++block)
        {
            if (dice.nextInt (24) == 0)
            {
                const auto* which = switches[dice.nextInt (3)];
                performance.set (which, dice.nextBool());
            }

            // The transport flips about once in 150 blocks; keys still come while stopped.
            if (dice.nextInt (150) == 0)
                performance.rig.playHead.playing = ! performance.rig.playHead.playing;

            // Keys go down and up at their own samples, a key at most once per block.
            for (int i = dice.nextInt (3); --i >= 0;)
            {
                const auto channel = 1 + dice.nextInt (3);
                // Notes 55 + i + 3k: different i give different remainders mod 3, so no two keys
                // of one block share a note and a key toggles at most once per block.
                const auto note = 55 + i + 3 * dice.nextInt (8);
                auto& isDown = down[(size_t) channel - 1][(size_t) note];
                isDown = ! isDown;
                // Samples 100, 60 and 20 for i = 0, 1 and 2.
                performance.key (isDown, channel, note, 100 - 40 * i);
            }

            performance.block();
        }

        // Every key still down goes up in one block.
        for (int channel = 1; channel <= 3; ++channel)
            for (int note = 0; note < 128; ++note)
                if (std::exchange (down[(size_t) channel - 1][(size_t) note], false))
                    performance.key (false, channel, note, 0);

        performance.block();
        // The modes go off one per block, starting with a random one.
        const auto first = dice.nextInt (3);

        for (int i = 0; i < 3; ++i)
        {
            performance.set (switches[(first + i) % 3], false);
            performance.block();
        }

        performance.letRing();
        EXPECT_EQ (performance.whatStillSounds(), juce::String()) << "phrase " << phrase;
    }

    EXPECT_GT (performance.notesStarted, 500);
}

//==============================================================================
TEST (PatternPanic, AllNotesOffAndAllSoundOffLetGoOfTheArpeggiatorsKeysOnTheirChannel)
{
    // Through the whole audio loop at 120 BPM: the arpeggiator at 1/32 (a step every 3000 samples)
    // plays the key of channel 1 pressed at 0. The panic comes at 24100, while the note of the step
    // at 24000 sounds; with hold, the key went up at 12000 and stayed in the arpeggio.
    struct Case { const char* name; int controllerNumber; bool hold; int panicChannel; bool arpeggioEnds; };
    const std::vector<Case> cases {
        { "All Notes Off",                             123, false, 1, true },
        { "All Sound Off",                             120, false, 1, true },
        { "All Notes Off over a key kept by hold",     123, true,  1, true },
        { "All Sound Off over a key kept by hold",     120, true,  1, true },
        { "All Notes Off on another channel",          123, false, 2, false },
        { "All Notes Off on another channel, hold on", 123, true,  2, false },
    };

    constexpr int blockSize = 512;
    // 141 blocks of 512 are 72192 samples.
    constexpr juce::int64 keyUp = 12000, panic = 24100, end = 141 * blockSize;
    constexpr auto silentFrom = panic + 4800;   // the release of 0.1 s after the panic

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PerformanceRig performance (blockSize);
        performance.set ("arpEnabled", true);
        performance.set ("holdEnabled", c.hold);

        // The panic's block starts at 47 × 512 = 24064, so the sounding note should end at sample
        // 36, the panic's own.
        const auto arpeggioStop = noteOff ((int) (panic % blockSize), 15, 60);
        int noteOnsAfterPanic = 0;
        bool noteEndedAtPanic = false;
        float peakAfterRelease = 0.0f;

        for (juce::int64 start = 0; start < end; start += blockSize)
        {
            // Whether an absolute sample falls in the current block.
            const auto within = [&] (juce::int64 sample) { return sample >= start && sample < start + blockSize; };

            if (within (0))
                performance.key (true, 1, 60, 0);
            if (c.hold && within (keyUp))
                performance.key (false, 1, 60, (int) (keyUp - start));
            if (within (panic))
                performance.keys.addEvent (juce::MidiMessage::controllerEvent (c.panicChannel, c.controllerNumber, 0), (int) (panic - start));

            performance.block();
            const auto events = eventsOf (performance.rig.lastMidi);

            for (const auto& e : noteOnsOn (events, 15))
                noteOnsAfterPanic += start + e.sample >= panic ? 1 : 0;

            // Set once the panic's block holds the channel-15 note-off at the panic's sample.
            noteEndedAtPanic = noteEndedAtPanic || (within (panic) && std::find (events.begin(), events.end(), arpeggioStop) != events.end());

            // The output peak is taken only once the release after the panic is over.
            if (start >= silentFrom)
                peakAfterRelease = std::max (peakAfterRelease, performance.rig.buffer.getMagnitude (0, blockSize));
        }

        if (c.arpeggioEnds)
        {
            EXPECT_EQ (noteOnsAfterPanic, 0);
            EXPECT_TRUE (noteEndedAtPanic) << "the sounding note does not end at the panic";
            EXPECT_EQ (peakAfterRelease, 0.0f);
        }
        else
        {
            // Steps come every 3000 samples, so from 27000 to 72000 there are 72191 / 3000 − 24100
            // / 3000 = 24 − 8 = 16 notes after the panic.
            EXPECT_EQ (noteOnsAfterPanic, (int) ((end - 1) / 3000 - panic / 3000));
            EXPECT_GT (peakAfterRelease, 0.01f);
        }
    }
}

TEST (PatternPanic, APanicTakesEffectAtItsPlaceAmongTheSteps)
{
    // One block with two steps, at 0 and 8192; the first step's note is due to end at 4096.
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> held;   // channel, note
        bool latched;                            // let go under hold before the block
        Event panic;
        std::vector<Event> expected;
    };

    // A panic on channel 1 lets go of that channel's key, held or latched: the sounding note ends
    // at the panic and the step at 8192 plays nothing. A panic at 8192 comes before that step's
    // note, after the gate ended the first note at 4096. With a key left on channel 2, the
    // sounding note runs to its gate and the arpeggio goes on with 64.
    const std::vector<Case> cases {
        { "All Notes Off while the note sounds", { { 1, 60 } }, false, allNotesOff (100, 1),
          { arpNote (0, 60), allNotesOff (100, 1), noteOff (100, 15, 60) } },
        { "All Sound Off while a latched note sounds", { { 1, 60 } }, true, controller (100, 1, 120, 0),
          { arpNote (0, 60), controller (100, 1, 120, 0), noteOff (100, 15, 60) } },
        { "All Notes Off at the next step's sample", { { 1, 60 } }, false, allNotesOff (8192, 1),
          { arpNote (0, 60), noteOff (4096, 15, 60), allNotesOff (8192, 1) } },
        { "All Notes Off with a key left on another channel", { { 1, 60 }, { 2, 64 } }, false, allNotesOff (100, 1),
          { arpNote (0, 60), allNotesOff (100, 1), noteOff (4096, 15, 60), arpNote (8192, 64), noteOff (12288, 15, 64) } },
    };

    for (const auto& c : cases)
    {
        ArpeggiatorRig rig;
        rig.set ("holdEnabled", c.latched ? 1.0f : 0.0f);
        rig.holdKeys (c.held);

        // Releases the key under hold in a stopped block, so it stays only because hold keeps it.
        if (c.latched)
            rig.run (0.0, 16, { noteOff (0, c.held[0].first, c.held[0].second) }, false);

        EXPECT_EQ (rig.run (0.0, 2 * samplesPerSixteenth, { c.panic }), c.expected) << c.name;
        // Channel 1's key is gone from the held set in every case.
        EXPECT_FALSE (Access::heldNote (rig.processor, 1, 60)) << c.name;
        // The panic lets go of keys but leaves the hold switch as it was.
        EXPECT_EQ (plainValue (rig.processor, "holdEnabled"), c.latched ? 1.0f : 0.0f) << c.name;
    }
}

} // namespace
