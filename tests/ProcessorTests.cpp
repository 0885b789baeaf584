/*
 * Checks the instrument's processor the way a host drives it, using GoogleTest with the JUCE
 * plug-in classes. The parameter tests first compare the processor's parameter list, in order,
 * against the table built by expectedParameters. They then push normalised, not-a-number and
 * infinite values through every parameter, and compare each range with a plain JUCE parameter made
 * from the same settings. The clock tests script a play head on PreparedProcessor and read back
 * getTransportState: host tempos are clamped, and the processor falls back to an internal 120 BPM
 * clock when no usable position arrives. Small rigs render successive 512-sample blocks at 48 kHz
 * and collect the output, so tests can assert loudness, finiteness, exact repeatability after
 * reset and silence after bypass; every test builds its own processor.
 */
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace
{
// How a row's parameter is expected to be built: each kind maps to one JUCE parameter class,
// checked by the switch in the first test.
enum class Kind { floating, choice, toggle, integer };

// One expected parameter, compared field by field against the processor's parameter at the same
// index.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    // The NormalisableRange values, plus the default in plain units: a choice index for choices, 0
    // or 1 for toggles.
    float start, end, interval, skew, defaultValue;
    const char* label;
    // Filled only by choiceRow; the other builders leave it empty and it is compared only for
    // choice rows.
    juce::StringArray choices;
};

// The order of each list sets the choice indices, so in the destinations list index 4 is Noise, 5
// is Cutoff and 9 is Spread, as later tests use them.
const juce::StringArray waveforms { "Saw", "Square", "Sine" };
const juce::StringArray noteRates { "1/8", "1/16", "1/32" };
const juce::StringArray destinations { "None", "Pitch", "Osc Mix", "Detune", "Noise", "Cutoff", "Resonance",
                                       "Filter Env", "Drive", "Spread", "Depth", "Motion", "Output" };

// The label defaults to empty for parameters shown without a unit.
ParameterRow floatRow (const char* id, const char* name, float start, float end, float interval, float skew,
                       float defaultValue, const char* label = "")
{
    return { id, name, Kind::floating, start, end, interval, skew, defaultValue, label, {} };
}

ParameterRow choiceRow (const char* id, const char* name, juce::StringArray choices, int defaultIndex)
{
    // A choice spans indices 0 to count minus 1 in steps of one with no skew; for the three
    // waveforms that is 0..2, and defaultIndex 2 gives a default of 2.0.
    return { id, name, Kind::choice, 0.0f, (float) choices.size() - 1.0f, 1.0f, 1.0f, (float) defaultIndex, "", choices };
}

ParameterRow switchRow (const char* id, const char* name, bool defaultValue)
{
    // A toggle is a 0..1 range stepped by 1, with default 1.0 for true and 0.0 for false.
    return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f, "", {} };
}

ParameterRow intRow (const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    // Integer bounds become float range ends with step 1; for example, arpOctaves gives 1.0..3.0
    // with default 1.0.
    return { id, name, Kind::integer, (float) minimum, (float) maximum, 1.0f, 1.0f, (float) defaultValue, "", {} };
}

