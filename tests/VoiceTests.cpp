/*
 * Tests the synthesiser voice in several areas. These cover pitch from note and wheel, the note
 * lifecycle through the processor's synthesiser, pedals, voices held by the editor, and a
 * hold/note-off race across two threads. They also cover rendering (frequency, pan, depth, LFO
 * slots, filter clamps and coefficients), the envelope against juce::ADSR, release timing, and
 * sample-for-sample agreement with ReferenceVoice. VoiceRig owns a single voice and lets a test
 * call renderNextBlock itself, while MIDI passes through a juce::Synthesiser that renders zero
 * samples. PreparedProcessor drives the whole processor in blocks and is inspected through
 * getVoiceSnapshots, and SynthVoiceTestAccess reads voice internals. Parameters are set by id
 * between render calls, so each call sees the values set before it.
 */
#include <cctype>
#include <optional>
#include "ReferenceVoice.h"
#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>

namespace
{
// Default rate for every rig. At 48 kHz a 480-sample block lasts 10 ms, which the pedal and
// release tests rely on when they turn seconds into block indices.
constexpr double testRate = 48000.0;

/** One SynthVoice with a synthesiser of its own, so that a test decides every render call.
    MIDI goes through the real juce::Synthesiser; blocks are rendered by calling the voice. */
struct VoiceRig
{
    // The voice reads the processor's parameters and the rig's own lfo vector through a pointer,
    // so a test that fills lfo changes what the voice modulates with. juce::Synthesiser takes
    // ownership of the voice on addVoice, and the rig keeps only a raw pointer to it. The voice is
    // prepared for the channel count it will render to, which is how the mono and zero-channel
    // tests reach those paths.
    explicit VoiceRig (double sampleRate = testRate, int voiceIndex = 0, int numOutputChannels = 2)
        : rate (sampleRate)
    {
        voice = new SynthVoice (processor.apvts, &lfo, voiceIndex);
        synth.addVoice (voice);
        synth.addSound (new SynthSound());
        synth.setCurrentPlaybackSampleRate (sampleRate);
        voice->prepareVoice (sampleRate, numOutputChannels);
        // The same seed, 1234, goes to ReferenceVoice's noiseRandom in MatchesReference, so the
        // noise streams of the two voices agree sample for sample.
        SynthVoiceTestAccess::seedNoise (*voice, 1234);
    }

    // The synthesiser renders a zero-length range, so it dispatches the event to the voice without
    // producing audio. The test's own render calls therefore stay the only thing that advances the
    // voice's state.
    void send (const juce::MidiMessage& message)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        juce::AudioBuffer<float> none (2, 1);
        synth.renderNextBlock (none, midi, 0, 0);   // handles the event, renders nothing
    }

    // The wheel goes out before the note-on, so the pitch the voice computes at note-on already
    // includes the bend. 8192 is the 14-bit wheel's centre, meaning no bend.
    void noteOn (int note, float velocity = 1.0f, int wheel = 8192)
    {
        send (juce::MidiMessage::pitchWheel (1, wheel));
        send (juce::MidiMessage::noteOn (1, note, velocity));
    }

    void noteOff (int note)                { send (juce::MidiMessage::noteOff (1, note)); }
    void set (const char* id, float value) { setPlain (processor, id, value); }
    // The voice counts as playing while juce reports a note number of zero or more; it reports -1
    // once the note has been cleared.
    bool sounding() const                  { return voice->getCurrentlyPlayingNote() >= 0; }

    // The buffer is cleared first because the voice leaves existing content in place and writes on
    // top of it. VoiceWithoutANoteAddsNothing shows a prefilled 0.25 surviving a render.
    juce::AudioBuffer<float> render (int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        voice->renderNextBlock (buffer, 0, numSamples);
        return buffer;
    }

    /** A flat sound: plain waveforms at full level, no orbit motion, filter wide open. */
    void setPlainSound (int waveform)
    {
        // A 0.005 s attack is 240 samples at 48 kHz, so the note is steady well before the
        // 480-sample skip that MeasuredFrequencyMatchesTheNote uses. Sustain 1 and a 20 kHz cutoff
        // keep the level and spectrum flat after that.
        set ("waveform", (float) waveform);
        set ("oscMix", 0.0f);
        set ("noise", 0.0f);
        set ("attack", 0.005f);
        set ("sustain", 1.0f);
        set ("cutoff", 20000.0f);
        set ("filterEnv", 0.0f);
        set ("drive", 0.0f);
        set ("gain", 0.0f);
    }

    double rate;
    // Only the processor's parameters are used; a VoiceRig never renders through the processor.
    QuorvaleAudioProcessor processor;   // for its parameters only
    // Empty unless a test fills it. Samples past its end get no LFO modulation, as
    // SamplesBeyondTheLfoBufferGetNoModulation shows, so an empty vector means an unmodulated
    // voice.
    std::vector<float> lfo;
    juce::Synthesiser synth;
    SynthVoice* voice = nullptr;
};

// Returns the largest absolute sample of one channel from start to the end. It returns 0 for a
// silent buffer or an empty range.
float maxAbs (const juce::AudioBuffer<float>& buffer, int channel, int start = 0)
{
    float peak = 0.0f;
    for (int i = start; i < buffer.getNumSamples(); ++i)
        peak = juce::jmax (peak, std::abs (buffer.getSample (channel, i)));
    return peak;
}

// Counts each step from a sample at or below zero to one above it. Over exactly one second the
// count is close to the frequency in Hz, for example about 440 for note 69 over 48000 samples.
int countRisingZeroCrossings (const juce::AudioBuffer<float>& buffer, int channel, int start)
{
    int count = 0;
    for (int i = start + 1; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i - 1) <= 0.0f && buffer.getSample (channel, i) > 0.0f)
            ++count;
    return count;
}

/** A copy, not a pointer: the snapshots are usually a temporary of the calling expression. */
std::optional<VoiceSnapshot> findNote (const std::vector<VoiceSnapshot>& snapshots, int note)
{
    // Inactive snapshots never match. If two active voices share the note, the one with the lower
    // index is returned, since the vector is scanned in order.
    for (auto& s : snapshots)
        if (s.active && s.note == note)
            return s;
    return std::nullopt;
}

int countActive (const std::vector<VoiceSnapshot>& snapshots)
{
    // Counts the voices whose snapshot is marked active; releasing voices still count until they
    // end.
    return (int) std::count_if (snapshots.begin(), snapshots.end(), [] (auto& s) { return s.active; });
}

// Every message is placed at sample 0, so all of them reach the voices at the start of the first
// block that receives this buffer.
juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    for (auto& m : messages)
        midi.addEvent (m, 0);
    return midi;
}

/** A table case's name as a test name: its letters and digits, anything else as '_'. */
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& testInfo)
{
    // GoogleTest accepts only letters, digits and underscores in parameter names. For example, "in
    // the decay, sustain 0.05" becomes "in_the_decay__sustain_0_05".
    std::string name;
    for (auto* c = testInfo.param.name; *c != 0; ++c)
        name += std::isalnum ((unsigned char) *c) ? *c : '_';
    return name;
}

SynthVoice& voiceAt (QuorvaleAudioProcessor& processor, int index)
{
    // Dereferences the result of the cast, so index must name a voice of the processor's
    // synthesiser that is a SynthVoice.
    return *dynamic_cast<SynthVoice*> (processor.synth.getVoice (index));
}
} // namespace

//==============================================================================
// Pitch

struct NoteFrequencyCase { int note; double sampleRate; double frequency; };

// Each case gives the expected frequency of a note at one rate. The phase increment must then
// equal frequency divided by rate, for example 880 / 22050 ≈ 0.0399 for note 81 at 22.05 kHz.
class NoteFrequency : public ::testing::TestWithParam<NoteFrequencyCase> {};

TEST_P (NoteFrequency, FollowsEqualTemperamentAtAnyRate)
{
    const auto c = GetParam();
    VoiceRig rig (c.sampleRate);
    rig.noteOn (c.note);

    const auto frequency = SynthVoiceTestAccess::noteFrequency (*rig.voice);
    EXPECT_NEAR (frequency, c.frequency, 1e-4);
    // EXPECT_DOUBLE_EQ allows only a few ulps, so the increment must come from the same frequency
    // value the voice reports, divided by the rate.
    EXPECT_DOUBLE_EQ (SynthVoiceTestAccess::phaseIncrement (*rig.voice), frequency / c.sampleRate);
}

// Note 60 is nine semitones below 69, so 440 × 2^(−9/12) ≈ 261.6256 Hz. Note 81 is an octave
// above, 880 Hz, and note 69 at two rates checks that the frequency does not depend on the rate.
INSTANTIATE_TEST_SUITE_P (Voice, NoteFrequency, ::testing::Values (NoteFrequencyCase { 69, 44100.0, 440.0 },
                                                                   NoteFrequencyCase { 69, 96000.0, 440.0 },
                                                                   NoteFrequencyCase { 60, 48000.0, 261.6256 },
                                                                   NoteFrequencyCase { 81, 22050.0, 880.0 }));

struct WheelCase { int wheel; double semitones; };

class PitchWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P (PitchWheel, BendsTwoSemitonesEitherWayAtNoteOnAndWhileSounding)
{
    const auto c = GetParam();
    // For wheel 0 this is 440 × 2^(−2/12) / 48000 ≈ 391.995 / 48000 ≈ 0.0081666 per sample.
    const auto expected = 440.0 * std::pow (2.0, c.semitones / 12.0) / testRate;

    // One rig bends before the note starts and the other bends while it sounds. Both must reach
    // the same increment to 1e-12.
    VoiceRig atStart;
    atStart.noteOn (69, 1.0f, c.wheel);
    EXPECT_NEAR (SynthVoiceTestAccess::phaseIncrement (*atStart.voice), expected, 1e-12);

    VoiceRig moved;
    moved.noteOn (69);
    moved.send (juce::MidiMessage::pitchWheel (1, c.wheel));
    EXPECT_NEAR (SynthVoiceTestAccess::phaseIncrement (*moved.voice), expected, 1e-12);

    // Another channel's wheel leaves this voice alone.
    moved.send (juce::MidiMessage::pitchWheel (2, 0));
    EXPECT_NEAR (SynthVoiceTestAccess::phaseIncrement (*moved.voice), expected, 1e-12);
}

// The wheel's top value is one step short of a full range above centre: (16383 − 8192) / 8192 × 2
// = 1.99976 semitones, while 0 is the full −2.
INSTANTIATE_TEST_SUITE_P (Voice, PitchWheel, ::testing::Values (WheelCase { 0, -2.0 },
                                                                WheelCase { 8192, 0.0 },
                                                                WheelCase { 16383, 2.0 * 8191.0 / 8192.0 }));

TEST (VoicePitch, OrbitStartsAtTheGoldenAngleTimesTheVoiceIndex)
{
    // Each start angle is the voice index times 2.399963229728653 and is not reduced: 15 × that
    // gives 35.99944844592979, well past 2π. The one-sample render checks that the orbit brings
    // the angle into [0, 2π) as it steps.
    const std::map<int, double> startAngles { { 0, 0.0 }, { 1, 2.399963229728653 }, { 15, 35.999448445929794 } };

    for (auto [index, angle] : startAngles)
    {
        VoiceRig rig (testRate, index);
        rig.noteOn (60);
        EXPECT_DOUBLE_EQ (SynthVoiceTestAccess::orbitAngle (*rig.voice), angle) << "voice " << index;

        rig.render (1);
        const auto afterOneStep = SynthVoiceTestAccess::orbitAngle (*rig.voice);
        EXPECT_GE (afterOneStep, 0.0);
        EXPECT_LT (afterOneStep, juce::MathConstants<double>::twoPi);
    }
}

//==============================================================================
// Notes through the processor's synthesiser

class VoiceNotes : public ::testing::Test
{
protected:
    // The 0.005 s attack and decay are 240 samples each at 48 kHz, so a note reaches sustain 0.7
    // within the first 512-sample block.
    void SetUp() override
    {
        setPlain (rig.processor, "attack", 0.005f);
        setPlain (rig.processor, "decay", 0.005f);
        setPlain (rig.processor, "sustain", 0.7f);
        setPlain (rig.processor, "release", 0.05f);   // 2400 samples: a few blocks
    }

    // The MIDI goes only with the first block, and the later blocks get none. A run of n blocks
    // therefore spans n × 512 samples after the events.
    void run (int blocks, juce::MidiBuffer midi = {})
    {
        rig.process (512, midi);
        for (int b = 1; b < blocks; ++b)
            rig.process (512);
    }

    std::vector<VoiceSnapshot> snapshots() { return rig.processor.getVoiceSnapshots(); }

    PreparedProcessor rig;
};

TEST_F (VoiceNotes, NoteOnSoundsAndNoteOffReleasesThenEndsTheVoice)
{
    // Velocity 100 at sustain 0.7 gives 0.7 × 100 / 127 ≈ 0.551 once the decay has ended, which
    // four blocks ensure.
    run (4, midiOf ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) }));
    const auto playing = findNote (snapshots(), 64);
    ASSERT_TRUE (playing.has_value());
    EXPECT_NEAR (playing->level, 0.7f * 100.0f / 127.0f, 1e-4f);   // sustain × velocity
    EXPECT_GT (maxAbs (rig.buffer, 0), 0.01f);

    // One 512-sample block is well short of the 2400-sample release, so the voice must still be
    // active.
    run (1, midiOf ({ juce::MidiMessage::noteOff (1, 64) }));
    EXPECT_TRUE (findNote (snapshots(), 64).has_value()) << "still releasing";

    // Six more blocks make 3584 samples since the note-off, past the release, so every voice must
    // have ended with its level at exactly 0.
    run (6);
    EXPECT_EQ (countActive (snapshots()), 0);
    EXPECT_EQ (maxAbs (rig.buffer, 0), 0.0f);
    for (auto& s : snapshots())
        EXPECT_EQ (s.level, 0.0f);
}

