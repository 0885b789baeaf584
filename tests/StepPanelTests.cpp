/*
 * Tests the editor's step panel against a real processor. An access struct reaches the editor's
 * private step buttons, CLEAR button, transport label and timer callback. Each test sets
 * parameters on the processor, optionally renders blocks through the prepared host, then calls
 * tick to run the refresh the timer would. It then reads button texts, toggle states or the label.
 * The fixture builds the editor from the processor and, on teardown, tells the processor the
 * editor is going before destroying it.
 */
#include "TestSupport.h"

#include "QuorvaleAudioProcessorEditor.h"

#include <vector>

/** The step panel's controls and its refresh, which the timer otherwise runs every 50 ms. */
struct QuorvaleAudioProcessorEditorTestAccess
{
    using Editor = QuorvaleAudioProcessorEditor;

    // The index is cast to size_t without a check, so callers keep i within 0 to numSequencerSteps
    // - 1.
    static juce::TextButton& stepButton (Editor& e, int i)   { return e.stepButtons[(size_t) i]; }
    static juce::TextButton& clearButton (Editor& e)         { return e.clearButton; }
    static juce::Label& transportLabel (Editor& e)           { return e.transportLabel; }
    // Calling timerCallback directly makes each refresh happen exactly when a test asks, with no
    // message loop and no 50 ms wait.
    static void tick (Editor& e)                             { e.timerCallback(); }
};

namespace
{
using Access = QuorvaleAudioProcessorEditorTestAccess;

// The enumerator values 0 to 3 are written to "seqScale" as floats and also index scaleIntervals,
// so their order must match the processor's scale choices.
enum Scale { minor, major, pentatonic, chromatic };

/** A window on a processor that renders blocks, closed the way a host closes it. */
struct StepPanel : public ::testing::Test
{
    StepPanel()
    {
        // With no host position, the transport readout falls back to the internal clock at 120
        // BPM, as the transport test expects.
        playHead.givesPosition = false;    // the internal clock until a test says otherwise
        editor.reset (dynamic_cast<QuorvaleAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }

    ~StepPanel() override
    {
        // The processor drops its pointer to the editor before the editor is destroyed, so it
        // never holds a dangling active editor.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    std::vector<juce::String> buttonTexts()
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < numSequencerSteps; ++i)
            texts.push_back (Access::stepButton (*editor, i).getButtonText());
        return texts;
    }

    /** The index of every lit step button. */
    std::vector<int> litSteps()
    {
        std::vector<int> lit;
        for (int i = 0; i < numSequencerSteps; ++i)
            if (Access::stepButton (*editor, i).getToggleState())
                lit.push_back (i);
        return lit;
    }

    // Rounding the plain parameter value lets tests compare step values exactly with integers.
    int stepValue (int i)                   { return juce::roundToInt (plainValue (processor, sequencerStepParameterId (i))); }
    void setStep (int i, int value)         { setPlain (processor, sequencerStepParameterId (i), (float) value); }
    // Calling onClick runs only the editor's handler, so the button's own toggle logic never
    // lights it.
    void click (int i)                      { Access::stepButton (*editor, i).onClick(); }
    juce::String transportText()            { return Access::transportLabel (*editor).getText(); }

    // 6000 samples are one 1/16 step at 120 BPM and 48 kHz, so each block plays exactly one step.
    static constexpr int samplesPerStep = 6000;