std::vector<ParameterRow> expectedParameters()
{
    // Order matters: the first test pairs rows with the processor's parameters by position, so a
    // row moved here without the matching move in the processor fails every later index.
    std::vector<ParameterRow> rows {
        choiceRow ("waveform", "Waveform", waveforms, 0),
        choiceRow ("waveform2", "Oscillator 2 Waveform", waveforms, 2),
        floatRow ("oscMix", "Oscillator Mix", 0, 1, 0.001f, 1, 0.25f),
        floatRow ("detune", "Oscillator 2 Detune", -24, 24, 0.01f, 1, 7, "st"),
        floatRow ("noise", "Noise Level", 0, 1, 0.001f, 1, 0),
        floatRow ("attack", "Attack", 0.005f, 5, 0.001f, 0.35f, 0.02f, "s"),
        floatRow ("decay", "Decay", 0.005f, 5, 0.001f, 0.35f, 0.25f, "s"),
        floatRow ("sustain", "Sustain", 0, 1, 0.001f, 1, 0.7f),
        floatRow ("release", "Release", 0.01f, 8, 0.001f, 0.35f, 0.4f, "s"),
        floatRow ("cutoff", "Cutoff", 40, 20000, 1, 0.25f, 4000, "Hz"),
        floatRow ("resonance", "Resonance", 0.1f, 1, 0.001f, 1, 0.2f),
        floatRow ("filterEnv", "Filter Envelope", -1, 1, 0.001f, 1, 0.35f),
        floatRow ("drive", "Drive", 0, 24, 0.1f, 1, 2, "dB"),
        floatRow ("spread", "Orbit Spread", 0, 1, 0.001f, 1, 0.75f),
        floatRow ("depth", "Orbit Depth", 0, 1, 0.001f, 1, 0.7f),
        floatRow ("motion", "Orbit Motion", 0, 1, 0.001f, 1, 0.25f),
        floatRow ("gain", "Output", -36, 0, 0.1f, 1, -8, "dB"),
        choiceRow ("filterType", "Filter Type", { "Low-pass", "Band-pass", "High-pass" }, 0),
        floatRow ("filterKeyTrack", "Filter Key Tracking", 0, 1, 0.001f, 1, 0),
        floatRow ("chorusMix", "Chorus Mix", 0, 1, 0.001f, 1, 0),
        floatRow ("chorusRate", "Chorus Rate", 0.05f, 5, 0.01f, 0.4f, 0.8f, "Hz"),
        floatRow ("chorusDepth", "Chorus Depth", 0, 1, 0.001f, 1, 0.35f),
        floatRow ("delayMix", "Delay Mix", 0, 1, 0.001f, 1, 0),
        floatRow ("delayTime", "Delay Time", 20, 1500, 1, 0.35f, 375, "ms"),
        floatRow ("delayFeedback", "Delay Feedback", 0, 0.92f, 0.001f, 1, 0.35f),
        switchRow ("delaySync", "Delay Sync", true),
        choiceRow ("delayDivision", "Delay Division", { "1/4", "1/8 dotted", "1/8", "1/16 dotted", "1/16" }, 2),
        floatRow ("reverbMix", "Reverb Mix", 0, 1, 0.001f, 1, 0),
        floatRow ("reverbSize", "Reverb Size", 0, 1, 0.001f, 1, 0.55f),
        floatRow ("reverbDamping", "Reverb Damping", 0, 1, 0.001f, 1, 0.45f),
        choiceRow ("lfoShape", "LFO Shape", { "Sine", "Triangle", "Saw", "Square" }, 0),
        floatRow ("lfoRate", "LFO Rate", 0.05f, 20, 0.01f, 0.35f, 1, "Hz"),
        switchRow ("lfoSync", "LFO Sync", false),
        choiceRow ("lfoDivision", "LFO Division", { "1/1", "1/2", "1/4", "1/8", "1/16" }, 2),
        choiceRow ("lfoDestination1", "LFO Destination 1", destinations, 0),
        floatRow ("lfoAmount1", "LFO Amount 1", -1, 1, 0.001f, 1, 0),
        choiceRow ("lfoDestination2", "LFO Destination 2", destinations, 0),
        floatRow ("lfoAmount2", "LFO Amount 2", -1, 1, 0.001f, 1, 0),
        choiceRow ("lfoDestination3", "LFO Destination 3", destinations, 0),
        floatRow ("lfoAmount3", "LFO Amount 3", -1, 1, 0.001f, 1, 0),
        switchRow ("arpEnabled", "Arpeggiator", false),
        switchRow ("holdEnabled", "Hold", false),
        choiceRow ("arpPattern", "Arpeggiator Pattern", { "Up", "Down", "Up / Down", "Random" }, 0),
        choiceRow ("arpRate", "Arpeggiator Rate", noteRates, 1),
        intRow ("arpOctaves", "Arpeggiator Octaves", 1, 3, 1),
        floatRow ("arpGate", "Arpeggiator Gate", 15, 95, 1, 1, 70, "%"),
        switchRow ("seqEnabled", "Sequencer", false),
        intRow ("seqRoot", "Sequencer Root", 48, 59, 48),
        choiceRow ("seqScale", "Sequencer Scale", { "Minor", "Major", "Pentatonic", "Chromatic" }, 0),
        choiceRow ("seqRate", "Sequencer Rate", noteRates, 1),
    };

    // Sixteen sequencer steps, written out in full, so index i pairs seqStep(i+1) with its display
    // name and with stepDefaults[i].
    static const char* stepIds[] = { "seqStep1", "seqStep2", "seqStep3", "seqStep4", "seqStep5", "seqStep6",
                                     "seqStep7", "seqStep8", "seqStep9", "seqStep10", "seqStep11", "seqStep12",
                                     "seqStep13", "seqStep14", "seqStep15", "seqStep16" };
    static const char* stepNames[] = { "Sequencer Step 1", "Sequencer Step 2", "Sequencer Step 3", "Sequencer Step 4",
                                       "Sequencer Step 5", "Sequencer Step 6", "Sequencer Step 7", "Sequencer Step 8",
                                       "Sequencer Step 9", "Sequencer Step 10", "Sequencer Step 11", "Sequencer Step 12",
                                       "Sequencer Step 13", "Sequencer Step 14", "Sequencer Step 15", "Sequencer Step 16" };
    // Each default lies inside the steps' 0..12 range.
    const int stepDefaults[] = { 1, 0, 3, 0, 5, 0, 7, 8, 1, 0, 5, 0, 6, 0, 4, 2 };

    // Appended after the 50 fixed rows, so the steps are the last 16 of 66 parameters.
    for (int i = 0; i < 16; ++i)
        rows.push_back (intRow (stepIds[i], stepNames[i], 0, 12, stepDefaults[i]));

    return rows;
}
} // namespace

// Walks the processor's parameter list and the expected table together. For each parameter it
// checks the id, name, version hint, label, flags, range, default and concrete class.
TEST (Parameters, TableMatchesEveryAttributeInHostOrder)
{
    QuorvaleAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto expected = expectedParameters();

    // The framework appends its own bypass and controller parameters only inside the VST3 wrapper.
    ASSERT_EQ (parameters.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        // Tags every failure in this iteration with the parameter id, so a mismatch names the
        // parameter instead of only the loop position.
        SCOPED_TRACE (row.id);
        // ASSERT stops the test at the first parameter that is not ranged, because every later
        // call needs the pointer.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id);
        // 100 is the longest name asked for; every expected name is shorter, so truncation plays
        // no part.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // getDefaultValue is normalised, so it is converted back to plain units before comparing;
        // cutoff's 4000 Hz default must survive the skewed round trip within float tolerance.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        // The atomic the engine reads must already hold the plain default before any write has
        // happened.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);

        switch (row.kind)
        {
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case Kind::toggle:   EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case Kind::integer:  EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr); break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                // Choice lists are compared as whole arrays, so the spelling and order of every
                // option count.
                EXPECT_EQ (choice->choices, row.choices);
                break;
            }
        }
    }
}

// A host writes normalised values; the plain value read back must follow the range's skew and then
// snap to its interval.
TEST (Parameters, HostNormalisedValuesFollowSkewAndStep)
{
    struct Case { const char* id; float normalised; float plain; };
    // Worked values: cutoff at 0.75 with skew 0.25 maps to 40 + 19960 × 0.75^4 ≈ 6355.47, which
    // snaps to 6355. delayTime at 0.5 with skew 0.35 gives 20 + 1480 × 0.5^(1/0.35) ≈ 224.28,
    // which snaps to 224. The integer ranges put 0.5 at their midpoints, 6 and 2, and 1.0 reaches
    // each range's end exactly.
    const Case cases[] = {
        { "cutoff",     0.75f, 6355.0f },
        { "delayTime",  0.5f,  224.0f },
        { "seqStep1",   0.5f,  6.0f },
        { "arpOctaves", 0.5f,  2.0f },
        { "cutoff",     1.0f,  20000.0f },
        { "delayFeedback", 1.0f, 0.92f },
    };

    QuorvaleAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        processor.apvts.getParameter (c.id)->setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.plain);
    }
}