TEST_F (VoiceNotes, SustainPedalKeepsReleasedNotesUntilItIsLifted)
{
    // The pedal goes down before the note-on within the same buffer. Ten blocks (5120 samples)
    // after the note-off, far past the release, the note must still sit at its sustain level 0.7
    // because the pedal holds it.
    run (2, midiOf ({ juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    run (10, midiOf ({ juce::MidiMessage::noteOff (1, 60) }));
    ASSERT_TRUE (findNote (snapshots(), 60).has_value());
    EXPECT_NEAR (findNote (snapshots(), 60)->level, 0.7f, 1e-3f);

    // Lifting the pedal starts the release; eight blocks (4096 samples) cover the 2400-sample
    // release, so nothing is left sounding.
    run (8, midiOf ({ juce::MidiMessage::controllerEvent (1, 64, 0) }));
    EXPECT_EQ (countActive (snapshots()), 0);
}

TEST_F (VoiceNotes, AllNotesOffReleasesEveryNoteOfItsChannel)
{
    // Two notes are on channel 1 and one is on channel 2. All Notes Off on channel 1 must release
    // only the first two, and All Sound Off on channel 2 then ends the third.
    run (2, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::noteOn (1, 64, 1.0f),
                      juce::MidiMessage::noteOn (2, 67, 1.0f) }));
    ASSERT_EQ (countActive (snapshots()), 3);

    run (8, midiOf ({ juce::MidiMessage::allNotesOff (1) }));
    EXPECT_EQ (countActive (snapshots()), 1);
    EXPECT_TRUE (findNote (snapshots(), 67).has_value());

    run (8, midiOf ({ juce::MidiMessage::allSoundOff (2) }));
    EXPECT_EQ (countActive (snapshots()), 0);
}

//==============================================================================
// The pedals do what the player's feet say, whatever All Notes Off the host or the patterns send

struct TimedMessage
{
    // Converted to a block index by blockAt, so an event lands at the start of the 10 ms block
    // nearest its time.
    double seconds;
    juce::MidiMessage message;
};

struct PedalCase
{
    const char* name;
    std::vector<TimedMessage> midi;         // the player's key is note 72
    std::vector<double> sustainedAt;        // the key's note sounds at its sustain level
    std::vector<double> endedAt;            // the key's note has ended
    const char* switchOn = nullptr;         // a pattern switch on from the start,
    double switchOffSeconds = -1.0;         // switched off at this time
    double hostLoopSeconds = 0.0;           // a host's transport at 120 BPM looping this length; 0: no host clock
};

// Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes.
static void PrintTo (const PedalCase& c, std::ostream* os) { *os << c.name; }

class Pedals : public ::testing::TestWithParam<PedalCase> {};

TEST_P (Pedals, HoldAndLetGoAsTheFeetSay)
{
    const auto& c = GetParam();
    // A block is 480 samples at 48 kHz, so blockAt turns seconds into block indices by multiplying
    // by 100; 1.5 s is block 150.
    constexpr int block = 480;   // 10 ms
    constexpr int player = 72;
    const auto blockAt = [] (double seconds) { return (int) std::lround (seconds * 100.0); };

    PreparedProcessor rig (testRate, block);
    setPlain (rig.processor, "sustain", 0.7f);
    setPlain (rig.processor, "release", 0.4f);

    // The pattern switch is turned on before the first block so it is already active when the
    // pedal and key events start.
    if (c.switchOn != nullptr)
        setPlain (rig.processor, c.switchOn, 1.0f);

    // Only cases with a loop length supply a host position. At 120 BPM a quarter note lasts 0.5 s,
    // so the ppq runs at 2 per second; 2.5 s into a 2 s loop gives ppq 1.0.
    rig.playHead.givesPosition = c.hostLoopSeconds > 0.0;
    rig.playHead.bpm = 120.0;

    auto lastCheck = 0.0;
    // The run ends at the latest time any check needs, so every check is reached exactly once.
    for (auto t : c.sustainedAt) lastCheck = juce::jmax (lastCheck, t);
    for (auto t : c.endedAt)     lastCheck = juce::jmax (lastCheck, t);

    for (int b = 0; b <= blockAt (lastCheck); ++b)
    {
        const auto seconds = b * 0.01;

        if (c.hostLoopSeconds > 0.0)
            rig.playHead.ppq = std::fmod (seconds, c.hostLoopSeconds) * 2.0;

        // switchOffSeconds of −1 gives block −100, which the loop never reaches. A case without a
        // switch therefore never calls setPlain with a null id.
        if (b == blockAt (c.switchOffSeconds))
            setPlain (rig.processor, c.switchOn, 0.0f);

        juce::MidiBuffer midi;
        for (auto& e : c.midi)
            if (blockAt (e.seconds) == b)
                midi.addEvent (e.message, 0);

        // Each event is applied in the block whose index matches its time, and the snapshot is
        // taken after that block has been rendered.
        rig.process (block, midi);

        const auto note = findNote (rig.processor.getVoiceSnapshots(), player);

        for (auto t : c.sustainedAt)
        {
            if (blockAt (t) == b)
            {
                // Velocity 1 at sustain 0.7 gives a level of 0.7. Above 0.6 means the note is at
                // its sustain level rather than partway through its 0.4 s release.
                EXPECT_TRUE (note.has_value() && note->level > 0.6f) << "not sustained at " << t << " s";
            }
        }

        for (auto t : c.endedAt)
        {
            if (blockAt (t) == b)
            {
                EXPECT_FALSE (note.has_value()) << "still sounding at " << t << " s";
            }
        }
    }
}

namespace
{
// Note 72 is the key every case checks. The controller helpers send CC 64 (sustain) or CC 66
// (sostenuto), with 127 for down and 0 for up.
juce::MidiMessage keyDown (int channel = 1)               { return juce::MidiMessage::noteOn (channel, 72, 1.0f); }
juce::MidiMessage keyUp (int channel = 1)                 { return juce::MidiMessage::noteOff (channel, 72); }
juce::MidiMessage sustain (bool down, int channel = 1)    { return juce::MidiMessage::controllerEvent (channel, 64, down ? 127 : 0); }
juce::MidiMessage sostenuto (bool down)      { return juce::MidiMessage::controllerEvent (1, 66, down ? 127 : 0); }
} // namespace

// In each case, release 0.4 s means a released note ends within 0.4 s. For example, when sostenuto
// holds a key let go at 0.4 s until 0.6 s, the note still sounds at 0.55 s and must have ended by
// the 1.2 s check. The switched-off cases turn their pattern feature off at 1.0 s, before the key
// goes down at 1.5 s, and check that the sustain pedal still holds the note at 2.5 s.
INSTANTIATE_TEST_SUITE_P (Voice, Pedals, ::testing::Values (
    PedalCase { "sustain held, All Notes Off on another channel",
                { { 0.0, sustain (true) }, { 0.1, juce::MidiMessage::allNotesOff (16) }, { 0.2, keyDown() }, { 0.4, keyUp() } },
                { 1.5 }, {} },
    PedalCase { "sustain held, All Sound Off on another channel",
                { { 0.0, sustain (true) }, { 0.1, juce::MidiMessage::allSoundOff (2) }, { 0.2, keyDown() }, { 0.4, keyUp() } },
                { 1.5 }, {} },
    PedalCase { "sustain held, All Notes Off on its own channel lets it go",
                { { 0.0, sustain (true) }, { 0.1, juce::MidiMessage::allNotesOff (1) }, { 0.2, keyDown() }, { 0.4, keyUp() } },
                {}, { 1.5 } },
    PedalCase { "sustain held, the sequencer in a host loop",
                { { 0.0, sustain (true) }, { 2.5, keyDown() }, { 2.7, keyUp() } },
                { 3.5 }, {}, "seqEnabled", -1.0, 2.0 },
    PedalCase { "sustain held, the sequencer switched off",
                { { 0.0, sustain (true) }, { 1.5, keyDown() }, { 1.7, keyUp() } },
                { 2.5 }, {}, "seqEnabled", 1.0 },
    PedalCase { "sustain held, the arpeggiator switched off",
                { { 0.0, sustain (true) }, { 1.5, keyDown() }, { 1.7, keyUp() } },
                { 2.5 }, {}, "arpEnabled", 1.0 },
    PedalCase { "sustain held on the arpeggiator's own channel, the arpeggiator switched off",
                { { 0.0, sustain (true, 15) }, { 1.5, keyDown (15) }, { 1.7, keyUp (15) } },
                { 2.5 }, {}, "arpEnabled", 1.0 },
    PedalCase { "sustain held, hold switched off",
                { { 0.0, sustain (true) }, { 1.5, keyDown() }, { 1.7, keyUp() } },
                { 2.5 }, {}, "holdEnabled", 1.0 },
    PedalCase { "sostenuto pressed and lifted while the key is held",
                { { 0.0, keyDown() }, { 0.2, sostenuto (true) }, { 0.6, sostenuto (false) }, { 2.0, keyUp() } },
                { 1.2, 1.9 }, { 2.5 } },
    PedalCase { "sostenuto holds a key let go until it is lifted",
                { { 0.0, keyDown() }, { 0.2, sostenuto (true) }, { 0.4, keyUp() }, { 0.6, sostenuto (false) } },
                { 0.55 }, { 1.2 } },
    PedalCase { "sostenuto lifted while the sustain pedal holds the note",
                { { 0.0, sustain (true) }, { 0.1, keyDown() }, { 0.2, sostenuto (true) }, { 0.4, keyUp() },
                  { 0.6, sostenuto (false) }, { 1.5, sustain (false) } },
                { 1.2 }, { 2.1 } },
    PedalCase { "sostenuto pressed after the key-up catches nothing",
                { { 0.0, keyDown() }, { 0.1, keyUp() }, { 0.2, sostenuto (true) } },
                {}, { 0.8 } }
), caseName<PedalCase>);

TEST_F (VoiceNotes, SameNoteTwiceReleasesTheFirstAndSoundsOnANewVoice)
{
    run (2, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    // The second note-on for the same note must take a new voice, so for one block both the first,
    // now releasing, and the second are active.
    run (1, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 50) }));
    EXPECT_EQ (countActive (snapshots()), 2);

    // Eight blocks (4096 samples) outlast the 2400-sample release of the first note. Only the
    // velocity-50 note remains, at 0.7 × 50 / 127 ≈ 0.276.
    run (8);
    const auto after = snapshots();
    ASSERT_EQ (countActive (after), 1);
    EXPECT_NEAR (findNote (after, 60)->level, 0.7f * 50.0f / 127.0f, 1e-4f) << "the second note goes on";
}

