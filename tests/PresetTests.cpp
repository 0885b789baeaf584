/*
 * Tests the factory presets and patch randomisation on the processor. Helpers take a snapshot of
 * every ranged parameter's plain value by ID. They also move the parameters outside the sound set
 * off their defaults, so that any stray write shows up. A third helper checks the sound parameters
 * against an expected row within a relative tolerance. The preset tests cover each row, index
 * clamping, host notification order and snapping of direct writes. The randomise tests feed
 * drawRandomSound a scripted generator that returns chosen values and logs the kind of each draw,
 * then check the draw count, order, ownership and ranges.
 */
#include "TestSupport.h"

#include "Presets.h"

#include <map>
#include <set>
#include <vector>

namespace
{
using Access = QuorvaleAudioProcessorTestAccess;

// Only RangedAudioParameters are captured, keyed by paramID, so comparing two snapshots shows
// whether any such parameter changed between them.
std::map<juce::String, float> allValues (QuorvaleAudioProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = plainValue (processor, ranged->paramID);

    return values;
}

bool isSoundParameter (const juce::String& id)
{
    // Matching is an exact, case-sensitive comparison of a juce::String against each C string in
    // soundParameterIds.
    return std::any_of (soundParameterIds.begin(), soundParameterIds.end(), [&] (const char* soundId) { return id == soundId; });
}

/** Moves every parameter that presets and randomise must leave alone away from its default. */
void moveTheOtherParameters (QuorvaleAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! isSoundParameter (ranged->paramID))
                ranged->setValueNotifyingHost (ranged->getDefaultValue() > 0.5f ? 0.2f : 0.8f);
}

void expectSound (QuorvaleAudioProcessor& processor, const SoundValues& expected)
{
    for (size_t i = 0; i < soundParameterIds.size(); ++i)
        EXPECT_NEAR (plainValue (processor, soundParameterIds[i]), expected[i], 1.0e-5f * std::max (1.0f, std::abs (expected[i])))
            << soundParameterIds[i];
}

/** Records what the host would hear about parameter writes. */
struct HostListener : public juce::AudioProcessorListener
{
    // Indices are kept in call order so a test can compare the exact sequence of notifications.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override   { changed.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override        {}
    // Begin and end both add to one counter, so any gesture at all makes it nonzero.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override     { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override       { ++gestures; }

    std::vector<int> changed;
    int gestures = 0;
};

//==============================================================================
TEST (Presets, RowZeroIsTheDefaults)
{
    QuorvaleAudioProcessor processor;
    // A fresh instance must already hold row zero, which means that row is the parameter defaults.
    expectSound (processor, factoryPresets[0].values());
}

TEST (Presets, EachRowReadsBackAndLeavesEverythingElseAlone)
{
    for (int index = 0; index < (int) factoryPresets.size(); ++index)
    {
        SCOPED_TRACE ("preset " + std::to_string (index));
        QuorvaleAudioProcessor processor;
        // The other parameters are moved first because a preset that reset them to their defaults
        // would go unnoticed if they still sat there.
        moveTheOtherParameters (processor);
        const auto before = allValues (processor);

        processor.applyFactoryPreset (index);

        expectSound (processor, factoryPresets[(size_t) index].values());

        for (const auto& [id, value] : allValues (processor))
        {
            if (! isSoundParameter (id))
            {
                // Exact equality is used, since a preset must not touch these values at all.
                EXPECT_EQ (value, before.at (id)) << id;
            }
        }
    }
}

TEST (Presets, GlassPlanetReadsAsWritten)
{
    QuorvaleAudioProcessor processor;
    processor.applyFactoryPreset (2);

    EXPECT_EQ (plainValue (processor, "waveform"), 2.0f);
    EXPECT_EQ (plainValue (processor, "waveform2"), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "filterEnv"), -0.28f);
    EXPECT_FLOAT_EQ (plainValue (processor, "depth"), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "detune"), 12.0f);
}

TEST (Presets, IndicesOutsideTheTableAreClamped)
{
    // Every negative index, down to INT_MIN, must give row 0, and every index from 4 up to INT_MAX
    // must give row 3.
    const std::vector<std::pair<int, int>> cases { { -1, 0 }, { std::numeric_limits<int>::min(), 0 },
                                                   { 4, 3 }, { 7, 3 }, { std::numeric_limits<int>::max(), 3 } };

    for (const auto& [index, row] : cases)
    {
        SCOPED_TRACE ("index " + std::to_string (index));
        QuorvaleAudioProcessor processor;
        processor.applyFactoryPreset (row == 0 ? 3 : 0);    // start away from the expected row

        processor.applyFactoryPreset (index);

        expectSound (processor, factoryPresets[(size_t) row].values());
    }
}