// Writes in plain units through the helper: out-of-range values clamp, in-range values snap to the
// interval, and an unknown id is not an error.
TEST (Parameters, OwnWritesSnapToTheRangeAndIgnoreUnknownIds)
{
    QuorvaleAudioProcessor processor;
    writeParameterPlainValue (processor.apvts, "cutoff", 50000.0f);
    // Drive steps by 0.1 from 0, so 3.04 snaps to 3.0; EXPECT_NEAR allows for 0.1 having no exact
    // float form.
    writeParameterPlainValue (processor.apvts, "drive", 3.04f);
    // Passes as long as the call returns normally; nothing is read back for this id.
    writeParameterPlainValue (processor.apvts, "noSuchParameter", 1.0f);

    // 50000 Hz is above the range's 20000 end and is clamped to it.
    EXPECT_FLOAT_EQ (plainValue (processor, "cutoff"), 20000.0f);
    EXPECT_NEAR (plainValue (processor, "drive"), 3.0f, 1.0e-5f);
}

//==============================================================================
// Values a host sends that are not numbers, or infinite

namespace
{
/** Reads, in the middle of the framework's notification, what a host, the engine and the window's
    controls (which convert the notified value themselves) would read. */
class NotificationReader : public juce::AudioProcessorParameter::Listener
{
public:
    // Holds references only, so the parameter and the atomic must outlive the reader; the test
    // detaches it before either goes away.
    NotificationReader (const juce::RangedAudioParameter& p, const std::atomic<float>& raw)
        : parameter (p), engineValue (raw) {}

    void parameterValueChanged (int, float notified) override
    {
        // Checks three views during the notification: the parameter's stored normalised value, the
        // engine's plain atomic, and the plain value a control would compute from the notified
        // argument. The flag latches once set.
        sawNonFinite = sawNonFinite || ! std::isfinite (parameter.getValue()) || ! std::isfinite (engineValue.load())
                                    || ! std::isfinite (parameter.convertFrom0to1 (notified));
    }

    // Gestures play no part here; the empty body only satisfies the listener interface.
    void parameterGestureChanged (int, bool) override {}

    bool sawNonFinite = false;

private:
    const juce::RangedAudioParameter& parameter;
    const std::atomic<float>& engineValue;
};

/** A plain framework parameter of the same kind as one of the instrument's, made from the same
    settings: the reference whose range the instrument's must convert exactly as. */
std::unique_ptr<juce::RangedAudioParameter> frameworkTwinOf (juce::RangedAudioParameter& p)
{
    // Version hint 1 matches what the first test expects of every parameter.
    const juce::ParameterID id { p.getParameterID(), 1 };
    const auto name = p.getName (100);

    // For choices, integers and toggles the framework derives the range from the list or bounds
    // alone; the default passed does not matter because only ranges are compared.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        return std::make_unique<juce::AudioParameterChoice> (id, name, choice->choices, 0);

    if (auto* integer = dynamic_cast<juce::AudioParameterInt*> (&p))
        return std::make_unique<juce::AudioParameterInt> (id, name, integer->getRange().getStart(), integer->getRange().getEnd(),
                                                          integer->getRange().getStart());

    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        return std::make_unique<juce::AudioParameterBool> (id, name, false);

    // Copies every range field, symmetricSkew included, into a fresh NormalisableRange built from
    // those five values, so the twin converts with the framework's own formulas and no custom
    // functions.
    const auto& range = p.getNormalisableRange();
    return std::make_unique<juce::AudioParameterFloat> (id, name, juce::NormalisableRange<float> (range.start, range.end, range.interval,
                                                                                                   range.skew, range.symmetricSkew),
                                                        range.start);
}
} // namespace

// A not-a-number write must be dropped: no listener may see a non-finite value during the
// notification, the normalised and plain values must stay bit for bit, and the saved state must
// hold only finite numbers.
TEST (Parameters, AValueThatIsNoNumberLeavesEveryParameterAsItWas)
{
    QuorvaleAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        SCOPED_TRACE (ranged.getParameterID());
        // The engine's atomic, read both before and after the NaN write.
        const auto& engineValue = *processor.apvts.getRawParameterValue (ranged.getParameterID());

        // Away from the default, so that keeping the value and falling back to the default differ.
        parameter->setValueNotifyingHost (0.3f);
        // Read back instead of assumed to be 0.3, because stepped parameters store the snapped
        // value; a 0..2 choice, for instance, holds 0.5.
        const auto normalised = parameter->getValue();
        const auto plain = engineValue.load();

        // Attached only around the NaN write, so the 0.3 write above cannot set the flag.
        NotificationReader reader (ranged, engineValue);
        parameter->addListener (&reader);
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        parameter->removeListener (&reader);

        EXPECT_FALSE (reader.sawNonFinite);
        EXPECT_TRUE (isExactly (parameter->getValue(), normalised)) << parameter->getValue() << " instead of " << normalised;
        EXPECT_TRUE (isExactly (engineValue.load(), plain)) << engineValue.load() << " instead of " << plain;
    }

    // The state is parsed back as XML, and every PARAM element's value attribute must parse to a
    // finite number.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    for (auto* saved : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (std::isfinite (std::stod (saved->getStringAttribute ("value").toStdString())))
            << saved->getStringAttribute ("id") << " saved as " << saved->getStringAttribute ("value");
}

// Plus infinity must land exactly where a write of 1.0 lands, and minus infinity where 0.0 lands,
// for every parameter.
TEST (Parameters, AnInfiniteValueActsAsTheEndOfTheRange)
{
    QuorvaleAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        SCOPED_TRACE (ranged.getParameterID());

        // Each pair holds the infinite value and the normalised end it must behave as.
        for (const auto& [value, end] : { std::pair (std::numeric_limits<float>::infinity(), 1.0f),
                                          std::pair (-std::numeric_limits<float>::infinity(), 0.0f) })
        {
            // The reference comes from writing the end itself, so whatever snapping and skew do at
            // the ends is what infinity must reproduce.
            parameter->setValueNotifyingHost (end);
            const auto normalised = parameter->getValue();
            const auto plain = plainValue (processor, ranged.getParameterID());
            // Moving away first means an ignored write would leave 0.5 behind and fail, instead of
            // passing on a leftover end value.
            parameter->setValueNotifyingHost (0.5f);

            parameter->setValueNotifyingHost (value);
            EXPECT_TRUE (isExactly (parameter->getValue(), normalised)) << value << " gave " << parameter->getValue();
            EXPECT_TRUE (isExactly (plainValue (processor, ranged.getParameterID()), plain)) << value;
        }
    }
}