    // Members initialise in declaration order, so prepared must come before the two references
    // that bind into it.
    PreparedProcessor prepared { 48000.0, samplesPerStep };
    QuorvaleAudioProcessor& processor = prepared.processor;
    FakePlayHead& playHead = prepared.playHead;
    std::unique_ptr<QuorvaleAudioProcessorEditor> editor;
};

//==============================================================================
// Note names

TEST_F (StepPanel, DefaultStepsReadAsTheirNotesUnderEachScale)
{
    // A "-" marks a rest, value 0; the other names follow the default root, so the same step
    // values read differently under each scale.
    const std::pair<Scale, std::vector<juce::String>> cases[] {
        { minor,      { "C2", "-", "D#2", "-", "G2", "-", "A#2", "C3", "C2", "-", "G2", "-", "G#2", "-", "F2", "D2" } },
        { major,      { "C2", "-", "E2", "-", "G2", "-", "B2", "C3", "C2", "-", "G2", "-", "A2", "-", "F2", "D2" } },
        { pentatonic, { "C2", "-", "F2", "-", "A#2", "-", "D#3", "F3", "C2", "-", "A#2", "-", "C3", "-", "G2", "D#2" } },
        { chromatic,  { "C2", "-", "D2", "-", "E2", "-", "F#2", "G2", "C2", "-", "E2", "-", "F2", "-", "D#2", "C#2" } },
    };

    for (auto& [scale, expected] : cases)
    {
        setPlain (processor, "seqScale", (float) scale);
        // Button texts change only in the refresh, so the tick must follow the scale change.
        Access::tick (*editor);
        EXPECT_EQ (buttonTexts(), expected) << "scale " << scale;

        // The scale only renames the steps; their values stay.
        for (int i = 0; i < numSequencerSteps; ++i)
            EXPECT_EQ (stepValue (i), defaultSequencerSteps[(size_t) i]) << "step " << i;
    }
}

TEST_F (StepPanel, TheButtonsOpenShowingTheirNotes)
{
    EXPECT_EQ (Access::stepButton (*editor, 0).getButtonText(), "C2");
    EXPECT_EQ (Access::stepButton (*editor, 1).getButtonText(), "-");
    EXPECT_EQ (Access::transportLabel (*editor).getText(), "");
}

TEST_F (StepPanel, HighestNoteTheRangesAllowIsD5)
{
    // Names use sharps with middle C, 60, as C3, so D5 is MIDI 86: root 59 plus the pentatonic
    // note for value 12 must land there.
    setPlain (processor, "seqRoot", 59.0f);
    setPlain (processor, "seqScale", (float) pentatonic);
    setStep (0, 12);
    Access::tick (*editor);

    EXPECT_EQ (Access::stepButton (*editor, 0).getButtonText(), "D5");
}

TEST_F (StepPanel, EveryButtonNamesTheNoteTheSequencerPlays)
{
    // jmin gives steps 0 to 12, then 12 for every later step, so every value from rest upward is
    // checked.
    for (int step = 0; step < numSequencerSteps; ++step)
        setStep (step, juce::jmin (step, 12));

    for (int scale = minor; scale <= chromatic; ++scale)
    {
        // Roots 48 to 59 cover one octave, C2 to B2.
        for (int root = 48; root <= 59; ++root)
        {
            setPlain (processor, "seqScale", (float) scale);
            setPlain (processor, "seqRoot", (float) root);
            Access::tick (*editor);

            for (int step = 0; step < numSequencerSteps; ++step)
            {
                const auto note = QuorvaleAudioProcessorTestAccess::getSequencerNote (processor, step);
                // The processor reports a negative note for a rest.
                const auto expected = note < 0 ? juce::String ("-") : juce::MidiMessage::getMidiNoteName (note, true, true, 3);
                EXPECT_EQ (Access::stepButton (*editor, step).getButtonText(), expected)
                    << "scale " << scale << ", root " << root << ", step " << step;
            }
        }
    }
}

//==============================================================================
// Clicks and CLEAR

TEST_F (StepPanel, AClickCyclesUpToTheScalesLimitThenRests)
{
    struct Case { Scale scale; int before, after; };
    // A click raises a value by one until the scale's limit; from the limit or above, it goes to
    // rest. For example, minor goes from 7 to 8 but from 8 to 0, while chromatic continues up to
    // 12.
    const Case cases[] {
        { minor, 0, 1 }, { minor, 7, 8 }, { minor, 8, 0 },
        { major, 8, 0 }, { major, 12, 0 },
        { pentatonic, 8, 0 }, { pentatonic, 9, 0 },
        { chromatic, 8, 9 }, { chromatic, 11, 12 }, { chromatic, 12, 0 },
    };

    for (auto& c : cases)
    {
        setPlain (processor, "seqScale", (float) c.scale);
        setStep (5, c.before);
        click (5);

        EXPECT_EQ (stepValue (5), c.after) << "scale " << c.scale << " from " << c.before;

        // The button shows the new value at once, and the click does not light it.
        const auto expectedText = c.after == 0 ? juce::String ("-")
                                               : juce::MidiMessage::getMidiNoteName (48 + scaleIntervals[(size_t) c.scale][(size_t) c.after - 1], true, true, 3);
        // For example, minor with after 1 expects the name of 48 + scaleIntervals[0][0].
        EXPECT_EQ (Access::stepButton (*editor, 5).getButtonText(), expectedText);
        // No block has rendered, so no step is playing and nothing may be lit.
        EXPECT_TRUE (litSteps().empty());
    }
}

TEST_F (StepPanel, AClickChangesOnlyItsOwnStep)
{
    // Step 3 starts as a rest ("-" in the default table), so one click makes it 1.
    click (3);

    for (int i = 0; i < numSequencerSteps; ++i)
        EXPECT_EQ (stepValue (i), i == 3 ? 1 : defaultSequencerSteps[(size_t) i]) << "step " << i;
}

TEST_F (StepPanel, NineClicksUnderMinorComeBackToARest)
{
    // Starting from rest, minor's limit of 8 gives eight rising values and then the wrap to 0.
    setStep (0, 0);
    std::vector<int> seen;

    for (int i = 0; i < 9; ++i)
    {
        click (0);
        seen.push_back (stepValue (0));
    }

    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 0 }));
}