TEST (Presets, InitOrbitOnANewInstanceChangesNothing)
{
    QuorvaleAudioProcessor processor;
    const auto before = allValues (processor);

    processor.applyFactoryPreset (0);

    // This holds only if row zero matches the defaults and nothing outside the sound set is
    // written.
    EXPECT_EQ (allValues (processor), before);
}

TEST (Presets, WritesTellTheHostInListOrderWithoutGestures)
{
    QuorvaleAudioProcessor processor;
    HostListener listener;
    processor.addListener (&listener);

    processor.applyFactoryPreset (3);
    processor.removeListener (&listener);

    std::vector<int> expected;
    const auto& parameters = processor.getParameters();

    // The expected list follows soundParameterIds order, mapping each ID to its parameter index.
    // Every sound parameter must therefore notify the host once, even when row 3 leaves a value
    // unchanged.
    for (const auto* id : soundParameterIds)
        for (auto* parameter : parameters)
            if (static_cast<juce::RangedAudioParameter*> (parameter)->paramID == id)
                expected.push_back (parameter->getParameterIndex());

    EXPECT_EQ (listener.changed, expected);
    // Preset writes must reach the host without any begin or end gesture.
    EXPECT_EQ (listener.gestures, 0);
}

TEST (Presets, SetParameterValueSnapsAndIgnoresUnknownIds)
{
    struct Case { const char* id; float written; float expected; };
    // Written values are snapped to the parameter's step and clamped to its range. For example,
    // cutoff 4000.4 rounds to 4000, 50000 clamps to 20000, drive 7.34 becomes 7.3, gain -40 clamps
    // to -36, and waveform 1.6 rounds to 2.
    const Case cases[] {
        { "cutoff",     4000.4f,  4000.0f },
        { "cutoff",     50000.0f, 20000.0f },
        { "drive",      7.34f,    7.3f },
        { "gain",       -40.0f,   -36.0f },
        { "waveform",   1.6f,     2.0f },
        { "arpOctaves", 2.4f,     2.0f },
        { "seqStep16",  11.0f,    11.0f },
    };

    for (const auto& c : cases)
    {
        QuorvaleAudioProcessor processor;
        Access::setParameterValue (processor, c.id, c.written);
        EXPECT_NEAR (plainValue (processor, c.id), c.expected, 1.0e-4f) << c.id << " written as " << c.written;
    }

    QuorvaleAudioProcessor processor;
    const auto before = allValues (processor);
    // IDs are matched exactly, so both an unknown ID and a wrongly cased one leave every value as
    // it was.
    Access::setParameterValue (processor, "notAParameter", 1.0f);
    Access::setParameterValue (processor, "Cutoff", 100.0f);
    EXPECT_EQ (allValues (processor), before);
}

//==============================================================================
/** Hands out chosen draws and records the order in which they are asked for. */
struct ScriptedGenerator
{
    ScriptedGenerator (std::function<float (int)> floats, std::function<int (int)> ints)
        : floatDraw (std::move (floats)), intDraw (std::move (ints)) {}

    std::function<float (int drawNumber)> floatDraw;
    std::function<int (int drawNumber)> intDraw;
    std::vector<char> calls;

    int nextInt (int maxValue)
    {
        // Every integer draw the randomiser makes must use a maximum of 3.
        EXPECT_EQ (maxValue, 3);
        calls.push_back ('i');
        // The size is read after the push, so draw numbers start at 1 and run across int and float
        // draws alike.
        return intDraw ((int) calls.size());
    }

    float nextFloat()
    {
        calls.push_back ('f');
        return floatDraw ((int) calls.size());
    }
};

TEST (Randomise, TakesNineteenDrawsTwoWaveformsFirst)
{
    ScriptedGenerator generator { [] (int) { return 0.5f; }, [] (int) { return 1; } };
    drawRandomSound (generator);

    // Two integer draws, one per waveform, must come first, followed by 17 float draws, for 19 in
    // all.
    EXPECT_EQ (std::string (generator.calls.begin(), generator.calls.end()), "ii" + std::string (17, 'f'));
}