// For every parameter, the instrument's range must give the same results as its framework twin
// when converting in both directions and when snapping.
TEST (Parameters, EveryRangeConvertsExactlyAsTheFrameworksOwn)
{
    QuorvaleAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        SCOPED_TRACE (ranged.getParameterID());
        const auto& range = ranged.getNormalisableRange();
        // The twin is rebuilt from the parameter's own settings, so only the conversion code can
        // differ.
        const auto twin = frameworkTwinOf (ranged);
        const auto& framework = twin->getNormalisableRange();

        // 2001 evenly spaced proportions from 0 to 1 inclusive.
        for (int step = 0; step <= 2000; ++step)
        {
            const auto proportion = (float) step / 2000.0f;
            // Plain points are spread linearly over the twin's range whatever its skew; for
            // cutoff, step 1000 tests 10020 Hz.
            const auto plain = framework.start + (framework.end - framework.start) * proportion;

            // ASSERT ends the whole test at the first mismatch and reports the proportion or plain
            // value that differed.
            ASSERT_TRUE (isExactly (range.convertFrom0to1 (proportion), framework.convertFrom0to1 (proportion))) << proportion;
            ASSERT_TRUE (isExactly (range.convertTo0to1 (plain), framework.convertTo0to1 (plain))) << plain;
            ASSERT_TRUE (isExactly (range.snapToLegalValue (plain), framework.snapToLegalValue (plain))) << plain;
        }
    }
}

//==============================================================================
TEST (Clock, WithoutPlayHeadTheInternalClockAdvancesAt120Bpm)
{
    // 480 samples at 48 kHz make blocks of 10 ms.
    PreparedProcessor p (48000.0, 480);
    // With no play head the processor runs its own clock; after two blocks it must report 120 BPM,
    // not host-driven, and playing.
    p.processor.setPlayHead (nullptr);

    p.process (480);
    p.process (480);
    EXPECT_DOUBLE_EQ (p.processor.getTransportState().bpm, 120.0);
    EXPECT_FALSE (p.processor.getTransportState().hostClock);
    EXPECT_TRUE (p.processor.getTransportState().playing);
}

// Each case scripts one play-head reading and checks which clock the first block uses and what it
// reports.
TEST (Clock, ReadsHostOrFallsBackToInternalClock)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        bool givesPosition;
        std::optional<double> bpm, ppq;
        bool playing;
        double expectedBpm;
        bool expectedHostClock, expectedPlaying;
    };

    // A host tempo is clamped to 1..999 BPM, and a non-finite one becomes 1. A position that is
    // missing, not finite or far out of range sends the processor to its internal clock, which
    // reports 120 BPM and playing whatever the host says. The host's playing flag counts only
    // while its clock is in use.
    const Case cases[] = {
        { "no position at all",        false, {},   {},  true,  120.0, false, true },
        { "time only",                 true,  {},   {},  false, 120.0, false, true },
        { "tempo without position",    true,  90.0, {},  true,  120.0, false, true },
        { "position without tempo",    true,  {},   8.0, true,  120.0, false, true },
        { "host playing",              true,  98.5, 4.0, true,  98.5,  true,  true },
        { "host stopped",              true,  98.5, 4.0, false, 98.5,  true,  false },
        { "tempo below one",           true,  0.5,  4.0, true,  1.0,   true,  true },
        { "tempo not a number",        true,  nan, 4.0, true, 1.0, true, true },
        { "tempo infinite",            true,  inf, 4.0, true, 1.0, true, true },
        { "tempo minus infinite",      true,  -inf, 4.0, true, 1.0, true, true },
        { "tempo far too fast",        true,  1.0e300, 4.0, true, 999.0, true, true },
        { "tempo just too fast",       true,  999.5, 4.0, false, 999.0, true, false },
        { "position not a number",     true,  98.5, nan, false, 120.0, false, true },
        { "position infinite",         true,  98.5, inf, false, 120.0, false, true },
        { "position far beyond",       true,  98.5, 1.0e300, false, 120.0, false, true },
        { "position far before zero",  true,  98.5, -1.0e18, false, 120.0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PreparedProcessor p;
        p.playHead.givesPosition = c.givesPosition;
        p.playHead.bpm = c.bpm;
        p.playHead.ppq = c.ppq;
        // Set in every case, so "time only" differs from "no position at all" only by whether a
        // position is given.
        p.playHead.timeInSeconds = 1.0;
        p.playHead.playing = c.playing;

        // One 256-sample block is enough for the transport state to reflect the reading.
        p.process (256);
        const auto transport = p.processor.getTransportState();
        EXPECT_DOUBLE_EQ (transport.bpm, c.expectedBpm);
        EXPECT_EQ (transport.hostClock, c.expectedHostClock);
        EXPECT_EQ (transport.playing, c.expectedPlaying);
    }
}

TEST (Clock, TransportStartsAt120StoppedBeforeTheFirstBlockAndSurvivesPrepare)
{
    PreparedProcessor p;
    auto transport = p.processor.getTransportState();
    EXPECT_DOUBLE_EQ (transport.bpm, 120.0);
    EXPECT_FALSE (transport.hostClock);
    EXPECT_FALSE (transport.playing);
    // -1 means no sequencer step has been reached yet.
    EXPECT_EQ (transport.currentSeqStep, -1);

    p.playHead.bpm = 90.0;
    p.playHead.ppq = 0.0;
    p.playHead.playing = false;
    p.process (64);
    // prepareToPlay after a block must leave the transport alone: the host's 90 BPM and stopped
    // state remain.
    p.processor.prepareToPlay (44100.0, 512);

    transport = p.processor.getTransportState();
    EXPECT_DOUBLE_EQ (transport.bpm, 90.0);
    EXPECT_TRUE (transport.hostClock);
    EXPECT_FALSE (transport.playing);
}

