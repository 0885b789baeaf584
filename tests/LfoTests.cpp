/*
 * Drives the processor's LFO through a test-access class and checks the values it writes per
 * sample and the phase it keeps between blocks. The Lfo fixture owns one processor prepared at 48
 * kHz with 512-sample blocks. render hands it a clock at a given tempo, runs the LFO for that many
 * samples and returns the LFO buffer as a vector, and phase reads the stored phase afterwards. The
 * phase carries over from one render to the next, so each test's expectations depend on the order
 * of its set and render calls.
 */
#include "TestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using Access = QuorvaleAudioProcessorTestAccess;

// Builds a clock that differs from a default ClockPosition only in its tempo.
ClockPosition clockAt (double bpm)
{
    ClockPosition clock;
    clock.bpm = bpm;
    return clock;
}

class Lfo : public ::testing::Test
{
protected:
    // The default of 120 BPM is the tempo that the synced-rate cases below are computed at.
    std::vector<float> render (int numSamples, double bpm = 120.0)
    {
        Access::renderLfo (rig.processor, numSamples, clockAt (bpm));
        return Access::lfoBuffer (rig.processor);
    }

    // Writes the parameter in plain units, such as a shape index or a rate in Hz, rather than a
    // normalised 0..1 value.
    void set (const char* id, float value)  { setPlain (rig.processor, id, value); }
    double phase() const                    { return Access::lfoPhase (rig.processor); }

    // At 48 kHz a free rate of 1 Hz advances the phase by 1/48000 per sample, the step that the
    // expected values below are built on.
    PreparedProcessor rig { 48000.0, 512 };
};
} // namespace

// One case per shape index, giving the value expected at phase 0 and at phase 0.5.
struct ShapeCase { int shape; float atZero; float atHalf; };

class LfoShape : public Lfo, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P (LfoShape, ValuesAtPhaseZeroAndOneHalf)
{
    const auto c = GetParam();
    set ("lfoShape", (float) c.shape);
    set ("lfoSync", 1.0f);
    set ("lfoDivision", 4.0f);   // 1/16: a cycle of a quarter beat

    // At 7.5 × the sample rate in BPM a 1/16 cycle lasts exactly two samples: p = 0, then 0.5.
    const auto values = render (4, 7.5 * 48000.0);
    // 7.5 × 48000 = 360000 BPM is 6000 beats a second, which is 8 samples a beat, so a quarter
    // beat is 2 samples; samples 2 and 3 repeat 0 and 1 and so also check the wrap back to exactly
    // phase 0.
    ASSERT_EQ (values.size(), 4u);
    EXPECT_NEAR (values[0], c.atZero, 1e-6f);
    EXPECT_NEAR (values[1], c.atHalf, 1e-6f);
    EXPECT_NEAR (values[2], c.atZero, 1e-6f);
    EXPECT_NEAR (values[3], c.atHalf, 1e-6f);
}

// Sine is 0 at both points; triangle runs from -1 at 0 to +1 at 0.5; saw rises from -1 and crosses
// 0 halfway; square is +1 for the first half and -1 from exactly 0.5 on.
INSTANTIATE_TEST_SUITE_P (Lfo, LfoShape, ::testing::Values (ShapeCase { 0, 0.0f, 0.0f },     // sine
                                                            ShapeCase { 1, -1.0f, 1.0f },    // triangle
                                                            ShapeCase { 2, -1.0f, 0.0f },    // saw
                                                            ShapeCase { 3, 1.0f, -1.0f }));  // square

// Checks each shape against its closed form every 37th sample. Each shape starts from the phase
// that the previous shape's block left behind, so the curves are tested away from the corners.
TEST_F (Lfo, ShapesBetweenTheCornersFollowTheirCurves)
{
    set ("lfoRate", 1.0f);   // a cycle of 48000 samples
    // Captureless lambdas convert to plain function pointers, so all four curves fit one array
    // element type.
    const std::pair<int, float (*) (double)> shapes[] {
        { 0, [] (double p) { return (float) std::sin (juce::MathConstants<double>::twoPi * p); } },
        { 1, [] (double p) { return (float) (1.0 - 4.0 * std::abs (p - 0.5)); } },
        { 2, [] (double p) { return (float) (2.0 * p - 1.0); } },
        { 3, [] (double p) { return p < 0.5 ? 1.0f : -1.0f; } },
    };

    for (auto [shape, curve] : shapes)
    {
        set ("lfoShape", (float) shape);
        const auto start = phase();
        const auto values = render (512);

        for (int i = 0; i < 512; i += 37)
        {
            // Rebuilds the expected phase from the phase before the block plus i samples at 1 Hz,
            // and fmod folds it into [0, 1).
            const auto p = std::fmod (start + i / 48000.0, 1.0);
            EXPECT_NEAR (values[(size_t) i], curve (p), 1e-5f) << "shape " << shape << " sample " << i;
        }
    }
}

struct SyncCase { int division; double hz; };

class LfoSyncedRate : public Lfo, public ::testing::WithParamInterface<SyncCase> {};