TEST_F (StepPanel, ClearRestsEveryStep)
{
    Access::clearButton (*editor).onClick();

    for (int i = 0; i < numSequencerSteps; ++i)
        EXPECT_EQ (stepValue (i), 0) << "step " << i;

    EXPECT_EQ (buttonTexts(), std::vector<juce::String> ((size_t) numSequencerSteps, "-"));
}

//==============================================================================
// The current step and the transport readout

TEST_F (StepPanel, TheLitStepFollowsTheSequencer)
{
    setPlain (processor, "seqEnabled", 1.0f);

    // Step 1 is a rest and is lit all the same: the sequencer passes through rests too.
    for (int step = 0; step < 4; ++step)
    {
        // Each block plays exactly one step, so after block k (counting from 0) step k is the one
        // lit.
        prepared.process (samplesPerStep);
        Access::tick (*editor);
        EXPECT_EQ (litSteps(), std::vector<int> { step });
    }
}

TEST_F (StepPanel, NothingIsLitWhileStoppedOrWithTheSequencerOff)
{
    setPlain (processor, "seqEnabled", 1.0f);
    prepared.process (samplesPerStep);
    Access::tick (*editor);
    ASSERT_EQ (litSteps(), std::vector<int> { 0 });

    // A host position that is stopped overrides the internal clock, and a stopped transport lights
    // nothing.
    playHead.givesPosition = true;
    playHead.bpm = 120.0;
    playHead.ppq = 8.0;
    playHead.playing = false;
    prepared.process (samplesPerStep);
    Access::tick (*editor);
    EXPECT_TRUE (litSteps().empty());

    playHead.playing = true;
    // A running transport with the sequencer off must also light nothing.
    setPlain (processor, "seqEnabled", 0.0f);
    prepared.process (samplesPerStep);
    Access::tick (*editor);
    EXPECT_TRUE (litSteps().empty());
}

TEST_F (StepPanel, TransportReadsTheClockTheTempoAndThePlayState)
{
    // Without host position the internal clock runs by itself, so the readout shows PLAY at its
    // 120 BPM.
    prepared.process (samplesPerStep);
    Access::tick (*editor);
    EXPECT_EQ (transportText(), "INTERNAL CLOCK  120.0 BPM  PLAY");

    playHead.givesPosition = true;
    // The tempo is printed with one decimal, so 98.5 reads "98.5" and 140 reads "140.0".
    playHead.bpm = 98.5;
    playHead.ppq = 16.0;
    playHead.playing = false;
    prepared.process (samplesPerStep);
    Access::tick (*editor);
    EXPECT_EQ (transportText(), "DAW CLOCK  98.5 BPM  STOP");

    playHead.bpm = 140.0;
    playHead.playing = true;
    prepared.process (samplesPerStep);
    Access::tick (*editor);
    EXPECT_EQ (transportText(), "DAW CLOCK  140.0 BPM  PLAY");
}
} // namespace