//==============================================================================
TEST (Processor, TailLengthFollowsReleaseDelayAndReverb)
{
    // The expected tail is the longest of the release time, 4 s once the delay mix is on, and 8 s
    // once the reverb mix is on. A delay mix of 0.001 still counts as off, while a reverb mix of
    // 0.002 counts as on.
    struct Case { float release, delayMix, reverbMix; double expected; };
    const Case cases[] = {
        { 0.4f, 0.0f,   0.0f,   0.4 },
        { 0.4f, 0.001f, 0.0f,   0.4 },
        { 0.4f, 0.5f,   0.0f,   4.0 },
        { 6.0f, 0.5f,   0.0f,   6.0 },
        { 0.4f, 0.0f,   0.002f, 8.0 },
        { 0.4f, 0.5f,   0.5f,   8.0 },
    };

    for (const auto& c : cases)
    {
        QuorvaleAudioProcessor processor;
        // A fresh processor per case, so no earlier mix setting carries over.
        setPlain (processor, "release", c.release);
        setPlain (processor, "delayMix", c.delayMix);
        setPlain (processor, "reverbMix", c.reverbMix);
        EXPECT_NEAR (processor.getTailLengthSeconds(), c.expected, 1.0e-6)
            << c.release << " " << c.delayMix << " " << c.reverbMix;
    }
}

TEST (Processor, AcceptsMonoAndStereoOutputOnly)
{
    QuorvaleAudioProcessor processor;

    // Builds one output bus and, unless the input is disabled, one input bus; a
    // default-constructed AudioChannelSet is disabled, so {} means no input.
    const auto layoutWith = [] (juce::AudioChannelSet output, juce::AudioChannelSet input)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        if (! input.isDisabled())
            layout.inputBuses.add (input);
        return layout;
    };

    // Mono and stereo outputs pass, a disabled or 5.1 output fails, and the last case shows that
    // an extra input bus does not make a supported output fail.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo(), {})));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono(), {})));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::disabled(), {})));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1(), {})));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo(),
                                                               juce::AudioChannelSet::create5point1())));

    // The processor has no input bus and a single output bus, stereo by default.
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, IdentityAndPrograms)
{
    QuorvaleAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "quorvale beta");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // A single unnamed program: an out-of-range index also returns an empty name, and selecting
    // another program changes neither the current index nor any parameter.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");

    const auto cutoffBefore = plainValue (processor, "cutoff");
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (plainValue (processor, "cutoff"), cutoffBefore);
}

TEST (Clock, InternalClockSteps)
{
    using Access = QuorvaleAudioProcessorTestAccess;
    // readPlayHead returns the position at the start of a block and then moves the internal clock
    // on by the given sample count.
    PreparedProcessor p (48000.0, 480);

    // Two beats per second: 480 samples at 48 kHz are 0.02 beats.
    EXPECT_DOUBLE_EQ (Access::readPlayHead (p.processor, 480).ppq, 0.0);
    EXPECT_DOUBLE_EQ (Access::readPlayHead (p.processor, 480).ppq, 0.02);
    // A zero-sample read returns the current position and moves nothing, so the next read sees
    // 0.04 again.
    EXPECT_DOUBLE_EQ (Access::readPlayHead (p.processor, 0).ppq, 0.04);
    EXPECT_DOUBLE_EQ (Access::readPlayHead (p.processor, 480).ppq, 0.04);

    // The host takes over: the internal clock stands still and resumes where it stood.
    p.playHead.bpm = 140.0;
    p.playHead.ppq = 77.0;
    // While the host gives both tempo and position they are reported as given, and the internal
    // clock does not move.
    const auto fromHost = Access::readPlayHead (p.processor, 480);
    EXPECT_TRUE (fromHost.hostClock);
    EXPECT_DOUBLE_EQ (fromHost.ppq, 77.0);
    EXPECT_DOUBLE_EQ (fromHost.bpm, 140.0);

    p.playHead.bpm.reset();
    // With the host's tempo gone, the internal clock continues from 0.06, where it stood before
    // the host read.
    EXPECT_DOUBLE_EQ (Access::readPlayHead (p.processor, 480).ppq, 0.06);

    // prepareToPlay rewinds the internal clock to beat 0.
    p.processor.prepareToPlay (48000.0, 480);
    EXPECT_DOUBLE_EQ (Access::internalPpq (p.processor), 0.0);
}

//==============================================================================
namespace
{
// Sums in double so long buffers keep their precision; an empty vector gives 0 instead of a
// division by zero.
float rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto sample : samples)
        sum += (double) sample * sample;
    return samples.empty() ? 0.0f : (float) std::sqrt (sum / (double) samples.size());
}

/** Renders blocks through a prepared processor, the host's transport moving on at 120 BPM, and
    keeps every output sample and the generated notes that reach the voices. */
struct SessionRig
{
    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;
    // 120 BPM is two beats per second, so 512 samples at 48 kHz are 512 × 2 / 48000 ≈ 0.0213
    // beats.
    static constexpr double beatsPerBlock = blockSize * 2.0 / sampleRate;

    // The host reports 120 BPM from beat 0 and is playing until a test changes it.
    SessionRig()
    {
        p.playHead.bpm = 120.0;
        p.playHead.ppq = 0.0;
        p.playHead.playing = true;
    }

    /** One block; the host reports `bpm` and `ppq` for it, then its transport moves on. */
    void block (double bpm, double ppq, juce::MidiBuffer midi = {})
    {
        p.playHead.bpm = bpm;
        p.playHead.ppq = ppq;
        p.process (blockSize, midi);
        // Advanced after processing, so hostPpq always holds the position the next normal block
        // should report.
        hostPpq += beatsPerBlock;

        // Only the latest block is kept, channel after channel; callers append it to their own
        // vectors.
        output.clear();

        for (int channel = 0; channel < p.buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                output.push_back (p.buffer.getSample (channel, i));

        // Counts note-ons on MIDI channels 15 and 16 in the buffer left after processing; the test
        // chord uses channel 1, so it never counts.
        for (const auto metadata : p.lastMidi)
        {
            const auto message = metadata.getMessage();
            if (message.isNoteOn() && message.getChannel() >= 15)
                ++generatedNoteOns;
        }
    }

    // A block as a working host would send it: 120 BPM at the running position.
    void normalBlock (juce::MidiBuffer midi = {})   { block (120.0, hostPpq, midi); }

    PreparedProcessor p { sampleRate, blockSize };
    // Where the host's transport stands; it starts at beat 0 and moves on one block per call to
    // block.
    double hostPpq = 0.0;
    std::vector<float> output;
    // A running total that tests reset before each phase they measure.
    int generatedNoteOns = 0;
};

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}
} // namespace