// At 120 BPM a beat lasts 0.5 s, so division 2 (1/4) is 2 Hz and each step doubles the rate: 0.5,
// 1, 2, 4, 8 Hz. After 4800 samples from phase 0, the phase is hz × 0.1 folded into [0, 1); for
// example 8 Hz gives 0.8.
TEST_P (LfoSyncedRate, FollowsTheDivisionAt120Bpm)
{
    const auto c = GetParam();
    set ("lfoSync", 1.0f);
    set ("lfoDivision", (float) c.division);
    set ("lfoRate", 7.0f);   // no effect while synced

    render (4800);   // 0.1 s
    EXPECT_NEAR (phase(), std::fmod (c.hz * 0.1, 1.0), 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Lfo, LfoSyncedRate, ::testing::Values (SyncCase { 0, 0.5 }, SyncCase { 1, 1.0 }, SyncCase { 2, 2.0 },
                                                                 SyncCase { 3, 4.0 }, SyncCase { 4, 8.0 }));

// The phase carries across both renders: at 90 BPM a 1/4 cycle is 1.5 Hz, giving 0.15 after 0.1 s,
// and 3 Hz free adds 0.3 to reach 0.45. Division 0 at 60 BPM would give another result if the free
// rate followed them.
TEST_F (Lfo, SyncedRateFollowsTheTempoAndFreeRateIgnoresIt)
{
    set ("lfoSync", 1.0f);
    set ("lfoDivision", 2.0f);   // 1/4
    render (4800, 90.0);         // 1.5 Hz for 0.1 s
    EXPECT_NEAR (phase(), 0.15, 1e-9);

    set ("lfoSync", 0.0f);
    set ("lfoRate", 3.0f);
    set ("lfoDivision", 0.0f);
    render (4800, 60.0);         // + 3 Hz for 0.1 s, whatever the tempo and division
    EXPECT_NEAR (phase(), 0.45, 1e-9);
}

// Splitting a render must not change its result. After the same 300-sample start, one processor
// renders 333 + 333 samples and the other 666 at once. The values and the final phase are compared
// exactly, with no tolerance, at a deliberately uneven 13.7 Hz.
TEST_F (Lfo, TwoBlocksOfNEqualOneBlockOf2N)
{
    PreparedProcessor other { 48000.0, 512 };

    for (auto* processor : { &rig.processor, &other.processor })
    {
        setPlain (*processor, "lfoShape", 1.0f);
        setPlain (*processor, "lfoRate", 13.7f);
    }

    render (300);   // start both from a phase that is not 0
    Access::renderLfo (other.processor, 300, clockAt (120.0));

    auto firstHalf = render (333);
    const auto secondHalf = render (333);
    firstHalf.insert (firstHalf.end(), secondHalf.begin(), secondHalf.end());

    Access::renderLfo (other.processor, 666, clockAt (120.0));
    EXPECT_EQ (firstHalf, Access::lfoBuffer (other.processor));
    EXPECT_EQ (phase(), Access::lfoPhase (other.processor));
}

// Each non-finite phase must behave like phase 0. The saw starts at -1, and its last of 480
// samples lies 479/48000 of a cycle in, at -1 + 958/48000 ≈ -0.98004. The phase ends at 480/48000
// = 0.01.
TEST_F (Lfo, APhaseThatIsNoLongerFiniteRestartsAtZero)
{
    set ("lfoShape", 2.0f);      // saw: -1 at phase 0
    set ("lfoRate", 1.0f);       // 1/48000 of a cycle per sample

    for (const auto broken : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (broken);
        Access::setLfoPhase (rig.processor, broken);
        const auto values = render (480);

        EXPECT_FLOAT_EQ (values.front(), -1.0f);
        EXPECT_NEAR (values.back(), -1.0f + 2.0f * 479.0f / 48000.0f, 1e-6f);
        EXPECT_NEAR (phase(), 0.01, 1e-12);
    }
}

// The phase is first moved off zero, so that a phase left untouched can be told apart from one
// reset by the empty block. The final render asks for 700 samples, more than the 512 that the rig
// was prepared for.
TEST_F (Lfo, ZeroSampleBlockLeavesAnEmptyBufferAndThePhase)
{
    set ("lfoRate", 5.0f);
    render (100);
    const auto before = phase();
    ASSERT_GT (before, 0.0);

    EXPECT_TRUE (render (0).empty());
    EXPECT_EQ (phase(), before);

    EXPECT_EQ (render (700).size(), 700u) << "a longer block than announced grows the buffer";
}

// A new prepareToPlay with 256 samples must both zero the phase and resize the LFO buffer to the
// new block size.
TEST_F (Lfo, PrepareToPlayRestartsThePhaseAndSizesTheBuffer)
{
    set ("lfoRate", 5.0f);
    render (100);
    rig.processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (phase(), 0.0);
    EXPECT_EQ (Access::lfoBuffer (rig.processor).size(), 256u);
}

// Both rigs play the same square LFO and the same note, and only rig routes LFO slot 2 at amount
// 1. The ratio of the two peak magnitudes therefore isolates the LFO's effect. At 20 Hz a half
// cycle is 48000 / 40 = 1200 samples, longer than the 512-sample block.
TEST_F (Lfo, ProcessBlockFeedsTheBlockToTheVoices)
{
    // A square LFO starts at +1; aimed at Output with amount 1 it lifts every voice by 18 dB.
    PreparedProcessor plain { 48000.0, 512 };

    for (auto* processor : { &rig.processor, &plain.processor })
    {
        setPlain (*processor, "lfoShape", 3.0f);
        setPlain (*processor, "lfoRate", 20.0f);   // the first 1200 samples at +1
    }

    set ("lfoDestination2", 12.0f);
    set ("lfoAmount2", 1.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    rig.process (512, midi);
    plain.process (512, midi);

    const auto lifted = rig.buffer.getMagnitude (0, 0, 512);
    // The plain rig must produce sound, otherwise the ratio below would divide by zero.
    ASSERT_GT (plain.buffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_NEAR (lifted / plain.buffer.getMagnitude (0, 0, 512), juce::Decibels::decibelsToGain (18.0f), 1e-3f);
}