TEST (Randomise, AllDrawsAtZeroGiveTheBottomOfEveryRange)
{
    ScriptedGenerator generator { [] (int) { return 0.0f; }, [] (int) { return 0; } };
    const auto sound = drawRandomSound (generator);

    // These are the bottoms of the ranges, in soundParameterIds order; with every draw at zero, no
    // offset is added to any of them.
    const SoundValues expected { 0, 0, 0, -12, 0, 0.005f, 0.05f, 0.18f, 0.08f, 180, 0.12f, -0.45f, 0, 0.35f, 0.2f, 0.04f, -14 };

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (sound[i], expected[i]) << soundParameterIds[i];
}

TEST (Randomise, EachDrawFeedsItsOwnParameter)
{
    // Draw number (from 1) -> the parameter it decides; noise and attack take two each.
    const std::vector<const char*> owner { "waveform", "waveform2", "oscMix", "detune", "noise", "noise",
                                           "attack", "attack", "decay", "sustain", "release", "cutoff",
                                           "resonance", "filterEnv", "drive", "spread", "depth", "motion", "gain" };

    ScriptedGenerator base { [] (int) { return 0.5f; }, [] (int) { return 1; } };
    const auto baseSound = drawRandomSound (base);

    for (int draw = 1; draw <= (int) owner.size(); ++draw)
    {
        // The chosen draw alone returns 0.25 or 2 instead of 0.5 or 1, so any parameter it feeds
        // must move away from the base sound.
        ScriptedGenerator changed { [draw] (int n) { return n == draw ? 0.25f : 0.5f; },
                                    [draw] (int n) { return n == draw ? 2 : 1; } };
        const auto sound = drawRandomSound (changed);

        for (size_t i = 0; i < sound.size(); ++i)
        {
            const auto isOwner = juce::String (soundParameterIds[i]) == owner[(size_t) draw - 1];
            // Exactly the owning parameter must differ. Noise and attack each own two draws, so
            // changing either of their draws must move only that parameter.
            EXPECT_EQ (! isExactly (sound[i], baseSound[i]), isOwner) << "draw " << draw << ", " << soundParameterIds[i];
        }
    }
}

TEST (Randomise, TwoCallsGiveDifferentSounds)
{
    QuorvaleAudioProcessor processor;
    processor.randomisePatch();
    const auto first = allValues (processor);
    processor.randomisePatch();

    // Two calls on one instance must not repeat the same sound.
    EXPECT_NE (allValues (processor), first);
}

TEST (Randomise, ValuesStayInTheirRangesAndOtherParametersKeepTheirs)
{
    struct Range { float low, high, step; };
    const std::map<juce::String, Range> ranges {
        { "waveform",  { 0, 2, 1 } },         { "waveform2", { 0, 2, 1 } },
        { "oscMix",    { 0, 1, 0.001f } },    { "detune",    { -12, 12, 0.01f } },
        { "noise",     { 0, 0.3f, 0.001f } }, { "attack",    { 0.005f, 1.805f, 0.001f } },
        { "decay",     { 0.05f, 1.85f, 0.001f } }, { "sustain", { 0.18f, 0.92f, 0.001f } },
        { "release",   { 0.08f, 3.88f, 0.001f } }, { "cutoff", { 180, 16200, 1 } },
        { "resonance", { 0.12f, 0.84f, 0.001f } }, { "filterEnv", { -0.45f, 0.9f, 0.001f } },
        { "drive",     { 0, 16, 0.1f } },     { "spread",    { 0.35f, 1, 0.001f } },
        { "depth",     { 0.2f, 1, 0.001f } }, { "motion",    { 0.04f, 0.96f, 0.001f } },
        { "gain",      { -14, -7, 0.1f } },
    };

    QuorvaleAudioProcessor processor;
    moveTheOtherParameters (processor);
    const auto before = allValues (processor);

    // Many rounds are run so that draws near both ends of each range are likely to be exercised.
    for (int round = 0; round < 200; ++round)
    {
        processor.randomisePatch();

        for (const auto& [id, value] : allValues (processor))
        {
            if (! isSoundParameter (id))
            {
                // The parameters outside the sound set must keep the off-default values set above
                // across every randomise call.
                ASSERT_EQ (value, before.at (id)) << id;
                continue;
            }

            const auto& range = ranges.at (id);
            // A slack of 1e-4 absorbs float error at the range ends, such as the 0.005 floor of
            // attack.
            ASSERT_GE (value, range.low - 1.0e-4f) << id;
            ASSERT_LE (value, range.high + 1.0e-4f) << id;

            // Dividing by the step must give a near-whole number; for example, drive 7.3 over 0.1
            // gives 73, and the check allows an error of up to 0.01.
            const auto steps = value / range.step;
            ASSERT_NEAR (steps, std::round (steps), 1.0e-2f) << id << " is off its step: " << value;
        }
    }
}
} // namespace