// Each case plays a chord through the arpeggiator, the sequencer and a synced LFO, sends 24 blocks
// of broken clock data, then 40 normal blocks. Every sample must stay finite, and the sound and
// patterns must carry on.
TEST (HostileClock, BrokenTempoOrPositionKeepsTheSoundFiniteAndThePatternsRunning)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // nullopt: the host reports what a sane host would at that moment.
    struct Case { const char* what; std::optional<double> bpm, ppq; };
    const Case cases[] = {
        { "tempo infinite",           inf,     {} },
        { "tempo minus infinite",     -inf,    {} },
        { "tempo not a number",       nan,     {} },
        { "tempo zero",               0.0,     {} },
        { "tempo negative",           -120.0,  {} },
        { "tempo far too fast",       1.0e300, {} },
        { "position not a number",    {},      nan },
        { "position infinite",        {},      inf },
        { "position far beyond",      {},      1.0e300 },
        { "position far before zero", {},      -1.0e18 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        auto& processor = rig.p.processor;

        // A synced LFO that drives the noise fully: a phase gone bad is heard at once.
        setPlain (processor, "lfoSync", 1.0f);
        setPlain (processor, "lfoDivision", 4.0f);
        setPlain (processor, "lfoDestination1", 4.0f);
        setPlain (processor, "lfoAmount1", 1.0f);
        // Both pattern sources run at once, so a broken clock would reach each of them.
        setPlain (processor, "arpEnabled", 1.0f);
        setPlain (processor, "seqEnabled", 1.0f);

        juce::MidiBuffer chord;
        for (const auto note : { 60, 64, 67 })
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        std::vector<float> before;
        // The chord goes only into the first block; the 40 blocks after it are what "before"
        // measures.
        rig.normalBlock (chord);

        for (int i = 0; i < 40; ++i)
        {
            rig.normalBlock();
            before.insert (before.end(), rig.output.begin(), rig.output.end());
        }

        ASSERT_TRUE (allFinite (before));
        // Guards the case itself: without sound before, the later level checks would prove
        // nothing.
        ASSERT_GT (rms (before), 0.001f);

        std::vector<float> during;
        rig.generatedNoteOns = 0;

        for (int i = 0; i < 24; ++i)
        {
            // A missing field is filled with what a working host would send: 120 BPM or the
            // running position.
            rig.block (c.bpm.value_or (120.0), c.ppq.value_or (rig.hostPpq));
            during.insert (during.end(), rig.output.begin(), rig.output.end());
        }

        EXPECT_TRUE (allFinite (during));
        EXPECT_GT (rms (during), 0.001f) << "the notes fell silent";

        // A position the grid cannot use leaves the patterns on the internal clock, still playing.
        if (c.ppq.has_value())
        {
            EXPECT_GT (rig.generatedNoteOns, 0);
        }

        std::vector<float> after;
        rig.generatedNoteOns = 0;

        for (int i = 0; i < 40; ++i)
        {
            rig.normalBlock();
            after.insert (after.end(), rig.output.begin(), rig.output.end());
        }

        EXPECT_TRUE (allFinite (after));
        EXPECT_GT (rig.generatedNoteOns, 0) << "the patterns did not resume";
        // The level afterwards must be within a factor of two of the level before, so the broken
        // blocks neither muted the sound nor blew it up.
        EXPECT_GT (rms (after), 0.5f * rms (before));
        EXPECT_LT (rms (after), 2.0f * rms (before));
        // Once sane data returns, the host's clock is used again.
        EXPECT_TRUE (rig.p.processor.getTransportState().hostClock);
    }
}