TEST_F (VoiceNotes, SeventeenthNoteStealsAVoiceAndSounds)
{
    juce::MidiBuffer chord;
    // Notes 40 to 55 fill all 16 voices, so the next note-on has no free voice left.
    for (int note = 40; note < 56; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
    run (2, chord);
    ASSERT_EQ (countActive (snapshots()), 16);

    // The count stays at 16 and exactly one of the chord's notes is gone, so the new note took
    // over a single voice.
    run (1, midiOf ({ juce::MidiMessage::noteOn (1, 70, 1.0f) }));
    const auto after = snapshots();
    EXPECT_EQ (countActive (after), 16);
    EXPECT_TRUE (findNote (after, 70).has_value());

    int missing = 0;
    for (int note = 40; note < 56; ++note)
        missing += findNote (after, note).has_value() ? 0 : 1;
    EXPECT_EQ (missing, 1);
}

TEST_F (VoiceNotes, HeldVoiceDefersItsNoteOffUntilReleased)
{
    run (2, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    const auto index = findNote (snapshots(), 60)->voiceIndex;
    // Grabbing succeeds only for a voice playing a note; the voice index comes from the snapshot
    // for note 60.
    ASSERT_TRUE (rig.processor.grabVoice (index));
    rig.processor.setVoicePosition (index, -0.5f, 0.25f, 0.75f);

    // With the voice held, the note-off is deferred. Ten blocks later the note is still at sustain
    // 0.7 and the orbit has not moved it from the position set by the editor.
    run (10, midiOf ({ juce::MidiMessage::noteOff (1, 60) }));
    auto held = snapshots()[(size_t) index];
    EXPECT_TRUE (held.active);
    EXPECT_TRUE (held.held);
    EXPECT_NEAR (held.level, 0.7f, 1e-3f) << "keeps sounding at its sustain level";
    EXPECT_EQ (held.x, -0.5f);
    EXPECT_EQ (held.y, 0.25f);
    EXPECT_EQ (held.z, 0.75f);

    rig.processor.releaseVoice (index);
    run (1);
    // Releasing the hold applies the deferred note-off, so within one block the level falls below
    // 0.63.
    EXPECT_LT (snapshots()[(size_t) index].level, 0.7f * 0.9f) << "releasing from the next block";
    run (8);
    EXPECT_FALSE (snapshots()[(size_t) index].active);
    EXPECT_FALSE (snapshots()[(size_t) index].held);
}

TEST_F (VoiceNotes, ReleasingAHoldWithoutADeferredNoteOffRequestsNothing)
{
    run (2, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    const auto index = findNote (snapshots(), 60)->voiceIndex;
    ASSERT_TRUE (rig.processor.grabVoice (index));
    rig.processor.releaseVoice (index);
    // Without a note-off waiting, letting go must not request a stop, so the note goes on sounding
    // at its sustain level.
    EXPECT_FALSE (SynthVoiceTestAccess::stopRequested (voiceAt (rig.processor, index)));

    run (10);
    EXPECT_NEAR (snapshots()[(size_t) index].level, 0.7f, 1e-3f);
}

TEST_F (VoiceNotes, StolenHeldVoicePlaysTheNewNoteWhereItIsHeld)
{
    juce::MidiBuffer chord;
    for (int note = 40; note < 56; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
    run (2, chord);

    // Every voice is held, with x set to i / 16. The stolen voice's own index therefore predicts
    // the x it must keep after the new note takes it.
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE (rig.processor.grabVoice (i));
        rig.processor.setVoicePosition (i, (float) i / 16.0f, -0.5f, 0.5f);
    }

    run (4, midiOf ({ juce::MidiMessage::noteOn (1, 70, 1.0f) }));
    const auto stolen = findNote (snapshots(), 70);
    ASSERT_TRUE (stolen.has_value());
    const auto index = stolen->voiceIndex;
    EXPECT_TRUE (stolen->held);
    EXPECT_EQ (stolen->x, (float) index / 16.0f);
    EXPECT_EQ (stolen->y, -0.5f);
    EXPECT_EQ (stolen->z, 0.5f);
    // The stolen voice keeps its hold and its position, but the deferred release from the old note
    // is dropped.
    EXPECT_FALSE (SynthVoiceTestAccess::releaseDeferred (voiceAt (rig.processor, index)));

    // The old note's deferred release was dropped: letting go does not end the new note.
    rig.processor.releaseVoice (index);
    run (10);
    EXPECT_NEAR (snapshots()[(size_t) index].level, 0.7f, 1e-3f);
    EXPECT_EQ (snapshots()[(size_t) index].note, 70);

    run (8, midiOf ({ juce::MidiMessage::noteOff (1, 70) }));
    EXPECT_FALSE (snapshots()[(size_t) index].active);
}

TEST_F (VoiceNotes, EditorOperationsIgnoreFreeAndUnknownVoices)
{
    // Voice 0 exists but plays nothing, and −1 and 16 fall outside the 16 voices. Each operation
    // on them must do nothing and report false where it returns a value.
    EXPECT_FALSE (rig.processor.grabVoice (0)) << "free voice";
    EXPECT_FALSE (rig.processor.grabVoice (-1));
    EXPECT_FALSE (rig.processor.grabVoice (16));
    rig.processor.releaseVoice (-1);
    rig.processor.releaseVoice (16);
    rig.processor.setVoicePosition (-1, 1.0f, 1.0f, 1.0f);
    rig.processor.setVoicePosition (16, 1.0f, 1.0f, 1.0f);

    // After those calls every snapshot must still show a free voice at its defaults, with note −1
    // and everything else 0.
    const auto all = snapshots();
    ASSERT_EQ (all.size(), 16u);
    for (int i = 0; i < 16; ++i)
    {
        const auto& s = all[(size_t) i];
        EXPECT_EQ (s.voiceIndex, i);
        EXPECT_FALSE (s.active);
        EXPECT_FALSE (s.held);
        EXPECT_EQ (s.note, -1);
        EXPECT_EQ (s.x, 0.0f);
        EXPECT_EQ (s.y, 0.0f);
        EXPECT_EQ (s.z, 0.0f);
        EXPECT_EQ (s.level, 0.0f);
    }
}

TEST_F (VoiceNotes, PositionIsClampedAndOverwrittenByTheOrbitWhenNotHeld)
{
    run (1, midiOf ({ juce::MidiMessage::noteOn (1, 60, 1.0f) }));
    const auto index = findNote (snapshots(), 60)->voiceIndex;

    // Each coordinate is clamped to [−1, 1] at once, so 3 becomes 1 and −2 becomes −1, while 0.5
    // stays as it is.
    rig.processor.setVoicePosition (index, 3.0f, -2.0f, 0.5f);
    auto s = snapshots()[(size_t) index];
    EXPECT_EQ (s.x, 1.0f);
    EXPECT_EQ (s.y, -1.0f);
    EXPECT_EQ (s.z, 0.5f);

    // The voice is not held, so the next block's orbit replaces the position set by the editor.
    run (1);
    s = snapshots()[(size_t) index];
    EXPECT_LE (std::abs (s.x), 0.75f) << "within the default spread";
    EXPECT_LE (std::abs (s.y), 0.75f);
}

//==============================================================================
// The hold hand-over between the editor and the audio thread

namespace
{
/** Waits hot for a moment, then politely, so that a busy machine still gets through. */
template <typename Condition>
void waitFor (Condition condition)
{
    // The condition is checked on every pass and there is no time limit. After 2000 spins each
    // pass also yields the thread.
    for (int spin = 0; ! condition(); ++spin)
        if (spin > 2000)
            std::this_thread::yield();
}

void pause (int iterations)
{
    // A volatile counter keeps the compiler from removing the empty loop, so iterations sets the
    // length of the delay.
    for (volatile int i = 0; i < iterations; i = i + 1) {}
}
} // namespace

TEST (VoiceHold, NoteOffRacingTheReleaseOfTheHoldIsNeverLost)
{
    VoiceRig rig;
    rig.set ("release", 0.01f);
    rig.set ("sustain", 0.7f);

    // The audio side waits (i / 64) % 64 and the editor side waits i % 64. Together they cover all
    // 64 × 64 = 4096 pairs of delays, each about five times over 20000 iterations.
    constexpr int iterations = 20000;
    std::atomic<int> ready { 0 }, go { 0 }, done { 0 };

    // The audio thread's part: a note-off arrives while the editor lets go of the voice. The two
    // sides are started together and shifted against each other by a delay that sweeps a range
    // wider than either side's work, so the note-off lands before, inside and after the release.
    std::thread audio ([&]
    {
        for (int i = 1; i <= iterations; ++i)
        {
            // ready tells the editor the audio side is waiting for round i, and go starts both
            // sides at once. done marks that stopNote has returned, so the editor renders only
            // after the note-off has been delivered.
            ready.store (i);
            waitFor ([&] { return go.load() >= i; });
            pause ((i / 64) % 64);
            rig.voice->stopNote (0.0f, true);
            done.store (i);
        }
    });

    int stuck = 0;

    for (int i = 1; i <= iterations; ++i)
    {
        rig.noteOn (60);
        // The voice is held before the note-off can arrive, so the note-off is always deferred
        // first and then met by the hold's release.
        rig.voice->setHeld (true);
        waitFor ([&] { return ready.load() >= i; });
        go.store (i);
        pause (i % 64);
        rig.voice->setHeld (false);
        waitFor ([&] { return done.load() >= i; });

        rig.render (64);

        // A voice still playing after the render counts as stuck. All Sound Off and a long render
        // then free it, so the next round starts from a silent voice.
        if (rig.sounding())
        {
            ++stuck;
            rig.send (juce::MidiMessage::allSoundOff (1));
            rig.render (2048);
        }
    }

    audio.join();
    EXPECT_EQ (stuck, 0);
}

//==============================================================================
// Rendering

TEST (VoiceRender, MeasuredFrequencyMatchesTheNote)
{
    struct Case { int waveform; int note; double frequency; };

    // Waveform indices 0 and 2 are tried at several notes. The first 480 samples cover the attack,
    // and the remaining 48000 make exactly one second, so the crossing count should equal the
    // frequency within 1.
    for (auto c : { Case { 2, 69, 440.0 }, Case { 0, 69, 440.0 }, Case { 2, 60, 261.6256 }, Case { 0, 57, 220.0 } })
    {
        VoiceRig rig;
        rig.setPlainSound (c.waveform);
        rig.noteOn (c.note);
        const auto out = rig.render ((int) testRate + 480);

        // One second after the attack; crossings counted on the left channel.
        const auto crossings = countRisingZeroCrossings (out, 0, 480);
        EXPECT_NEAR (crossings, c.frequency, 1.0) << "waveform " << c.waveform << " note " << c.note;
    }
}

struct PanCase { float x; float left; float right; };

class PanLaw : public ::testing::TestWithParam<PanCase> {};

TEST_P (PanLaw, EqualPowerAgainstTheMonoSignal)
{
    // Each case gives the gain for the left and right channels at one x. In every case left² +
    // right² = 1, for example 0.5² + √0.75² = 0.25 + 0.75 at x = 0.5, so the power stays the same
    // as the voice pans.
    const auto c = GetParam();

    auto renderAt = [&] (int numChannels)
    {
        VoiceRig rig (testRate, 0, numChannels);
        rig.setPlainSound (0);
        rig.voice->setHeld (true);
        // Holding the voice before the note keeps the orbit from moving x during the render. The
        // mono and stereo renders therefore use the same position.
        rig.voice->setOrbitPosition (c.x, 0.3f, 0.2f);
        rig.noteOn (57);
        return rig.render (2048, numChannels);
    };

    const auto mono = renderAt (1);
    const auto stereo = renderAt (2);
    ASSERT_GT (maxAbs (mono, 0), 0.1f);

    for (int i = 0; i < 2048; ++i)
    {
        // Each stereo sample must equal the mono sample times its pan gain to 1e-6, so the mono
        // output carries no pan of its own.
        ASSERT_NEAR (stereo.getSample (0, i), c.left * mono.getSample (0, i), 1e-6f) << i;
        ASSERT_NEAR (stereo.getSample (1, i), c.right * mono.getSample (0, i), 1e-6f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Voice, PanLaw, ::testing::Values (PanCase { 0.0f, std::sqrt (0.5f), std::sqrt (0.5f) },
                                                            PanCase { -1.0f, 1.0f, 0.0f },
                                                            PanCase { 1.0f, 0.0f, 1.0f },
                                                            PanCase { 0.5f, 0.5f, std::sqrt (0.75f) }));

TEST (VoiceRender, DepthGainRunsFromFarToNear)
{
    // The voice is held at x = 0 and y = 0, so only z changes between renders. Peaks are taken
    // over 4096 samples on the left channel.
    auto peakAt = [] (float z)
    {
        VoiceRig rig;
        rig.setPlainSound (0);
        rig.voice->setHeld (true);
        rig.voice->setOrbitPosition (0.0f, 0.0f, z);
        rig.noteOn (57);
        return maxAbs (rig.render (4096), 0);
    };

    const auto near = peakAt (1.0f);
    // Relative to z = 1, the peaks at z = −1, 0 and 1 are 0.72, 0.86 and 1.0, equal steps of 0.14
    // per unit of z.
    EXPECT_NEAR (peakAt (-1.0f) / near, 0.72f, 1e-5f);
    EXPECT_NEAR (peakAt (0.0f) / near, 0.86f, 1e-5f);
}

/** Renders a steady held note with a constant LFO value and the given slots. */
static float outputPeak (std::initializer_list<std::tuple<int, float>> slots, float lfoValue = 0.8f,
                  std::map<const char*, float> settings = {})
{
    // Settings are applied after the plain sound, so they override it. Slots are numbered from 1
    // in the order given, and unlisted slots keep their defaults.
    VoiceRig rig;
    rig.setPlainSound (0);
    for (auto [id, value] : settings)
        rig.set (id, value);

    int slot = 1;
    for (auto [destination, amount] : slots)
    {
        rig.set (("lfoDestination" + juce::String (slot)).toRawUTF8(), (float) destination);
        rig.set (("lfoAmount" + juce::String (slot)).toRawUTF8(), amount);
        ++slot;
    }

    rig.lfo.assign (4096, lfoValue);
    rig.voice->setHeld (true);
    rig.noteOn (57);
    // The peak is taken from sample 2048 on, past the attack, so only the steady level is
    // compared.
    return maxAbs (rig.render (4096), 0, 2048);
}

TEST (VoiceRender, LfoSlotsAddUpPerDestinationAndClampBeforeUse)
{
    // Destination 12 is the output level and 0 is no destination. The LFO is held at 0.8
    // throughout.
    constexpr int output = 12, none = 0;
    const auto plain = outputPeak ({});
    const auto plus18dB = juce::Decibels::decibelsToGain (18.0f);

    // Two slots at 0.8 × 1 add to 1.6, which is clamped to 1 for the full +18 dB. At 0.8 × 0.5, or
    // 0.8 − 0.4, the sum is 0.4, giving 18 × 0.4 = 7.2 dB.
    EXPECT_NEAR (outputPeak ({ { output, 1.0f }, { output, 1.0f } }) / plain, plus18dB, 1e-3f) << "0.8 + 0.8 counts as 1";
    EXPECT_NEAR (outputPeak ({ { output, 0.5f } }) / plain, juce::Decibels::decibelsToGain (18.0f * 0.4f), 1e-3f);
    EXPECT_NEAR (outputPeak ({ { output, 1.0f }, { output, -0.5f } }) / plain, juce::Decibels::decibelsToGain (18.0f * 0.4f), 1e-3f);
    // A slot with no destination, or with amount 0, must leave the output bit for bit the same as
    // no slots.
    EXPECT_EQ (outputPeak ({ { none, 1.0f }, { output, 0.0f } }), plain);
    EXPECT_EQ (outputPeak ({ { output, 1.0f } }, 0.0f), plain) << "LFO at 0";
}

TEST (VoiceRender, SamplesBeyondTheLfoBufferGetNoModulation)
{
    VoiceRig modulated, plain;
    for (auto* rig : { &modulated, &plain })
    {
        rig->setPlainSound (0);
        rig->voice->setHeld (true);
        rig->noteOn (57);
    }

    modulated.set ("lfoDestination1", 12.0f);
    modulated.set ("lfoAmount1", 1.0f);
    // Only the first 256 entries hold 1.0, so the output is boosted by +18 dB (about 7.9×) there.
    // Sample 200 must therefore be more than 5× the plain voice's sample.
    modulated.lfo.assign (256, 1.0f);

    const auto a = modulated.render (512);
    const auto b = plain.render (512);
    EXPECT_GT (std::abs (a.getSample (0, 200)), 5.0f * std::abs (b.getSample (0, 200)));
    // From sample 256 on, the check compares only whether each sample is exactly zero in both
    // renders, not the sample values.
    for (int i = 256; i < 512; ++i)
        ASSERT_EQ (isExactly (a.getSample (0, i), 0.0f), isExactly (b.getSample (0, i), 0.0f));
}

TEST (VoiceRender, CutoffIsClampedTo30HzAnd20kHz)
{
    constexpr int cutoff = 5;
    // A 40 Hz base sits just above the 30 Hz floor, so small negative modulation already reaches
    // the floor. The 20 kHz base is at the ceiling, where any upward modulation is clamped.
    const std::map<const char*, float> low { { "cutoff", 40.0f } };
    const std::map<const char*, float> high { { "cutoff", 20000.0f } };

    // 40 Hz × 2^(−5 × 0.3) = 14 Hz and 40 Hz × 2^(−5 × 0.8) = 2.5 Hz both filter at 30 Hz ...
    EXPECT_EQ (outputPeak ({ { cutoff, -0.3f } }, 1.0f, low), outputPeak ({ { cutoff, -0.8f } }, 1.0f, low));
    // ... while 40 Hz × 2^(−5 × 0.05) = 33.6 Hz does not.
    EXPECT_NE (outputPeak ({ { cutoff, -0.05f } }, 1.0f, low), outputPeak ({ { cutoff, -0.8f } }, 1.0f, low));

    // Above: 26 kHz and 640 kHz both filter at 20 kHz, like the unmodulated 20 kHz.
    EXPECT_EQ (outputPeak ({ { cutoff, 0.08f } }, 1.0f, high), outputPeak ({}, 1.0f, high));
    EXPECT_EQ (outputPeak ({ { cutoff, 1.0f } }, 1.0f, high), outputPeak ({}, 1.0f, high));
}

TEST (VoiceFilterCoefficients, StayWithinAFewUlpsOfTheTangentFormulaUpToJustBelowHalfTheRate)
{
    // Where the cutoff nears half the rate the tangent grows steep, and a formula that loses
    // digits there puts the filter visibly off; the sweep runs from 30 Hz to 0.49 × the rate.
    constexpr int numCutoffs = 2001;

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        VoiceFilter filter;
        filter.prepare (rate);

        std::vector<float> cutoffs, R2s, g (numCutoffs), h (numCutoffs);

        for (int i = 0; i < numCutoffs; ++i)
        {
            // Cutoffs are spaced evenly in log frequency: 30 × (0.49 × rate / 30)^(i / 2000). At
            // 48 kHz the top cutoff is 23520 Hz.
            cutoffs.push_back ((float) (30.0 * std::pow (0.49 * rate / 30.0, (double) i / (numCutoffs - 1))));
            // R2 cycles through ten values from 1 / 0.1 = 10 down to 1 / 1 = 1, so every damping
            // is tried across the whole cutoff range.
            R2s.push_back (1.0f / (0.1f + 0.9f * (float) (i % 10) / 9.0f));
        }

        // The filter computes all 2001 pairs in one batch, writing g and h for each cutoff and R2
        // pair.
        filter.computeCoefficients (cutoffs.data(), R2s.data(), g.data(), h.data(), numCutoffs);

        for (size_t i = 0; i < (size_t) numCutoffs; ++i)
        {
            const auto expectedG = std::tan (juce::MathConstants<double>::pi * cutoffs[i] / rate);
            const auto expectedH = 1.0 / (1.0 + R2s[i] * expectedG + expectedG * expectedG);

            // A relative error of 5e-7 is about four float epsilons, applied to both g = tan(π fc
            // / rate) and h = 1 / (1 + R2 g + g²).
            ASSERT_NEAR (g[i] / expectedG, 1.0, 5.0e-7) << rate << " Hz rate, cutoff " << cutoffs[i];
            ASSERT_NEAR (h[i] / expectedH, 1.0, 5.0e-7) << rate << " Hz rate, cutoff " << cutoffs[i];
        }
    }
}

//==============================================================================
// The envelope against the framework's, which it follows everywhere but in a release from above
// the sustain level

TEST (VoiceEnvelope, GivesTheFrameworksSamplesForNotesLetGoAtTheSustainLevel)
{
    for (auto rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        // The fixed seed 19 gives the same sequence of events on every run and at every rate.
        juce::Random random (19);
        VoiceEnvelope own;
        juce::ADSR framework;
        own.setSampleRate (rate);
        framework.setSampleRate (rate);

        VoiceEnvelope::Parameters settings { 0.02f, 0.25f, 0.7f, 0.4f };
        auto held = false;
        auto lastSample = 0.0f;
        auto samplesCompared = 0;

        for (int call = 0; call < 4000; ++call)
        {
            // Between render calls, as MIDI and automation arrive: keys go down, come up once the
            // note sustains, and attack, decay and sustain move while a key is held.
            const auto event = random.nextInt (10);

            // With no key held, values 0 to 2 (three in ten) press one. With a key held, 3 lets it
            // go only when the last sample equals the sustain level exactly, and 7 to 9 move the
            // settings, where 9 sets sustain 0.
            if (! held && event < 3)
            {
                own.noteOn();
                framework.noteOn();
                held = true;
            }
            else if (held && event == 3 && isExactly (lastSample, settings.sustain))
            {
                own.noteOff();
                framework.noteOff();
                held = false;
            }
            else if (held && event >= 7)
            {
                settings.attack = 0.001f + 0.1f * random.nextFloat();
                settings.decay = 0.001f + 0.1f * random.nextFloat();
                settings.sustain = event == 9 ? 0.0f : random.nextFloat();
            }

            // The voice hands the envelope its settings at every render call.
            own.setParameters (settings);
            framework.setParameters (settings);

            // Each call renders between 0 and 399 samples, and each sample must be bit-identical
            // to the framework's. Over 4000 calls this averages about 800000 samples, comfortably
            // above the 500000 floor.
            for (int i = random.nextInt (400); --i >= 0; ++samplesCompared)
            {
                lastSample = own.getNextSample();
                ASSERT_TRUE (isExactly (lastSample, framework.getNextSample())) << rate << " Hz, call " << call;
            }

            ASSERT_EQ (own.isActive(), framework.isActive()) << rate << " Hz, call " << call;
        }

        EXPECT_GT (samplesCompared, 500000);
    }
}

//==============================================================================
// Releases: from the level at the key-up to silence in the release time, whatever the sustain

struct ReleaseCase
{
    const char* name;
    float attack, decay, sustain, release;
    double keyUpSeconds;
    const char* laterId = nullptr;   // a parameter changed while the note releases,
    float laterValue = 0.0f;         // to this value,
    double laterSeconds = 0.0;       // at this time
};

static void PrintTo (const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class Release : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (Release, FallsSilentWithinTheReleaseTimeAndOneBlock)
{
    const auto& c = GetParam();
    constexpr int block = 512;
    // With 512-sample blocks at 48 kHz there are 93.75 blocks per second, so 0.5 s is block
    // round(46.875) = 47, which starts at 0.50133 s.
    const auto blockAt = [] (double seconds) { return (int) std::lround (seconds * testRate / block); };
    const auto secondsOf = [] (int blockIndex) { return blockIndex * block / testRate; };

    // The fall starts at the key-up. A new release time takes over at the pace that brings the
    // key-up level to silence in the new time, so what is left of the fall takes its share of it.
    const auto keyUpBlock = blockAt (c.keyUpSeconds);
    const auto laterBlock = c.laterId != nullptr ? blockAt (c.laterSeconds) : -1;
    const auto releaseChanges = c.laterId != nullptr && juce::String (c.laterId) == "release";
    // Take "release shortened while releasing". The key-up is at 0.50133 s and the change is at
    // block 141, 1.504 s. The share left is 1 − 1.00267 / 4 ≈ 0.7493, so the fall takes 0.7493 ×
    // 0.5 ≈ 0.3747 s from 1.504 s.
    const auto fallStart = releaseChanges ? secondsOf (laterBlock) : secondsOf (keyUpBlock);
    const auto shareLeft = releaseChanges ? 1.0 - (secondsOf (laterBlock) - secondsOf (keyUpBlock)) / c.release : 1.0;
    const auto fallTime = shareLeft * (releaseChanges ? (double) c.laterValue : (double) c.release);
    // The note must still sound at 80 % of the fall, for example at block round(1.8037 × 93.75) =
    // 169 in that case.
    const auto soundingBlock = blockAt (fallStart + 0.8 * fallTime);
    // One block of slack follows the block that contains the end of the fall. In that case this is
    // ceil(176.125) + 1 = 178, and for "at the sustain level" it is ceil(140.75) + 1 = 142.
    const auto silentBlock = (int) std::ceil ((fallStart + fallTime) * testRate / block) + 1;

    PreparedProcessor rig (testRate, block);
    setPlain (rig.processor, "attack", c.attack);
    setPlain (rig.processor, "decay", c.decay);
    setPlain (rig.processor, "sustain", c.sustain);
    setPlain (rig.processor, "release", c.release);

    // The run continues for about one second (94 blocks) past the first block required to be
    // silent.
    for (int b = 0; b < silentBlock + blockAt (1.0); ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (b == keyUpBlock)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        // A non-release setting changed here must not alter the fall, which is why fallTime only
        // switches for "release".
        if (b == laterBlock)
            setPlain (rig.processor, c.laterId, c.laterValue);

        rig.process (block, midi);

        if (b == soundingBlock)
        {
            ASSERT_GT (maxAbs (rig.buffer, 0), 0.0f) << "still releasing at " << secondsOf (b) << " s";
        }

        if (b >= silentBlock)
        {
            ASSERT_EQ (maxAbs (rig.buffer, 0), 0.0f) << "still sounding at " << secondsOf (b) << " s";
        }
    }

    EXPECT_EQ (countActive (rig.processor.getVoiceSnapshots()), 0);
}

INSTANTIATE_TEST_SUITE_P (Voice, Release, ::testing::Values (
    // Let go in the decay or the attack, above the sustain level.
    ReleaseCase { "in the decay, sustain 0.05", 0.005f, 5.0f, 0.05f, 1.0f, 0.3 },
    ReleaseCase { "in the decay, sustain 0.001", 0.005f, 5.0f, 0.001f, 0.4f, 0.3 },
    ReleaseCase { "in the decay, sustain 0.001, longest release", 0.005f, 5.0f, 0.001f, 8.0f, 0.3 },
    ReleaseCase { "in the decay, sustain 0", 0.005f, 5.0f, 0.0f, 1.0f, 0.3 },
    ReleaseCase { "in the attack", 2.0f, 0.25f, 0.3f, 0.4f, 1.5 },
    // Let go once the decay has reached the sustain level.
    ReleaseCase { "at the sustain level", 0.02f, 0.25f, 0.7f, 1.0f, 0.5 },
    ReleaseCase { "at a tiny sustain level", 0.005f, 0.2f, 0.001f, 0.4f, 0.5 },
    // Settings moved during the release.
    ReleaseCase { "sustain lowered while releasing", 0.02f, 0.25f, 0.7f, 1.0f, 0.5, "sustain", 0.001f, 0.75 },
    ReleaseCase { "sustain lowered while releasing from the decay", 0.005f, 5.0f, 0.5f, 1.0f, 0.3, "sustain", 0.0f, 0.5 },
    ReleaseCase { "release shortened while releasing", 0.005f, 0.1f, 0.8f, 4.0f, 0.5, "release", 0.5f, 1.5 },
    ReleaseCase { "release lengthened while releasing from the decay", 0.005f, 5.0f, 0.1f, 0.5f, 0.3, "release", 2.0f, 0.5 }
), caseName<ReleaseCase>);

//==============================================================================
// A falling note keeps its fall, whatever lets go of it again or moves its release time

struct LetGoAgainCase
{
    const char* name;
    // Sent from one second after the key-up, and every half second after that, in blocks 100, 150
    // and so on.
    std::vector<juce::MidiMessage> everyHalfSecond;   // from the key-up on, until long after the fall
    bool pedalDownAtKeyUp = false;                     // the fall then starts when the pedal first comes up
};

static void PrintTo (const LetGoAgainCase& c, std::ostream* os) { *os << c.name; }

class LetGoAgain : public ::testing::TestWithParam<LetGoAgainCase> {};

TEST_P (LetGoAgain, LeavesTheFallAsItIs)
{
    const auto& c = GetParam();
    constexpr int block = 480;                 // 10 ms
    constexpr int blocksPerHalfSecond = 50;
    constexpr int keyUpBlock = 50;             // 0.5 s
    constexpr double release = 2.0;
    // With the pedal down at the key-up, the first repeat (pedal up at block 100) starts the fall.
    // Otherwise the fall starts at block 50.
    const auto fallStartBlock = keyUpBlock + (c.pedalDownAtKeyUp ? blocksPerHalfSecond : 0);
    // With a 2 s release the note must still sound 160 blocks into the fall and must be silent
    // from 201 blocks on.
    const auto soundingBlock = fallStartBlock + (int) (0.8 * release * 100.0);
    const auto silentBlock = fallStartBlock + (int) (release * 100.0) + 1;

    PreparedProcessor rig (testRate, block);
    setPlain (rig.processor, "release", (float) release);

    for (int b = 0; b < silentBlock + 300; ++b)
    {
        juce::MidiBuffer midi;

        if (b == 0)
        {
            if (c.pedalDownAtKeyUp)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);

            for (auto note : { 48, 55, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        }

        if (b == keyUpBlock)
            for (auto note : { 48, 55, 64 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        // b must be past the key-up, so the first repeat comes at block 100. In the pumped case
        // the pedal goes down again right after, which must not catch the notes that are already
        // falling.
        if (b > keyUpBlock && (b - keyUpBlock) % blocksPerHalfSecond == 0)
            for (auto& message : c.everyHalfSecond)
                midi.addEvent (message, 0);

        rig.process (block, midi);

        if (b == soundingBlock)
        {
            ASSERT_GT (maxAbs (rig.buffer, 0), 0.0f) << "still falling at " << b * 0.01 << " s";
        }

        if (b >= silentBlock)
        {
            ASSERT_EQ (maxAbs (rig.buffer, 0), 0.0f) << "still sounding at " << b * 0.01 << " s";
        }
    }

    EXPECT_EQ (countActive (rig.processor.getVoiceSnapshots()), 0);
}

INSTANTIATE_TEST_SUITE_P (Voice, LetGoAgain, ::testing::Values (
    LetGoAgainCase { "sustain pedal pressed and lifted", { juce::MidiMessage::controllerEvent (1, 64, 127),
                                                          juce::MidiMessage::controllerEvent (1, 64, 0) } },
    LetGoAgainCase { "sustain pedal held at the key-up, then pumped", { juce::MidiMessage::controllerEvent (1, 64, 0),
                                                                       juce::MidiMessage::controllerEvent (1, 64, 127) }, true },
    LetGoAgainCase { "sostenuto pedal pressed and lifted", { juce::MidiMessage::controllerEvent (1, 66, 127),
                                                            juce::MidiMessage::controllerEvent (1, 66, 0) } },
    LetGoAgainCase { "All Notes Off", { juce::MidiMessage::allNotesOff (1) } },
    LetGoAgainCase { "All Sound Off", { juce::MidiMessage::allSoundOff (1) } },
    LetGoAgainCase { "the note-offs again", { juce::MidiMessage::noteOff (1, 48), juce::MidiMessage::noteOff (1, 55),
                                             juce::MidiMessage::noteOff (1, 64) } }
), caseName<LetGoAgainCase>);

/*  A host's LFO on Release, between 0.05 and 0.5 s at 0.5 Hz, moving it at every block for a
    minute while chords come and go: every chord ends within the longest release in play, and no
    voice is left on at the end, however long the movement went on. */
TEST (VoiceRender, AReleaseTimeMovedAtEveryBlockEndsEveryNoteWithinTheLongestRelease)
{
    constexpr int block = 480;             // 10 ms
    // A chord sounds for blocks 0 to 99 of each 200-block period and is let go at block 100. The
    // 6000 blocks make 30 chords.
    constexpr int chordPeriod = 200;       // 2 s: a chord held for 1 s, then let go
    constexpr int keyUpAfter = 100;
    constexpr double longestRelease = 0.5;
    // 100 + 50 + 1 = 151. From the 151st block of each period until the next chord, output and
    // voices must be silent.
    constexpr int silentAfter = keyUpAfter + (int) (longestRelease * 100.0) + 1;

    PreparedProcessor rig (testRate, block);
    setPlain (rig.processor, "sustain", 0.3f);   // let go in the decay as well as at the sustain level

    for (int b = 0; b < 6000; ++b)
    {
        const auto seconds = b * 0.01;
        // The release follows 0.05 + 0.45 × (0.5 + 0.5 sin(π t)), running between 0.05 and 0.5 s
        // with a 2 s period. It is set anew before every block.
        setPlain (rig.processor, "release", (float) (0.05 + 0.45 * (0.5 + 0.5 * std::sin (juce::MathConstants<double>::pi * seconds))));
        // Decay is 2 s while the chord is held and 0.1 s from the key-up block on.
        setPlain (rig.processor, "decay", b % chordPeriod < chordPeriod / 2 ? 2.0f : 0.1f);

        juce::MidiBuffer midi;
        const auto inChord = b % chordPeriod;

        for (auto note : { 48, 55, 64 })
        {
            if (inChord == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            else if (inChord == keyUpAfter)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }

        rig.process (block, midi);

        if (inChord >= silentAfter)
        {
            ASSERT_EQ (maxAbs (rig.buffer, 0), 0.0f) << "chord still sounding at " << seconds << " s";
            ASSERT_EQ (countActive (rig.processor.getVoiceSnapshots()), 0) << seconds << " s";
        }
    }
}

TEST (VoiceRender, ReleaseFromTheDecayRingsOnAtSustainZeroToo)
{
    // Decay 5 s is far from over after 1024 samples, so the key-up comes during the decay. The
    // level after the key-up must stay above 0.1, including with sustain 0.
    for (auto sustain : { 0.0f, 0.5f })
    {
        VoiceRig rig;
        rig.setPlainSound (0);
        rig.set ("sustain", sustain);
        rig.set ("decay", 5.0f);
        rig.set ("release", 1.0f);
        rig.noteOn (57);
        ASSERT_GT (maxAbs (rig.render (1024), 0), 0.1f);

        rig.noteOff (57);
        const auto next = rig.render (256);

        EXPECT_GT (maxAbs (next, 0), 0.1f) << "releases over its release time";
        EXPECT_TRUE (rig.sounding());
    }
}

TEST (VoiceRender, ZeroSampleCallEndsANoteWhoseEnvelopeIsIdle)
{
    VoiceRig rig;
    rig.set ("sustain", 0.0f);
    rig.noteOn (60);
    // At 48 kHz, 16384 samples are about 0.34 s.
    rig.render (16384);   // through the attack and the decay down to sustain 0
    rig.noteOff (60);

    // A zero-length render must still find the envelope idle and clear the note, without writing
    // any samples.
    auto buffer = rig.render (0);
    EXPECT_FALSE (rig.sounding());
    EXPECT_FALSE (rig.voice->getSnapshot().active);
}

TEST (VoiceRender, VoiceWithoutANoteAddsNothingAndKeepsItsStopRequest)
{
    VoiceRig rig;
    rig.voice->setHeld (true);
    rig.voice->stopNote (0.0f, true);   // e.g. an all-notes-off reaching the free, held voice
    rig.voice->setHeld (false);
    ASSERT_TRUE (SynthVoiceTestAccess::stopRequested (*rig.voice));

    juce::AudioBuffer<float> buffer (2, 128);
    // The buffer is prefilled with 0.25 on both channels; after the render every sample must still
    // be 0.25.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 128);

    rig.voice->renderNextBlock (buffer, 0, 128);
    EXPECT_EQ (maxAbs (buffer, 0), 0.25f);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (buffer.getSample (1, i), 0.25f);
    // The stop request stays set through a render without a note, and the next note-on clears it.
    EXPECT_TRUE (SynthVoiceTestAccess::stopRequested (*rig.voice));

    rig.noteOn (60);
    EXPECT_FALSE (SynthVoiceTestAccess::stopRequested (*rig.voice));
}

TEST (VoiceRender, NoOutputChannelRendersNothingAndStillEndsTheNote)
{
    // Zero output channels: renders produce no samples, but the voice's envelope still advances.
    VoiceRig rig (testRate, 0, 0);
    rig.set ("release", 0.01f);
    rig.noteOn (60);
    rig.render (512, 0);
    EXPECT_TRUE (rig.sounding());

    rig.noteOff (60);
    // A 0.01 s release is 480 samples, so 1024 samples without output are enough for the note to
    // end.
    rig.render (1024, 0);
    EXPECT_FALSE (rig.sounding());
}

TEST (VoiceRender, AFilterHoldingANaNStartsAfreshAndTheNoteGoesOn)
{
    // Filter types 0 to 2, each with a poisoned voice and a clean one that play the same note with
    // the same settings.
    for (int filterType = 0; filterType < 3; ++filterType)
    {
        // Two voices play alike; the filter of one of them is given a NaN.
        VoiceRig poisoned, clean;

        for (auto* rig : { &poisoned, &clean })
        {
            rig->setPlainSound (0);
            rig->set ("filterType", (float) filterType);
            rig->set ("cutoff", 2000.0f);
            rig->noteOn (57);
            rig->render (512);
        }

        auto& filter = SynthVoiceTestAccess::filter (*poisoned.voice);
        // Feeding one NaN sample through the filter leaves its state non-finite, which the
        // assertion confirms before any render.
        filter.processSample (std::numeric_limits<float>::quiet_NaN(), filter.makeStep (0.5f, 1.0f, 0.5f), 1.0f);
        ASSERT_FALSE (filter.isFinite());

        // Every sample of the four blocks must be finite. By the fourth block the poisoned voice's
        // peak must exceed half of the clean voice's, so the note keeps sounding after the
        // filter's state has gone bad.
        for (int block = 0; block < 4; ++block)
        {
            const auto out = poisoned.render (512);
            const auto expected = clean.render (512);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "filter " << filterType << ", block " << block << ", sample " << i;

            if (block == 3)
            {
                EXPECT_GT (maxAbs (out, 0), 0.5f * maxAbs (expected, 0)) << "filter " << filterType;
            }
        }
    }
}

//==============================================================================
// The optimised voice against the plain reference

struct ReferenceCase
{
    const char* name;
    std::map<const char*, float> settings;
    double sampleRate = testRate;
    bool held = false;
    int note = 57;
    int voiceIndex = 3;
    // Applied before the fourth render call, which is blockNumber 3.
    std::map<const char*, float> laterSettings = {};   // from the fourth render call on
};

static void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class MatchesReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (MatchesReference, SampleForSampleWithin1e5)
{
    const auto& c = GetParam();

    VoiceRig rig (c.sampleRate, c.voiceIndex);
    ReferenceVoice reference (rig.processor.apvts, rig.lfo, c.voiceIndex);
    reference.prepare (c.sampleRate);
    reference.noiseRandom.setSeed (1234);

    // Every case starts from noise 0.3, key tracking 0.5 and a 0.02 s release, and its own
    // settings override these.
    rig.set ("noise", 0.3f);
    rig.set ("filterKeyTrack", 0.5f);
    rig.set ("release", 0.02f);
    for (auto [id, value] : c.settings)
        rig.set (id, value);

    // A fast, full-range LFO, shorter than the last blocks, so its end is crossed too.
    rig.lfo.resize (600);
    // sin(0.013 i) completes one cycle in about 483 samples, so the 600 entries sweep the full
    // range from −1 to 1.
    for (size_t i = 0; i < rig.lfo.size(); ++i)
        rig.lfo[i] = (float) std::sin ((double) i * 0.013);

    if (c.held)
    {
        rig.voice->setHeld (true);
        rig.voice->setOrbitPosition (-0.4f, 0.2f, 0.6f);
        reference.held = true;
        reference.x = -0.4f;
        reference.y = 0.2f;
        reference.z = 0.6f;
    }

    rig.noteOn (c.note, 0.9f);
    // The reference gets the velocity of a real MIDI note-on, so both voices use the same 7-bit
    // value. 0.9 becomes 114, and 114 / 127 ≈ 0.8976. The wheel 8192 matches the default of
    // rig.noteOn.
    reference.startNote (c.note, juce::MidiMessage::noteOn (1, c.note, 0.9f).getFloatVelocity(), 8192);

    // Sub-blocks of uneven length, as the synthesiser cuts them at MIDI events.
    const int blocks[] = { 512, 37, 475, 512, 0, 512, 700, 512, 512, 512, 512, 512 };
    int blockNumber = 0;

    for (auto length : blocks)
    {
        if (blockNumber == 3)
            for (auto [id, value] : c.laterSettings)
                rig.set (id, value);

        // The note-off comes before the seventh call, the 700-sample one. A 0.02 s release is 960
        // samples at 48 kHz, so the remaining 3260 samples let the note end in every case.
        if (blockNumber++ == 6)
        {
            // A held voice defers the note-off until the hold ends, then releases and orbits again.
            rig.noteOff (c.note);
            rig.voice->setHeld (false);
            reference.held = false;
            reference.releaseNote();
        }

        // Buffers have at least one sample, so the zero-length call still gets a valid buffer.
        // Only length samples are compared.
        juce::AudioBuffer<float> fast (2, juce::jmax (1, length)), plain (2, juce::jmax (1, length));
        fast.clear();
        plain.clear();
        rig.voice->renderNextBlock (fast, 0, length);
        reference.render (plain, 0, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (fast.getSample (ch, i), plain.getSample (ch, i), 1e-5f)
                    << c.name << ": block " << blockNumber << " channel " << ch << " sample " << i;

        // Positions must agree to 1e-6 and the level exactly after each call, along with whether
        // each voice is still sounding.
        const auto snapshot = rig.voice->getSnapshot();
        EXPECT_NEAR (snapshot.x, reference.x, 1e-6f) << c.name;
        EXPECT_NEAR (snapshot.y, reference.y, 1e-6f) << c.name;
        EXPECT_NEAR (snapshot.z, reference.z, 1e-6f) << c.name;
        EXPECT_EQ (snapshot.level, reference.level) << c.name;
        EXPECT_EQ (rig.sounding(), reference.sounding) << c.name;
    }

    EXPECT_FALSE (reference.sounding) << "the cases cover the note's end";
}

INSTANTIATE_TEST_SUITE_P (Voice, MatchesReference, ::testing::Values (
    ReferenceCase { "defaults", {} },
    ReferenceCase { "square and saw, band-pass, hot drive", { { "waveform", 1 }, { "waveform2", 0 }, { "filterType", 1 }, { "drive", 24 }, { "oscMix", 0.6f } } },
    ReferenceCase { "sines, high-pass, wide resonance", { { "waveform", 2 }, { "waveform2", 2 }, { "filterType", 2 }, { "resonance", 1 }, { "cutoff", 300 } } },
    ReferenceCase { "pitch, detune and mix", { { "lfoDestination1", 1 }, { "lfoAmount1", 0.7f }, { "lfoDestination2", 3 }, { "lfoAmount2", -0.4f }, { "lfoDestination3", 2 }, { "lfoAmount3", 1 } } },
    ReferenceCase { "noise, cutoff and resonance", { { "lfoDestination1", 4 }, { "lfoAmount1", 1 }, { "lfoDestination2", 5 }, { "lfoAmount2", 0.8f }, { "lfoDestination3", 6 }, { "lfoAmount3", -1 } } },
    ReferenceCase { "filter envelope, drive and output", { { "lfoDestination1", 7 }, { "lfoAmount1", -1 }, { "lfoDestination2", 8 }, { "lfoAmount2", 0.5f }, { "lfoDestination3", 12 }, { "lfoAmount3", 0.6f } } },
    ReferenceCase { "orbit spread, depth and motion", { { "lfoDestination1", 9 }, { "lfoAmount1", -1 }, { "lfoDestination2", 10 }, { "lfoAmount2", 1 }, { "lfoDestination3", 11 }, { "lfoAmount3", 1 } } },
    ReferenceCase { "two slots on one destination", { { "lfoDestination1", 5 }, { "lfoAmount1", 1 }, { "lfoDestination2", 5 }, { "lfoAmount2", 1 }, { "filterEnv", -1 } } },
    ReferenceCase { "fast orbit, full key tracking, high note", { { "motion", 1 }, { "filterKeyTrack", 1 }, { "cutoff", 12000 } }, testRate, false, 96, 15 },
    ReferenceCase { "held voice with modulated orbit", { { "lfoDestination1", 9 }, { "lfoAmount1", 1 }, { "lfoDestination2", 11 }, { "lfoAmount2", 1 } }, testRate, true },
    ReferenceCase { "44.1 kHz, cutoff at the top", { { "cutoff", 20000 }, { "filterEnv", 1 } }, 44100.0 },
    ReferenceCase { "96 kHz, low note", { { "waveform", 1 }, { "filterType", 1 } }, 96000.0, false, 24, 8 },
    ReferenceCase { "22.05 kHz, envelope sweeping up to just below half the rate", { { "cutoff", 8000 }, { "filterEnv", 1 }, { "resonance", 0.1f } }, 22050.0, false, 84 },
    ReferenceCase { "noise silent for three calls, then raised", { { "noise", 0 } }, testRate, false, 57, 3, { { "noise", 0.8f } } },
    ReferenceCase { "noise silent, then swept by the LFO from 0", { { "noise", 0 } }, testRate, false, 57, 3, { { "lfoDestination2", 4 }, { "lfoAmount2", 1 } } }
), caseName<ReferenceCase>);

//==============================================================================
// Finite output

TEST (VoiceRender, OutputStaysFiniteAtEveryRateWaveformAndFilter)
{
    // Six rates, three waveforms, three filters and two resonances make 108 rigs. Each is pushed
    // with full drive, noise and filter envelope, a cutoff of 20 kHz, and three LFO slots at full
    // depth.
    for (auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int waveform = 0; waveform < 3; ++waveform)
        {
            for (int filterType = 0; filterType < 3; ++filterType)
            {
                for (auto resonance : { 0.1f, 1.0f })
                {
                    VoiceRig rig (rate, 5);
                    rig.set ("waveform", (float) waveform);
                    // The second oscillator always uses a different waveform from the first: 0 is
                    // paired with 1, 1 with 2, and 2 with 0.
                    rig.set ("waveform2", (float) ((waveform + 1) % 3));
                    rig.set ("filterType", (float) filterType);
                    rig.set ("resonance", resonance);
                    rig.set ("cutoff", 20000.0f);
                    rig.set ("filterEnv", 1.0f);
                    rig.set ("drive", 24.0f);
                    rig.set ("noise", 1.0f);
                    rig.set ("gain", 0.0f);
                    rig.set ("lfoDestination1", 5.0f);
                    rig.set ("lfoAmount1", 1.0f);
                    rig.set ("lfoDestination2", 8.0f);
                    rig.set ("lfoAmount2", 1.0f);
                    rig.set ("lfoDestination3", 1.0f);
                    rig.set ("lfoAmount3", 1.0f);
                    rig.lfo.resize (1024);
                    // A square LFO switches between 1 and −1 every 32 samples, so the modulation
                    // jumps hard 32 times in each 1024-sample block.
                    for (size_t i = 0; i < rig.lfo.size(); ++i)
                        rig.lfo[i] = i % 64 < 32 ? 1.0f : -1.0f;

                    rig.noteOn (108);
                    // The rig has one voice, so the second note-on takes it over. The voice jumps
                    // from note 108 to note 21 mid-state.
                    rig.noteOn (21);

                    for (int block = 0; block < 4; ++block)
                    {
                        const auto out = rig.render (1024);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < 1024; ++i)
                                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)) && std::abs (out.getSample (ch, i)) < 100.0f)
                                    << rate << " Hz, waveform " << waveform << ", filter " << filterType << ", resonance " << resonance;
                    }
                }
            }
        }
    }
}