//==============================================================================
namespace
{
// The phrase runs at 132 BPM from beat 3, so neither the tempo nor the starting position matches
// the internal clock's.
constexpr double phraseTempo = 132.0;
constexpr double phraseStartPpq = 3.0;

/** Three notes, released while the voices, the patterns and every effect are still in motion when
    the phrase ends. With the host's clock the transport starts at the same place each time, as a
    bounce does. */
std::vector<float> renderPhrase (PreparedProcessor& p)
{
    constexpr int blockSize = 512;
    constexpr int numBlocks = 60;
    std::vector<float> output;

    for (int block = 0; block < numBlocks; ++block)
    {
        // Recomputed from the block number instead of accumulated, so each render sees identical
        // positions; one block is 512 × 132 / 2880000 ≈ 0.0235 beats.
        if (p.playHead.givesPosition)
            p.playHead.ppq = phraseStartPpq + block * blockSize * phraseTempo / (60.0 * 48000.0);

        juce::MidiBuffer midi;

        // Sample offsets 148, 160 and 167 start the three notes at different points inside the
        // first block.
        if (block == 0)
            for (const auto note : { 48, 60, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 100 + note);

        // Released at sample 50 of block 40, which leaves 19 more blocks for the release and the
        // effect tails.
        if (block == 40)
            for (const auto note : { 48, 60, 67 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 50);

        p.process (blockSize, midi);

        // Both channels are appended block after block, so a difference anywhere in the stereo
        // output counts.
        for (int channel = 0; channel < p.buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                output.push_back (p.buffer.getSample (channel, i));
    }

    return output;
}
} // namespace

// Renders the same phrase twice, first after prepareToPlay and then after reset, for several
// sounds and both clocks, and demands sample-exact equality.
TEST (HostReset, TheSamePhraseAfterAResetRendersExactlyAsAfterPrepare)
{
    struct Setting { const char* id; float value; };
    struct Case { const char* sound; std::vector<Setting> settings; };

    const std::vector<Case> cases {
        { "default",          {} },
        { "chorus",           { { "chorusMix", 0.7f }, { "chorusDepth", 0.8f } } },
        { "delay and reverb", { { "delayMix", 0.5f }, { "delayFeedback", 0.8f }, { "reverbMix", 0.6f },
                                { "reverbSize", 0.9f } } },
        { "LFO routed",       { { "lfoRate", 7.0f }, { "lfoDestination1", 5.0f }, { "lfoAmount1", 0.8f },
                                { "lfoDestination2", 9.0f }, { "lfoAmount2", -0.5f } } },
        { "sequencer",        { { "seqEnabled", 1.0f }, { "seqRate", 2.0f } } },
        { "arpeggiator",      { { "arpEnabled", 1.0f }, { "arpPattern", 2.0f }, { "arpOctaves", 2.0f } } },
        { "noise",            { { "noise", 0.8f }, { "oscMix", 0.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sound);

        for (const auto withHostClock : { false, true })
        {
            SCOPED_TRACE (withHostClock ? "host clock" : "internal clock");
            PreparedProcessor p;

            // With no position given, renderPhrase leaves ppq untouched and the processor stays on
            // its internal clock.
            p.playHead.givesPosition = withHostClock;
            p.playHead.bpm = phraseTempo;
            p.playHead.playing = true;

            for (const auto& setting : c.settings)
                setPlain (p.processor, setting.id, setting.value);

            // Nothing was pushed to the effects before the first render: reset itself must bring
            // them to the sound's settings.
            p.processor.prepareToPlay (48000.0, 512);

            const auto first = renderPhrase (p);
            ASSERT_GT (rms (first), 0.001f);

            p.processor.reset();
            const auto second = renderPhrase (p);

            ASSERT_EQ (first.size(), second.size());
            // firstDifference stays at size() when every sample matches; it appears only in the
            // failure message.
            float largestDifference = 0.0f;
            size_t firstDifference = first.size();

            for (size_t i = 0; i < first.size(); ++i)
            {
                const auto difference = std::abs (first[i] - second[i]);
                if (difference > 0.0f && firstDifference == first.size())
                    firstDifference = i;
                largestDifference = std::max (largestDifference, difference);
            }

            // Comparing with 0 allows no tolerance at all: any differing sample fails.
            EXPECT_LE (largestDifference, 0.0f) << "first difference at sample " << firstDifference;
        }
    }
}

// A voice grabbed with grabVoice keeps its note past the note-off; reset must still silence it, a
// later releaseVoice must not revive it, and its next note must end normally.
TEST (HostReset, AVoiceHeldInTheOrbitViewFallsSilentAndItsLaterReleaseDoesNoHarm)
{
    PreparedProcessor p;
    p.playHead.givesPosition = false;

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.process (512, noteOn);
    // Holds voice 0, so the note-off in the next block is deferred instead of applied.
    ASSERT_TRUE (p.processor.grabVoice (0));

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    p.process (512, noteOff);
    ASSERT_TRUE (p.processor.getVoiceSnapshots()[0].active) << "a held voice defers its note-off";

    // reset must silence even a grabbed voice and drop its level to zero.
    p.processor.reset();
    auto snapshot = p.processor.getVoiceSnapshots()[0];
    EXPECT_FALSE (snapshot.active);
    EXPECT_FLOAT_EQ (snapshot.level, 0.0f);

    // The user lets go after the reset: nothing starts again.
    p.processor.releaseVoice (0);
    // The release after the reset must neither apply the deferred note-off to a new sound nor
    // retrigger the voice; the block must be fully silent.
    p.process (512);
    EXPECT_FALSE (p.processor.getVoiceSnapshots()[0].active);
    EXPECT_FLOAT_EQ (p.buffer.getMagnitude (0, 512), 0.0f);

    // And the voice plays its next note as any other: the note-off ends it.
    p.process (512, noteOn);
    ASSERT_TRUE (p.processor.getVoiceSnapshots()[0].active);
    p.process (512, noteOff);

    // 60 blocks are 0.64 s, longer than the default 0.4 s release, so the voice must have
    // finished.
    for (int i = 0; i < 60; ++i)
        p.process (512);

    EXPECT_FALSE (p.processor.getVoiceSnapshots()[0].active);
}

//==============================================================================
namespace
{
/** A host that plays the instrument on its transport at 120 BPM and bypasses it when told to, as
    the host's bypass switch does: the plug-in client then calls processBlockBypassed. */
struct BypassRig
{
    // At 48 kHz, 512 samples make blocks of about 10.7 ms.
    static constexpr int blockSize = 512;

    BypassRig()
    {
        p.playHead.bpm = 120.0;
        // A short release lets sound from before the bypass end quickly, so anything still heard
        // later is a real leak.
        setPlain (p.processor, "release", 0.1f);
    }

    /** One block with the given events at its first sample; returns the output's peak. */
    float block (bool bypassed, const std::vector<juce::MidiMessage>& events = {})
    {
        juce::MidiBuffer midi;
        for (const auto& message : events)
            midi.addEvent (message, 0);

        p.playHead.ppq = ppq;
        // Resized on every call without keeping content, which also restores the 512-sample length
        // after a test shrinks the buffer to zero.
        p.buffer.setSize (p.buffer.getNumChannels(), blockSize, false, false, true);
        // lastMidi serves as the MIDI buffer passed in and out, so after the call it holds what
        // the processor left there.
        p.lastMidi = midi;

        if (bypassed)
            p.processor.processBlockBypassed (p.buffer, p.lastMidi);
        else
            p.processor.processBlock (p.buffer, p.lastMidi);

        // The host's position moves only while its transport plays, which the transport-stopping
        // case relies on.
        if (p.playHead.playing)
            ppq += blockSize * 2.0 / 48000.0;

        // Peak of channel 0 only.
        return p.buffer.getMagnitude (0, blockSize);
    }

    /** The loudest of n blocks. */
    float blocks (int n, bool bypassed)
    {
        // Keeps the highest peak, so one sounding block is enough to fail a silence check.
        auto peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = juce::jmax (peak, block (bypassed));
        return peak;
    }

    PreparedProcessor p { 48000.0, blockSize };
    double ppq = 0.0;
};

// Note 60 on channel 1 at velocity 100, and its release.
const auto keyDown = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
const auto keyUp = juce::MidiMessage::noteOff (1, 60);
} // namespace

TEST (Bypass, NothingThatSoundedBeforeTheBypassIsHeardAfterIt)
{
    // A key goes down, the host bypasses the instrument, the key goes up, the bypass ends.
    struct Setting { const char* id; float value; };
    struct Case { const char* name; std::vector<Setting> settings; const char* changeWhileBypassed; };

    const std::vector<Case> cases {
        { "a note",                             {},                                           nullptr },
        { "the arpeggiator",                    { { "arpEnabled", 1.0f } },                   nullptr },
        { "hold",                               { { "holdEnabled", 1.0f } },                  nullptr },
        { "the arpeggiator with hold",          { { "arpEnabled", 1.0f }, { "holdEnabled", 1.0f } }, nullptr },
        { "the sequencer, switched off",        { { "seqEnabled", 1.0f } },                   "seqEnabled" },
        { "delay and reverb tails",             { { "delayMix", 0.5f }, { "delayFeedback", 0.8f },
                                                  { "reverbMix", 0.6f }, { "reverbSize", 0.9f } }, nullptr },
        { "everything, the transport stopping", { { "arpEnabled", 1.0f }, { "seqEnabled", 1.0f }, { "holdEnabled", 1.0f },
                                                  { "delayMix", 0.5f }, { "reverbMix", 0.6f } }, "transport" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BypassRig rig;

        for (const auto& setting : c.settings)
            setPlain (rig.p.processor, setting.id, setting.value);

        rig.block (false, { keyDown });
        // The case means something only if the instrument sounds before the bypass.
        ASSERT_GT (rig.blocks (20, false), 0.01f);

        auto peakWhileBypassed = rig.blocks (5, true);
        peakWhileBypassed = juce::jmax (peakWhileBypassed, rig.block (true, { keyUp }));

        // "transport" is a marker and not a parameter id: it stops the host instead of zeroing a
        // parameter.
        if (c.changeWhileBypassed != nullptr && juce::String (c.changeWhileBypassed) == "transport")
            rig.p.playHead.playing = false;
        else if (c.changeWhileBypassed != nullptr)
            setPlain (rig.p.processor, c.changeWhileBypassed, 0.0f);

        peakWhileBypassed = juce::jmax (peakWhileBypassed, rig.blocks (5, true));
        // An exact zero: a bypassed block must carry no sound at all, tails included.
        EXPECT_EQ (peakWhileBypassed, 0.0f);
        EXPECT_TRUE (rig.p.lastMidi.isEmpty()) << "a bypassed instrument sends no MIDI";

        // No note, pattern or tail comes back: the instrument picks up in silence.
        EXPECT_EQ (rig.block (false), 0.0f) << "the first block after the bypass";
        // 200 blocks are about 2.1 s, so a note, pattern or tail resuming after the bypass would
        // be caught.
        EXPECT_EQ (rig.blocks (200, false), 0.0f) << "the blocks after it";
    }
}

// Host keys and on-screen keys that change while bypassed must show on the keyboard state but
// reach no voice afterwards; the next key pressed after the bypass plays normally.
TEST (Bypass, KeysMovedWhileBypassedStartNothingAndTheKeyboardShowsThem)
{
    BypassRig rig;
    auto& keyboard = rig.p.processor.keyboardState;

    rig.block (false, { keyDown });
    ASSERT_TRUE (keyboard.isNoteOn (1, 60));

    // The host's key goes up and another goes down; the on-screen keyboard plays a note.
    rig.block (true, { keyUp, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) });
    // Played on the on-screen keyboard, which feeds keyboardState directly instead of the host's
    // MIDI.
    keyboard.noteOn (1, 72, 1.0f);
    rig.block (true);
    keyboard.noteOff (1, 72, 0.0f);
    keyboard.noteOn (1, 76, 1.0f);
    rig.block (true);

    // Host keys moved during the bypass still update the keyboard state, and note 72, pressed and
    // released on screen, shows as up.
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));
    EXPECT_TRUE (keyboard.isNoteOn (1, 64));
    EXPECT_FALSE (keyboard.isNoteOn (1, 72));

    // The keyboard's events were taken while bypassed: none reaches the voices afterwards.
    rig.block (false);
    // Note 76, still down on screen, produces no event here either.
    EXPECT_TRUE (rig.p.lastMidi.isEmpty());
    EXPECT_EQ (rig.blocks (20, false), 0.0f);

    // The next key pressed plays as usual.
    EXPECT_GT (rig.block (false, { juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) }), 0.0f);
}

TEST (Bypass, APedalLiftedWhileBypassedIsUpWhenTheBypassEnds)
{
    BypassRig rig;
    // Controller 64 at 127 is the sustain pedal pressed, so releasing the key leaves the note
    // sustained.
    rig.block (false, { juce::MidiMessage::controllerEvent (1, 64, 127), keyDown });
    rig.block (false, { keyUp });

    rig.blocks (3, true);
    // Value 0 lifts the pedal while the processor is bypassed; the processor must still take note
    // of it.
    rig.block (true, { juce::MidiMessage::controllerEvent (1, 64, 0) });

    // A fresh note after the bypass shows which pedal state the processor now holds: a held pedal
    // would keep it sounding.
    rig.block (false, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) });
    rig.block (false, { juce::MidiMessage::noteOff (1, 62) });

    // The release is 0.1 s: ten blocks.
    rig.blocks (12, false);
    EXPECT_EQ (rig.blocks (20, false), 0.0f) << "the note was sustained by a pedal that is up";
}

// A zero-sample block, played or bypassed, must leave a pending on-screen key for the next real
// block.
TEST (OnScreenKeyboard, KeysMetByABlockOfNoSamplesWaitForTheNextBlock)
{
    // Some hosts send blocks of no samples between others; the on-screen keyboard's events have no
    // sample to go to there, and are neither lost nor misplaced.
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "playing");
        BypassRig rig;
        auto& keyboard = rig.p.processor.keyboardState;

        keyboard.noteOn (1, 60, 1.0f);
        // Two channels and zero samples; rig.block afterwards restores 512.
        rig.p.buffer.setSize (2, 0, false, false, true);
        juce::MidiBuffer midi;
        // Both paths get the same empty MIDI buffer, so only the processing route differs.
        bypassed ? rig.p.processor.processBlockBypassed (rig.p.buffer, midi) : rig.p.processor.processBlock (rig.p.buffer, midi);

        rig.block (false);
        // Exactly one event: the key is delivered once, neither lost in the empty block nor sent
        // twice.
        EXPECT_EQ (rig.p.lastMidi.getNumEvents(), 1) << "the key went down before this block";
    }
}
