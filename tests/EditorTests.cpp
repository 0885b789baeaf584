/*
 * Tests the plugin editor from the outside. An EditorFixture opens a QuorvaleAudioProcessorEditor
 * on a live processor, and the test-access struct maps each member control to a name, so every
 * test reads places, values and colours through one table. Layout tests compare bounds with a
 * hand-worked table and with the painted panel rectangles, and painting tests render dials and lay
 * out label glyphs to catch overlapping ink. Binding tests move controls and parameters both ways
 * through the fifty pairs in bindings. Later groups cover typed value boxes, the shift-wheel of
 * SmoothSlider, opening while another thread renders, and computer-key play through real X key
 * events, skipped when no display is reachable.
 */
#include "MessageLoop.h"
#include "SyntheticMouse.h"
#include "TestSupport.h"

#include "EditorStyle.h"
#include "QuorvaleAudioProcessorEditor.h"
#include "SmoothSlider.h"

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

/** The window's controls by member name, so the tests can read their places and values. */
struct QuorvaleAudioProcessorEditorTestAccess
{
    using Editor = QuorvaleAudioProcessorEditor;

    // Builds a fresh name-to-pointer map on each call; the pointers stay valid only while the
    // editor lives, so the fixture refills its copy each time it opens a new editor.
    static std::map<juce::String, juce::Component*> controls (Editor& e)
    {
        // Keys are the member names exactly as written, so a test can ask for "gainKnob" and get
        // the member of that name; a key listed twice would keep only its last entry.
        std::map<juce::String, juce::Component*> c {
            { "voiceView", &e.voiceView }, { "keyboardComponent", &e.keyboardComponent },
            { "presetBox", &e.presetBox }, { "waveformBox", &e.waveformBox }, { "waveform2Box", &e.waveform2Box },
            { "randomButton", &e.randomButton }, { "saveButton", &e.saveButton }, { "loadButton", &e.loadButton },
            { "osc1Label", &e.osc1Label }, { "osc2Label", &e.osc2Label }, { "keyboardHintLabel", &e.keyboardHintLabel },
            { "transportLabel", &e.transportLabel }, { "arpPatternLabel", &e.arpPatternLabel },
            { "arpRateLabel", &e.arpRateLabel }, { "arpOctavesLabel", &e.arpOctavesLabel },
            { "arpGateLabel", &e.arpGateLabel }, { "seqRootLabel", &e.seqRootLabel },
            { "seqScaleLabel", &e.seqScaleLabel }, { "seqRateLabel", &e.seqRateLabel },
            { "lfoTitleLabel", &e.lfoTitleLabel }, { "lfoShapeLabel", &e.lfoShapeLabel },
            { "lfoRateLabel", &e.lfoRateLabel }, { "lfoDivisionLabel", &e.lfoDivisionLabel },
            { "experimentalTitleLabel", &e.experimentalTitleLabel }, { "filterTypeLabel", &e.filterTypeLabel },
            { "filterKeyTrackLabel", &e.filterKeyTrackLabel }, { "chorusMixLabel", &e.chorusMixLabel },
            { "chorusRateLabel", &e.chorusRateLabel }, { "chorusDepthLabel", &e.chorusDepthLabel },
            { "delayMixLabel", &e.delayMixLabel }, { "delayTimeLabel", &e.delayTimeLabel },
            { "delayFeedbackLabel", &e.delayFeedbackLabel }, { "delayDivisionLabel", &e.delayDivisionLabel },
            { "reverbMixLabel", &e.reverbMixLabel }, { "reverbSizeLabel", &e.reverbSizeLabel },
            { "reverbDampingLabel", &e.reverbDampingLabel },
            { "arpEnabledButton", &e.arpEnabledButton }, { "seqEnabledButton", &e.seqEnabledButton },
            { "holdEnabledButton", &e.holdEnabledButton }, { "lfoSyncButton", &e.lfoSyncButton },
            { "delaySyncButton", &e.delaySyncButton },
            { "arpPatternBox", &e.arpPatternBox }, { "arpRateBox", &e.arpRateBox }, { "seqRootBox", &e.seqRootBox },
            { "seqScaleBox", &e.seqScaleBox }, { "seqRateBox", &e.seqRateBox }, { "lfoShapeBox", &e.lfoShapeBox },
            { "lfoDivisionBox", &e.lfoDivisionBox }, { "lfoRateKnob", &e.lfoRateKnob },
            { "filterTypeBox", &e.filterTypeBox }, { "delayDivisionBox", &e.delayDivisionBox },
            { "filterKeyTrackKnob", &e.filterKeyTrackKnob }, { "chorusMixKnob", &e.chorusMixKnob },
            { "chorusRateKnob", &e.chorusRateKnob }, { "chorusDepthKnob", &e.chorusDepthKnob },
            { "delayMixKnob", &e.delayMixKnob }, { "delayTimeKnob", &e.delayTimeKnob },
            { "delayFeedbackKnob", &e.delayFeedbackKnob }, { "reverbMixKnob", &e.reverbMixKnob },
            { "reverbSizeKnob", &e.reverbSizeKnob }, { "reverbDampingKnob", &e.reverbDampingKnob },
            { "arpOctavesKnob", &e.arpOctavesKnob }, { "arpGateKnob", &e.arpGateKnob },
            { "clearButton", &e.clearButton },
            { "oscMixKnob", &e.oscMixKnob }, { "detuneKnob", &e.detuneKnob }, { "noiseKnob", &e.noiseKnob },
            { "attackKnob", &e.attackKnob }, { "decayKnob", &e.decayKnob }, { "sustainKnob", &e.sustainKnob },
            { "releaseKnob", &e.releaseKnob }, { "cutoffKnob", &e.cutoffKnob }, { "resonanceKnob", &e.resonanceKnob },
            { "filterEnvKnob", &e.filterEnvKnob }, { "driveKnob", &e.driveKnob }, { "spreadKnob", &e.spreadKnob },
            { "depthKnob", &e.depthKnob }, { "motionKnob", &e.motionKnob }, { "gainKnob", &e.gainKnob },
            { "attackLabel", &e.attackLabel }, { "decayLabel", &e.decayLabel }, { "sustainLabel", &e.sustainLabel },
            { "releaseLabel", &e.releaseLabel }, { "cutoffLabel", &e.cutoffLabel },
            { "resonanceLabel", &e.resonanceLabel }, { "oscMixLabel", &e.oscMixLabel },
            { "detuneLabel", &e.detuneLabel }, { "noiseLabel", &e.noiseLabel }, { "filterEnvLabel", &e.filterEnvLabel },
            { "driveLabel", &e.driveLabel }, { "spreadLabel", &e.spreadLabel }, { "depthLabel", &e.depthLabel },
            { "motionLabel", &e.motionLabel }, { "gainLabel", &e.gainLabel },
        };

        // The LFO slots are fixed arrays of three, indexed 0 to 2, and each gets a key such as
        // "lfoAmountKnobs[1]".
        for (size_t i = 0; i < 3; ++i)
        {
            // juce::String has no size_t constructor, hence the cast to int before building the
            // "[i]" suffix.
            const auto n = "[" + juce::String ((int) i) + "]";
            c["lfoDestinationLabels" + n] = &e.lfoDestinationLabels[i];
            c["lfoAmountLabels" + n] = &e.lfoAmountLabels[i];
            c["lfoDestinationBoxes" + n] = &e.lfoDestinationBoxes[i];
            c["lfoAmountKnobs" + n] = &e.lfoAmountKnobs[i];
        }

        // Unlike the LFO slots, the step buttons are counted from the container itself, so the map
        // follows however many step buttons the editor holds.
        for (size_t i = 0; i < e.stepButtons.size(); ++i)
            c["stepButtons[" + juce::String ((int) i) + "]"] = &e.stepButtons[i];

        // The returned map's size is what the opening-size test compares with its expected table,
        // so every control added here also needs a row in openingSizeLayout.
        return c;
    }
};

namespace
{
using Editor = QuorvaleAudioProcessorEditor;
using Access = QuorvaleAudioProcessorEditorTestAccess;
using Rect = juce::Rectangle<int>;

/** An editor opened the way a host opens it, on a processor that outlives it. */
struct EditorFixture : public ::testing::Test
{
    // Closing here keeps the host's order even when a test body fails part way: the processor is
    // told before the editor goes.
    ~EditorFixture() override   { closeEditor(); }

    // Must run before control() or boundsOf(), because those read the map filled on the last line.
    void openEditor()
    {
        // The fixture owns the editor through the unique_ptr; a processor that returned some other
        // editor type would give nullptr here and stop the test.
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
        // ASSERT inside a void helper only returns from this helper, so callers go on; the map
        // then stays empty and later lookups trip the jassert in control().
        ASSERT_NE (editor, nullptr);
        // Refilled on every open, so the names always point into the current editor and never into
        // one already deleted.
        controls = Access::controls (*editor);
    }

    /** Closes the window as a host does: it tells the processor before deleting the editor. */
    void closeEditor()
    {
        // Skipped when no editor was opened, so a test that never called openEditor still tears
        // down quietly.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        // Deleting after editorBeingDeleted is the order a host uses; reset on an empty pointer
        // does nothing.
        editor.reset();
    }

    // Looks a control up by its member name; an unknown name trips the jassert, which in a debug
    // build points at a typo in a test's name.
    juce::Component& control (const juce::String& name)
    {
        auto found = controls.find (name);
        jassert (found != controls.end());
        return *found->second;
    }

    // Bounds are relative to the editor, since every control in the map is a direct or nested
    // child placed by the editor's layout.
    Rect boundsOf (const juce::String& name)   { return control (name).getBounds(); }

    // A snapshot of every control's place, used to compare whole layouts before and after a
    // resize.
    std::map<juce::String, Rect> allBounds()
    {
        std::map<juce::String, Rect> result;
        for (auto& [name, component] : controls)
            result[name] = component->getBounds();
        return result;
    }

    // Declared before the editor, so it is built first and outlives the editor.
    QuorvaleAudioProcessor processor;
    // Empty until openEditor; closeEditor resets it.
    std::unique_ptr<Editor> editor;
    // Filled by openEditor from the test-access struct; its pointers belong to the editor above.
    std::map<juce::String, juce::Component*> controls;
};

//==============================================================================
// Layout

/** Every control's place at the opening size 1320 x 1160, worked out by hand from the layout rules. */
std::map<juce::String, Rect> openingSizeLayout()
{
    // Rectangles are (x, y, width, height). The controls listed here one by one have no regular
    // pattern; the loops below add the rows and columns that repeat.
    std::map<juce::String, Rect> expected {
        { "presetBox",         { 285, 30, 184, 38 } },
        { "randomButton",      { 475, 30, 112, 38 } },
        { "saveButton",        { 1153, 30, 68, 38 } },
        { "loadButton",        { 1227, 30, 68, 38 } },
        { "keyboardHintLabel", { 22, 1016, 1276, 22 } },
        { "keyboardComponent", { 26, 1040, 1268, 96 } },
        { "arpEnabledButton",  { 30, 837, 70, 30 } },
        { "holdEnabledButton", { 100, 837, 76, 30 } },
        { "seqEnabledButton",  { 176, 837, 70, 30 } },
        { "clearButton",       { 249, 839, 62, 26 } },
        { "transportLabel",    { 314, 837, 976, 30 } },
        { "stepButtons[15]",   { 1204, 942, 82, 54 } },
        { "experimentalTitleLabel", { 30, 689, 1260, 22 } },
        { "filterTypeLabel",     { 33, 711, 204, 17 } },
        { "filterTypeBox",       { 33, 728, 204, 30 } },
        { "filterKeyTrackLabel", { 33, 758, 204, 17 } },
        { "filterKeyTrackKnob",  { 33, 775, 204, 42 } },
        { "delayTimeLabel",      { 662, 711, 101, 17 } },
        { "delayTimeKnob",       { 662, 728, 101, 62 } },
        { "delaySyncButton",     { 662, 790, 101, 27 } },
        { "delayDivisionLabel",  { 767, 711, 101, 17 } },
        { "delayDivisionBox",    { 767, 728, 101, 30 } },
        { "delayFeedbackLabel",  { 767, 758, 101, 17 } },
        { "delayFeedbackKnob",   { 767, 775, 101, 42 } },
        { "voiceView",         { 685, 86, 613, 590 } },
        { "osc1Label",         { 26, 94, 327, 18 } },
        { "waveformBox",       { 114, 118, 150, 28 } },
        { "osc2Label",         { 353, 94, 328, 18 } },
        { "waveform2Box",      { 442, 118, 150, 28 } },
        { "lfoTitleLabel",     { 31, 156, 645, 20 } },
        { "lfoShapeLabel",     { 26, 176, 163, 17 } },
        { "lfoShapeBox",       { 29, 195, 157, 37 } },
        { "lfoRateLabel",      { 189, 176, 164, 17 } },
        { "lfoRateKnob",       { 189, 193, 164, 41 } },
        { "lfoSyncButton",     { 358, 188, 154, 34 } },
        { "lfoDivisionLabel",  { 517, 176, 164, 17 } },
        { "lfoDivisionBox",    { 520, 195, 158, 37 } },
        { "lfoDestinationLabels[0]", { 26, 236, 135, 17 } },  { "lfoDestinationBoxes[0]", { 29, 255, 129, 51 } },
        { "lfoDestinationLabels[1]", { 244, 236, 135, 17 } }, { "lfoDestinationBoxes[1]", { 247, 255, 129, 51 } },
        { "lfoDestinationLabels[2]", { 462, 236, 135, 17 } }, { "lfoDestinationBoxes[2]", { 465, 255, 129, 51 } },
        { "lfoAmountLabels[0]", { 161, 236, 83, 17 } }, { "lfoAmountKnobs[0]", { 161, 253, 83, 55 } },
        { "lfoAmountLabels[1]", { 379, 236, 83, 17 } }, { "lfoAmountKnobs[1]", { 379, 253, 83, 55 } },
        { "lfoAmountLabels[2]", { 597, 236, 84, 17 } }, { "lfoAmountKnobs[2]", { 597, 253, 84, 55 } },
    };

    // The pattern panel's second row: caption above control, both at the control's x and width.
    const std::pair<const char*, std::array<int, 2>> patternColumns[] {
        { "arpPattern", { 33, 106 } }, { "arpRate", { 145, 76 } }, { "seqRoot", { 401, 82 } },
        { "seqScale", { 489, 106 } }, { "seqRate", { 601, 76 } },
    };
    // Each stem yields two entries. For "arpRate", for example, the caption is (145, 867, 76, 17)
    // and the box sits 17 px lower at (145, 884, 76, 53).
    for (auto& [stem, xw] : patternColumns)
    {
        expected[juce::String (stem) + "Label"] = { xw[0], 867, xw[1], 17 };
        expected[juce::String (stem) + "Box"] = { xw[0], 884, xw[1], 53 };
    }
    // The arp octave and gate knobs share the pattern row's y values but are knobs, so they get
    // "Knob" keys instead of "Box".
    expected["arpOctavesLabel"] = { 227, 867, 70, 17 };
    expected["arpOctavesKnob"]  = { 227, 884, 70, 53 };
    expected["arpGateLabel"]    = { 303, 867, 78, 17 };
    expected["arpGateKnob"]     = { 303, 884, 78, 53 };

    // Steps 0 to 14 sit 78 px apart and are 74 px wide: step 14 starts at 34 + 78 * 14 = 1126 and
    // ends at 1200. Step 15, listed above, starts 4 px later at 1204 and is 82 px wide.
    for (int i = 0; i < 15; ++i)
        expected["stepButtons[" + juce::String (i) + "]"] = { 34 + 78 * i, 942, 74, 54 };

    // Each value is an x; every unit in the experimental panel is 101 px wide with a 17 px caption
    // at y 711 and an 89 px knob below it.
    const std::pair<const char*, int> unitColumns[] {
        { "chorusMix", 242 }, { "chorusRate", 347 }, { "chorusDepth", 452 }, { "delayMix", 557 },
        { "reverbMix", 872 }, { "reverbSize", 977 }, { "reverbDamping", 1082 },
    };
    // Delay time and feedback are absent from this loop because their knobs are shorter and share
    // a column with a toggle or a box, as listed above.
    for (auto& [stem, x] : unitColumns)
    {
        expected[juce::String (stem) + "Label"] = { x, 711, 101, 17 };
        expected[juce::String (stem) + "Knob"] = { x, 728, 101, 89 };
    }

    // Three rows of five knobs in the upper left column, read left to right and top to bottom.
    const std::array<std::array<const char*, 5>, 3> knobRows {{
        { "oscMix", "detune", "attack", "decay", "sustain" },
        { "release", "cutoff", "resonance", "filterEnv", "drive" },
        { "spread", "depth", "motion", "gain", "noise" },
    }};
    // Each caption sits 4 px below the top of its 118 px row. Rows start at 314, 432 and 550, so
    // the captions fall at 318, 436 and 554.
    const int rowCaptionY[] { 318, 436, 554 };
    // Columns step by 131 px: a 125 px knob plus a 6 px gap.
    const int columnX[] { 29, 160, 291, 422, 553 };

    // Row and column are size_t to match the std::array index type.
    for (size_t row = 0; row < knobRows.size(); ++row)
    {
        for (size_t column = 0; column < 5; ++column)
        {
            const juce::String stem (knobRows[row][column]);
            // Caption height is 17 px in every row.
            expected[stem + "Label"] = { columnX[column], rowCaptionY[row], 125, 17 };
            // The knob starts 13 px below its caption's top, which puts it 17 px below the row
            // top. 118 - 17 leaves the 101 px knob height.
            expected[stem + "Knob"] = { columnX[column], rowCaptionY[row] + 13, 125, 101 };
        }
    }

    // The table's size must match the control map's size exactly, which the opening test checks
    // before comparing places.
    return expected;
}

// Ties every control to one fixed place at the opening size, so any layout change shows up as a
// named mismatch.
TEST_F (EditorFixture, OpensAtItsOpeningSizeWithEveryControlInItsPlace)
{
    openEditor();
    // ASSERT stops the test here, because every place below assumes this exact size.
    ASSERT_EQ (editor->getBounds(), Rect (0, 0, 1320, 1160));

    const auto expected = openingSizeLayout();
    // Catches a control added to the editor and the test-access map but left out of the table, and
    // the reverse.
    ASSERT_EQ (expected.size(), controls.size()) << "every control of the window has a place in the table";

    for (auto& [name, rect] : expected)
        EXPECT_EQ (boundsOf (name), rect) << name;

    // getPanelBounds is static and takes only the size, so it can be checked without an editor. At
    // 1320 x 1160 the two panels span the window less a 22 px margin on each side: 1320 - 44 =
    // 1276.
    const auto panels = Editor::getPanelBounds (1320, 1160);
    // The pattern panel runs from y 830 to 1008; the keyboard hint below starts at 1016.
    EXPECT_EQ (panels.pattern, Rect (22, 830, 1276, 178));
    EXPECT_EQ (panels.experimental, Rect (22, 682, 1276, 142));
}

// Checks both ways a window gets resized: the constrainer's limits, and setBoundsConstrained,
// which a host and the corner resizer go through.
TEST_F (EditorFixture, ResizeLimitsHoldForHostAndCornerResizer)
{
    openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The minimum matches the smallest size used by the painting tests below.
    EXPECT_EQ (constrainer->getMinimumWidth(), 1100);
    EXPECT_EQ (constrainer->getMinimumHeight(), 1040);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1700);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1350);
    EXPECT_TRUE (editor->isResizable());

    // A request below the minimum is raised to exactly 1100 x 1040 on both axes, with the top-left
    // corner kept.
    editor->setBoundsConstrained ({ 0, 0, 600, 500 });
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 1100, 1040));
    // A request above the maximum is clamped to 1700 x 1350 on both axes.
    editor->setBoundsConstrained ({ 0, 0, 3000, 3000 });
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 1700, 1350));
}

// Samples the two extreme sizes that the painting tests also use.
TEST_F (EditorFixture, SmallestAndLargestSizesGiveTheStatedFigures)
{
    openEditor();

    // setSize bypasses the constrainer, but this size lies inside it anyway.
    editor->setSize (1100, 1040);
    // The view starts at 22 + proportionOfLength (1100 - 44, 0.52f): 1056 * 0.52 = 549.12
    // truncates to 549, so x = 571 and the width runs to 1078, giving 507.
    EXPECT_EQ (boundsOf ("voiceView"), Rect (571, 86, 507, 470));

    for (auto stem : { "oscMix", "detune", "attack", "decay", "sustain", "release", "cutoff", "resonance",
                       "filterEnv", "drive", "spread", "depth", "motion", "gain", "noise" })
    {
        const auto knob = boundsOf (juce::String (stem) + "Knob");
        // 1056 - 549 leaves the left column 549 wide, and five knobs cannot share it equally, so a
        // knob may be one pixel wider than its neighbour.
        EXPECT_TRUE (knob.getWidth() == 102 || knob.getWidth() == 103) << stem << " " << knob.getWidth();
        EXPECT_EQ (knob.getHeight(), 61) << stem;
    }

    // Here 1656 * 0.52 = 861.12 gives 861, so x = 883, and 1678 - 883 = 795. The height, 780,
    // grows with the window as well.
    editor->setSize (1700, 1350);
    EXPECT_EQ (boundsOf ("voiceView"), Rect (883, 86, 795, 780));
}

// Uses a float proportion, and the result is truncated, not rounded.
TEST_F (EditorFixture, ControlColumnIsTheSinglePrecisionProportion)
{
    // 1276 * 0.52 = 663.52 gives 663, not 664. At the opening size the view therefore starts at 22
    // + 663 = 685.
    EXPECT_EQ (Editor::proportionOfLength (1276, 0.52f), 663);
    // 0.52f is a shade below 0.52, so 1625 * 0.52f comes to just under 845 and truncates to 844;
    // with double precision the product would be 845.
    EXPECT_EQ (Editor::proportionOfLength (1625, 0.52f), 844);

    // At 1669 wide the area inside the margins is 1669 - 44 = 1625, the case checked above.
    openEditor();
    editor->setSize (1669, 1160);

    // The left column runs from the margin to the orbit view.
    const auto view = boundsOf ("voiceView");
    // The left edge, less the 22 px margin, is the column width computed with 0.52f.
    EXPECT_EQ (view.getX() - 22, 844);
    // The view runs from 866 to 1647 (1669 - 22), which is 781 px.
    EXPECT_EQ (view.getWidth(), 781);
}

// Adds 100 px of height and checks who takes it. The header, the oscillator and LFO rows and the
// LFO slots stay put; the voice view grows; the knob rows share the extra; everything below moves
// down 100.
TEST_F (EditorFixture, ExtraHeightGoesToTheUpperPart)
{
    openEditor();
    // Taken before the resize, so each control's place can be compared with itself afterwards.
    const auto before = allBounds();
    // Only the height changes, so no x or width is expected to move.
    editor->setSize (1320, 1260);
    const auto after = allBounds();

    // The header row sits at the top and never moves with height.
    const std::set<juce::String> header { "presetBox", "randomButton", "saveButton", "loadButton" };
    // The rows above the knob grid keep their places when the window grows taller.
    const std::set<juce::String> upperFixed { "osc1Label", "osc2Label", "waveformBox", "waveform2Box", "lfoTitleLabel",
                                              "lfoShapeLabel", "lfoShapeBox", "lfoRateLabel", "lfoRateKnob",
                                              "lfoSyncButton", "lfoDivisionLabel", "lfoDivisionBox" };
    // The same three rows as in openingSizeLayout; the name decides which row a caption or knob
    // belongs to.
    const juce::StringArray knobRows[] {
        { "oscMix", "detune", "attack", "decay", "sustain" },
        { "release", "cutoff", "resonance", "filterEnv", "drive" },
        { "spread", "depth", "motion", "gain", "noise" },
    };
    // 354 px of knob rows become 454: 151, then 151, then 152.
    const int rowTop[] { 314, 465, 616 };
    // Splitting 454 into three leaves 151 and a remainder of 1, and the remainder goes to the last
    // row. Tops follow from 314: 314 + 151 = 465 and 465 + 151 = 616.
    const int rowHeight[] { 151, 151, 152 };

    // Returns the row index of a knob or its caption, or -1 for any other control.
    auto knobRowOf = [&] (const juce::String& name) -> int
    {
        for (int row = 0; row < 3; ++row)
            for (auto& stem : knobRows[row])
                if (name == stem + "Knob" || name == stem + "Label")
                    return row;
        return -1;
    };

    // Every control falls into exactly one branch below, so none escapes a check.
    for (auto& [name, old] : before)
    {
        const auto now = after.at (name);

        // The LFO destination and amount slots are matched by prefix because they carry an index
        // suffix.
        if (header.count (name) > 0 || upperFixed.count (name) > 0 || name.startsWith ("lfoDestination")
            || name.startsWith ("lfoAmount"))
        {
            EXPECT_EQ (now, old) << name;
        }
        else if (name == "voiceView")
        {
            // The view keeps its place and width and takes all 100 px of height: 590 becomes 690.
            EXPECT_EQ (now, old.withHeight (old.getHeight() + 100));
        }
        else if (const auto row = knobRowOf (name); row >= 0)
        {
            // Columns keep their x and width; only y and height change.
            const auto column = old.getX();
            // A caption sits 4 px below its row top and keeps its 17 px height. A knob starts 17
            // px below the row top and fills the rest: in the last row, 152 - 17 = 135.
            const auto expected = name.endsWith ("Label") ? Rect (column, rowTop[row] + 4, old.getWidth(), 17)
                                                          : Rect (column, rowTop[row] + 17, old.getWidth(), rowHeight[row] - 17);
            EXPECT_EQ (now, expected) << name;
        }
        else
        {
            // Covers the pattern, experimental and keyboard bands, which all sit below the grown
            // area.
            EXPECT_EQ (now, old.translated (0, 100)) << name << " is in a band below the upper part";
        }
    }

    // Both panels move down by the full 100 px, matching the shift of the controls inside them.
    const auto panels = Editor::getPanelBounds (1320, 1260);
    EXPECT_EQ (panels.pattern, Rect (22, 930, 1276, 178));
    EXPECT_EQ (panels.experimental, Rect (22, 782, 1276, 142));
}

// Adds 180 px of width. The preset box and the random button stay left-aligned, and the save and
// load buttons follow the right edge.
TEST_F (EditorFixture, WiderWindowMovesOnlyTheRightHeaderButtons)
{
    openEditor();
    editor->setSize (1500, 1160);

    EXPECT_EQ (boundsOf ("presetBox"), Rect (285, 30, 184, 38));
    EXPECT_EQ (boundsOf ("randomButton"), Rect (475, 30, 112, 38));
    // 1500 - 1320 = 180 is the whole shift; the gap to the right edge is kept.
    EXPECT_EQ (boundsOf ("saveButton"), Rect (1153 + 180, 30, 68, 38));
    EXPECT_EQ (boundsOf ("loadButton"), Rect (1227 + 180, 30, 68, 38));
}

// Crosses five widths with four heights, including sizes that do not divide evenly, such as 1437
// and 1233, so rounding cannot drift controls off their painted panels.
TEST_F (EditorFixture, PaintedPanelsFrameTheirControlsAtEverySize)
{
    openEditor();

    // Each pair is applied with setSize and then compared with getPanelBounds for the same size,
    // so layout and painting must agree at all twenty sizes.
    for (int width : { 1100, 1320, 1437, 1669, 1700 })
    {
        for (int height : { 1040, 1160, 1233, 1350 })
        {
            editor->setSize (width, height);
            const auto panels = Editor::getPanelBounds (width, height);
            // The inner area is the panel inset by 8 px horizontally and 7 px vertically; the
            // controls must start, end and reach exactly at these edges.
            const auto patternInner = panels.pattern.reduced (8, 7);
            auto experimentalInner = panels.experimental.reduced (8, 7);
            const auto context = juce::String (width) + " x " + juce::String (height);

            // At the opening size the panel (22, 830) inset gives (30, 837), the arp button's
            // top-left.
            EXPECT_EQ (boundsOf ("arpEnabledButton").getPosition(), patternInner.getPosition()) << context;
            // At the opening size, 314 + 976 = 1290 = 1298 - 8.
            EXPECT_EQ (boundsOf ("transportLabel").getRight(), patternInner.getRight()) << context;
            // The step row stops 5 px short of the inner bottom. At the opening size, 942 + 54 =
            // 996 = 1001 - 5.
            EXPECT_EQ (boundsOf ("stepButtons[15]").getBottom(), patternInner.getBottom() - 5) << context;
            // removeFromTop cuts the 22 px title strip off the inner area, so the next line
            // compares the knob with what remains below the title.
            EXPECT_EQ (boundsOf ("experimentalTitleLabel"), experimentalInner.removeFromTop (22)) << context;
            // The key-track knob is the lowest control in its column, and its bottom meets the
            // inner bottom. At the opening size, 775 + 42 = 817 = 689 + 128.
            EXPECT_EQ (boundsOf ("filterKeyTrackKnob").getBottom(), experimentalInner.getBottom()) << context;
        }
    }
}

//==============================================================================
// What the user sees: dials, texts and keys at the smallest, opening and largest size

const std::pair<int, int> windowSizes[] { { 1100, 1040 }, { 1320, 1160 }, { 1700, 1350 } };

// Formats a size for failure messages, as in "1320 x 1160".
juce::String sizeName (std::pair<int, int> size)
{
    return juce::String (size.first) + " x " + juce::String (size.second);
}

/** The editable text box a knob shows its value in. */
juce::Label& valueBoxOf (juce::Slider& knob)
{
    // Takes the first Label child the slider holds; a rotary slider is expected to have just one,
    // its value box.
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return *box;

    // Thrown as an exception, so a knob with no value box fails its test at once.
    throw std::logic_error ("a knob without a value box");
}

/** The places along a dial's travel where its thumb reaches furthest out: at the start and the
    end it hangs below the dial's centre, in the middle it stands on top of the dial. */
const std::pair<const char*, double> thumbReaches[] { { "minimum", 0.0 }, { "middle", 0.5 }, { "maximum", 1.0 } };

/** Where a knob's own painting leaves ink, in its coordinates, with the thumb at the given
    proportion of its travel. Painted with room around it, so nothing is clipped at the knob's
    edges and a dial that spills over them shows. The knob is left at that value, unannounced. */
Rect paintedDial (juce::Slider& knob, double proportion)
{
    // 12 px on each side gives the painting room to spill past the knob's edges, where the scan
    // can still see it.
    constexpr int room = 12;
    // Converts a proportion of travel into a value in the knob's own range, so dials with skewed
    // or stepped ranges are sampled at the same points along their travel.
    knob.setValue (knob.proportionOfLengthToValue (proportion), juce::dontSendNotification);

    // The final true clears the image to transparent, so any pixel with alpha above 0 was painted
    // by the knob.
    juce::Image image (juce::Image::ARGB, knob.getWidth() + 2 * room, knob.getHeight() + 2 * room, true);
    {
        // The Graphics context lives only inside this block; leaving the block ends it before the
        // pixels are read.
        juce::Graphics g (image);
        g.setOrigin ({ room, room });
        // Calls only the knob's own paint; children such as the value box are not drawn, so the
        // ink is the dial alone.
        knob.paint (g);
    }

    // An empty rectangle is the start; getUnion with an empty rectangle would not give the first
    // pixel's own rectangle, hence the isEmpty test.
    Rect ink;
    // Scans every pixel. The whole image is at most a few hundred pixels on each side, so a full
    // scan stays cheap.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ink = ink.isEmpty() ? Rect (x, y, 1, 1) : ink.getUnion (Rect (x, y, 1, 1));

    // Moves the result back into knob coordinates: ink at image x 10 becomes -2, just left of the
    // knob.
    return ink.translated (-room, -room);
}

/** Everything a knob's dial covers on its way from one end of its travel to the other. */
Rect paintedDialOverItsTravel (juce::Slider& knob)
{
    // Starts empty and grows to cover the three thumb positions in thumbReaches.
    Rect covered;
    // Each paintedDial call leaves the knob at that reach, so after the loop the knob rests at its
    // maximum.
    for (auto& reach : thumbReaches)
        covered = covered.getUnion (paintedDial (knob, reach.second));
    // Used for overlap checks, where a dial must stay clear of text wherever its thumb stands.
    return covered;
}

/** Where a label's text leaves ink, in the window's coordinates: the label's own drawing, shape
    by shape. */
juce::Rectangle<float> inkOf (juce::Label& label, juce::Component& window)
{
    // Uses the label's own look and feel, so the font and border match what the label paints.
    auto& look = label.getLookAndFeel();
    // The font comes from the look and feel rather than the label, because that is the font drawn
    // on screen.
    const auto font = look.getLabelFont (label);
    // The text area is the label's bounds less its border, the same area the label draws into.
    const auto area = look.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

    juce::GlyphArrangement glyphs;
    // addFittedText lays out the text much as the look and feel draws a label. The line count is
    // the area height divided by the font height, at least 1: a 17 px area with an 11 px font
    // allows 1 line.
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    // The glyph outlines give a tighter box than the label's bounds, so two labels may touch as
    // rectangles as long as their letters do not.
    juce::Path shapes;
    glyphs.createPath (shapes);
    // Converted into the window's coordinates so ink from labels nested at different depths can be
    // compared directly.
    return window.getLocalArea (&label, shapes.getBounds());
}

// Every knob, at three sizes and three thumb positions, must paint a dial of at least the minimum
// size, inside its own bounds and clear of its value box.
TEST_F (EditorFixture, EveryKnobShowsADialOfAtLeast36PxInsideItsRectangle)
{
    openEditor();

    // Runs the three sizes in windowSizes: smallest, opening and largest.
    for (auto size : windowSizes)
    {
        editor->setSize (size.first, size.second);

        for (auto& [name, component] : controls)
        {
            // Only sliders have dials; every other control in the map is skipped.
            auto* knob = dynamic_cast<juce::Slider*> (component);
            if (knob == nullptr)
                continue;

            // Three thumb positions are sampled because the dial's painted extent changes with the
            // thumb, as thumbReaches describes.
            for (auto& [where, proportion] : thumbReaches)
            {
                // The painting leaves the knob at this value without notification, so no bound
                // parameter is written.
                const auto dial = paintedDial (*knob, proportion);
                const auto context = name + " at " + sizeName (size) + ", thumb at its " + where;
                // Both sides are measured, so a dial squashed flat in a low rectangle fails even
                // when it is wide.
                EXPECT_GE (dial.getWidth(), SmoothSlider::minimumDialSize) << context;
                EXPECT_GE (dial.getHeight(), SmoothSlider::minimumDialSize) << context;
                // Containment in the local bounds means no part of the dial is clipped at the
                // knob's edges.
                EXPECT_TRUE (knob->getLocalBounds().contains (dial)) << context << ": " << dial.toString();
                // The box bounds are in the slider's coordinates, the same space as the painted
                // dial.
                EXPECT_FALSE (dial.intersects (valueBoxOf (*knob).getBounds()))
                    << context << ": " << dial.toString() << " and the box " << valueBoxOf (*knob).getBounds().toString();
            }
        }
    }
}

// Collects the ink of every text and dial in the window and asserts that no two overlap, at each
// of the three sizes.
TEST_F (EditorFixture, NoTextOverlapsAnotherTextOrADial)
{
    openEditor();
    // Calls the editor's timer tick directly, so the transport label has text to measure without
    // waiting for a real timer.
    editor->timerCallback();   // the transport readout gets its text

    for (auto size : windowSizes)
    {
        // The comparison list is rebuilt at each size, so every pair is checked against the same
        // layout.
        editor->setSize (size.first, size.second);
        std::vector<std::pair<juce::String, juce::Rectangle<float>>> shown;

        for (auto& [name, component] : controls)
        {
            // Plain labels contribute their glyph ink.
            if (auto* label = dynamic_cast<juce::Label*> (component))
                shown.emplace_back (name, inkOf (*label, *editor));

            // A knob contributes two entries: its dial over the whole travel, and the text in its
            // value box.
            if (auto* knob = dynamic_cast<juce::Slider*> (component))
            {
                // The dial box is converted to float window coordinates to sit alongside the glyph
                // rectangles.
                shown.emplace_back (name + " dial", editor->getLocalArea (knob, paintedDialOverItsTravel (*knob).toFloat()));
                // The value box's text is measured like any label, through its own font and
                // border.
                shown.emplace_back (name + " value", inkOf (valueBoxOf (*knob), *editor));
            }

            // Combo boxes show their selected item through a child label, whose text is measured
            // the same way.
            if (auto* box = dynamic_cast<juce::ComboBox*> (component))
                for (auto* child : box->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        shown.emplace_back (name + " text", inkOf (*label, *editor));
        }

        // Compares every pair once: with n entries this makes n * (n - 1) / 2 checks, and each
        // failure names both entries and their rectangles.
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i].second.intersects (shown[j].second))
                    << shown[i].first << " " << shown[i].second.toString() << " overlaps " << shown[j].first << " "
                    << shown[j].second.toString() << " at " << sizeName (size);
    }
}

// The on-screen keyboard must start at its lowest key and span its strip with no space left over,
// at the three sizes.
TEST_F (EditorFixture, TheKeysFillTheKeyboardStrip)
{
    openEditor();
    // The cast throws std::bad_cast if the control is not a MidiKeyboardComponent.
    auto& keyboard = dynamic_cast<juce::MidiKeyboardComponent&> (control ("keyboardComponent"));

    for (auto size : windowSizes)
    {
        editor->setSize (size.first, size.second);
        // Read after setSize, so it is the strip width at this size.
        const auto width = (float) keyboard.getWidth();

        // Key 36 is the first key shown, which is also the start of the keyboard's range (see
        // KeyboardOffersNotes36To96).
        EXPECT_EQ (keyboard.getLowestVisibleKey(), 36) << sizeName (size);
        // The first key starts within a hundredth of a pixel of the left edge, so nothing is
        // scrolled.
        EXPECT_NEAR (keyboard.getKeyStartPosition (36), 0.0f, 0.01f) << sizeName (size);
        // The total width of all keys is within 1 px of the strip width: the key width is set to
        // fill it.
        EXPECT_NEAR (keyboard.getTotalKeyboardWidth(), width, 1.0f) << sizeName (size);
        // And never wider than the strip, beyond a float tolerance, or the last key would be cut
        // off.
        EXPECT_LE (keyboard.getTotalKeyboardWidth(), width + 0.01f) << sizeName (size);

        // With every key in view, the scroll buttons stay hidden.
        for (auto* child : keyboard.getChildren())
            EXPECT_FALSE (child->isVisible()) << sizeName (size);
    }
}

//==============================================================================
// Bindings

struct Binding
{
    // The parameter's ID in the processor's apvts.
    const char* parameterId;
    // The control's name as a key of the test-access map.
    const char* control;
};

// One entry per parameter with a control. Parameters not listed here are expected to be sequencer
// steps, as AParameterChangeMovesOnlyItsOwnControl counts.
const Binding bindings[] {
    { "waveform", "waveformBox" }, { "waveform2", "waveform2Box" },
    { "oscMix", "oscMixKnob" }, { "detune", "detuneKnob" }, { "noise", "noiseKnob" }, { "attack", "attackKnob" },
    { "decay", "decayKnob" }, { "sustain", "sustainKnob" }, { "release", "releaseKnob" }, { "cutoff", "cutoffKnob" },
    { "resonance", "resonanceKnob" }, { "filterEnv", "filterEnvKnob" }, { "drive", "driveKnob" },
    { "spread", "spreadKnob" }, { "depth", "depthKnob" }, { "motion", "motionKnob" }, { "gain", "gainKnob" },
    { "filterType", "filterTypeBox" },
    { "filterKeyTrack", "filterKeyTrackKnob" }, { "chorusMix", "chorusMixKnob" }, { "chorusRate", "chorusRateKnob" },
    { "chorusDepth", "chorusDepthKnob" }, { "delayMix", "delayMixKnob" }, { "delayTime", "delayTimeKnob" },
    { "delayFeedback", "delayFeedbackKnob" },
    { "delaySync", "delaySyncButton" }, { "delayDivision", "delayDivisionBox" },
    { "reverbMix", "reverbMixKnob" }, { "reverbSize", "reverbSizeKnob" }, { "reverbDamping", "reverbDampingKnob" },
    { "lfoShape", "lfoShapeBox" }, { "lfoRate", "lfoRateKnob" }, { "lfoSync", "lfoSyncButton" },
    { "lfoDivision", "lfoDivisionBox" },
    { "lfoDestination1", "lfoDestinationBoxes[0]" }, { "lfoAmount1", "lfoAmountKnobs[0]" },
    { "lfoDestination2", "lfoDestinationBoxes[1]" }, { "lfoAmount2", "lfoAmountKnobs[1]" },
    { "lfoDestination3", "lfoDestinationBoxes[2]" }, { "lfoAmount3", "lfoAmountKnobs[2]" },
    { "arpEnabled", "arpEnabledButton" }, { "holdEnabled", "holdEnabledButton" },
    { "arpPattern", "arpPatternBox" }, { "arpRate", "arpRateBox" },
    { "arpOctaves", "arpOctavesKnob" }, { "arpGate", "arpGateKnob" },
    { "seqEnabled", "seqEnabledButton" },
    { "seqRoot", "seqRootBox" }, { "seqScale", "seqScaleBox" }, { "seqRate", "seqRateBox" },
};

/** What a bound control shows, as the plain value of its parameter. */
double shownValue (juce::Component& control, juce::RangedAudioParameter& parameter)
{
    // A slider shows its parameter's plain value directly, in the same units.
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        return slider->getValue();

    // A combo box shows an index. Item k of n maps to k / (n - 1) normalised: for seqRoot's 12
    // items, index 5 gives 5 / 11.
    if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
    {
        // Item k of a box stands for the k-th legal value of its parameter.
        const auto steps = box->getNumItems() - 1;
        // convertFrom0to1 turns that normalised position into the plain value, so a box can be
        // compared with the parameter's value in the same units.
        return parameter.convertFrom0to1 ((float) box->getSelectedItemIndex() / (float) steps);
    }

    // Any other bound control must be a button; the reference cast throws std::bad_cast if not.
    auto& button = dynamic_cast<juce::Button&> (control);
    // A toggle is compared as 1 or 0, the plain values of an on/off parameter.
    return button.getToggleState() ? 1.0 : 0.0;
}

/** Changes a control as a user would, to a value other than the one it shows. */
void moveControl (juce::Component& control)
{
    // Sliders move to 30% or 70% of their travel, whichever is further from the current value, so
    // the value always changes.
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
    {
        // The half-way point is taken in value terms, start + length / 2, not as a proportion of
        // travel.
        const auto range = slider->getRange();
        // A slider at 0.8 of a 0..1 range is above 0.5, so it goes to the 0.3 position.
        const auto target = slider->getValue() > range.getStart() + range.getLength() * 0.5 ? 0.3 : 0.7;
        // sendNotificationSync makes the slider's listeners, and so its parameter, update before
        // this call returns.
        slider->setValue (slider->proportionOfLengthToValue (target), juce::sendNotificationSync);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
    {
        // Steps to the next item and wraps: the last of four items goes back to index 0. A box
        // with a single item would stay on it.
        box->setSelectedItemIndex ((box->getSelectedItemIndex() + 1) % box->getNumItems(), juce::sendNotificationSync);
    }
    else
    {
        // As in shownValue, anything that is not a slider or a box must be a button.
        auto& button = dynamic_cast<juce::Button&> (control);
        // Flips the toggle and notifies synchronously, as a click would.
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    }
}

// A map keyed by parameter ID, so two snapshots can be compared value by value.
std::map<juce::String, float> allPlainValues (QuorvaleAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    // Parameters that are not RangedAudioParameter are skipped, since they carry no parameter ID.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = plainValue (processor, ranged->getParameterID());
    // Every parameter with an ID appears once; map order is by ID.
    return values;
}

// Moves every bound parameter off its default before opening, so a control that only kept its own
// starting value would be caught.
TEST_F (EditorFixture, EveryBoundControlShowsItsParameterOnOpening)
{
    // Move every parameter away from its default first, so a control that merely kept its own
    // starting value would be caught.
    for (auto& binding : bindings)
    {
        // A missing ID in bindings fails here with that ID named.
        auto* parameter = processor.apvts.getParameter (binding.parameterId);
        ASSERT_NE (parameter, nullptr) << binding.parameterId;
        // Normalised values: a default below 0.5 goes to 0.8, any other to 0.2, so the new value
        // is always at least 0.3 away from the default.
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    }

    // Opened only after every parameter has moved, so the controls must read the processor's
    // current state on opening.
    openEditor();

    // Compares each bound control's shown value with the parameter's plain value.
    for (auto& binding : bindings)
    {
        auto& parameter = *processor.apvts.getParameter (binding.parameterId);
        const auto plain = plainValue (processor, binding.parameterId);
        // The tolerance is relative, 1e-5 of the value's size, plus 1e-6 for values near zero:
        // 4000 may be off by 0.04.
        EXPECT_NEAR (shownValue (control (binding.control), parameter), plain, std::abs (plain) * 1.0e-5 + 1.0e-6)
            << binding.control;
    }
}

// Checks the item lists, with IDs numbered 1 upwards in order, for a sample of boxes.
TEST_F (EditorFixture, ComboBoxesHoldTheirItems)
{
    openEditor();

    // Joins the item texts with "|" so a whole list compares as one string.
    auto itemTexts = [this] (const juce::String& name)
    {
        auto& box = dynamic_cast<juce::ComboBox&> (control (name));
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            // IDs must be index + 1, which the seqRoot test relies on when it selects by ID.
            EXPECT_EQ (box.getItemId (i), i + 1) << name;
            texts.add (box.getItemText (i));
        }
        return texts.joinIntoString ("|");
    };

    // Presets are listed in the header box in this order.
    EXPECT_EQ (itemTexts ("presetBox"), "INIT ORBIT|WIDE SWARM|GLASS PLANET|ANGRY MOONS");
    EXPECT_EQ (itemTexts ("seqRootBox"), "C2|C#2|D2|D#2|E2|F2|F#2|G2|G#2|A2|A#2|B2");
    EXPECT_EQ (itemTexts ("lfoDestinationBoxes[2]"),
               "None|Pitch|Osc Mix|Detune|Noise|Cutoff|Resonance|Filter Env|Drive|Spread|Depth|Motion|Output");
    EXPECT_EQ (itemTexts ("delayDivisionBox"), "1/4|1/8 dotted|1/8|1/16 dotted|1/16");
    EXPECT_EQ (itemTexts ("arpPatternBox"), "Up|Down|Up / Down|Random");
    EXPECT_EQ (itemTexts ("seqRateBox"), "1/8|1/16|1/32");

    auto& presets = dynamic_cast<juce::ComboBox&> (control ("presetBox"));
    // A fresh processor shows the first preset's name.
    EXPECT_EQ (presets.getText(), "INIT ORBIT");
}

// The seqRoot parameter's plain value is a MIDI note number shown as a note name.
TEST_F (EditorFixture, SequencerRootShowsItsNoteName)
{
    // Set before opening, so the box must show the processor's value from the start.
    setPlain (processor, "seqRoot", 53.0f);
    openEditor();

    auto& box = dynamic_cast<juce::ComboBox&> (control ("seqRootBox"));
    // 53 is F2, the sixth item: C2 at index 0 stands for note 48.
    EXPECT_EQ (box.getText(), "F2");

    // ID 12 is index 11, the last item B2.
    box.setSelectedId (12, juce::sendNotificationSync);
    // 11 / 11 normalises to 1, which convertFrom0to1 maps to the top of the range, 59.
    EXPECT_EQ (plainValue (processor, "seqRoot"), 59.0f);
}

// Attaching controls on opening must not write any parameter back.
TEST_F (EditorFixture, OpeningChangesNoParameter)
{
    // The snapshot covers every parameter, unbound ones included.
    const auto before = allPlainValues (processor);
    openEditor();
    EXPECT_EQ (allPlainValues (processor), before);
}

// For each binding in turn, moves the control and checks that only its parameter changed.
TEST_F (EditorFixture, MovingAControlWritesItsOwnParameterAndNoOther)
{
    openEditor();
    std::set<juce::String> written;

    for (auto& binding : bindings)
    {
        // A fresh snapshot before each move, so each change is attributed to the control just
        // moved.
        const auto before = allPlainValues (processor);
        auto& c = control (binding.control);
        moveControl (c);
        const auto after = allPlainValues (processor);

        // isExactly compares without tolerance, so even a tiny rounding write is counted as
        // written.
        for (auto& [id, value] : after)
            if (! isExactly (value, before.at (id)))
                written.insert (id);

        // The move must change the bound parameter itself.
        EXPECT_NE (after.at (binding.parameterId), before.at (binding.parameterId)) << binding.control;
        // The control then shows the parameter's new plain value, within the relative tolerance
        // used throughout.
        EXPECT_NEAR (shownValue (c, *processor.apvts.getParameter (binding.parameterId)), after.at (binding.parameterId),
                     std::abs (after.at (binding.parameterId)) * 1.0e-5 + 1.0e-6) << binding.control;
    }

    // Fifty controls, fifty parameters: none of them a sequencer step.
    EXPECT_EQ (written.size(), std::size (bindings));
    // Sequencer steps must stay untouched by every bound control.
    for (auto& id : written)
        EXPECT_FALSE (id.startsWith ("seqStep")) << id;
}

// Moves each parameter from the processor side and checks that exactly one control follows it, or
// none for a sequencer step.
TEST_F (EditorFixture, AParameterChangeMovesOnlyItsOwnControl)
{
    openEditor();

    // Inverts bindings so each parameter ID leads to its control's name.
    std::map<juce::String, const char*> controlOf;
    for (auto& binding : bindings)
        controlOf[binding.parameterId] = binding.control;

    // Reads every bound control's shown value, keyed by control name.
    auto shownValues = [this]
    {
        std::map<juce::String, double> shown;
        for (auto& binding : bindings)
            shown[binding.control] = shownValue (control (binding.control), *processor.apvts.getParameter (binding.parameterId));
        return shown;
    };

    // Counts the parameters that have no control.
    int unboundParameters = 0;

    // Goes over every parameter the processor exposes, not just the bound ones.
    for (auto* p : processor.getParameters())
    {
        // The reference cast throws std::bad_cast if any parameter is not a RangedAudioParameter,
        // failing the test.
        auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (*p);
        const auto id = parameter.getParameterID();
        const auto before = shownValues();

        // 0.9 or 0.1 normalised, so each parameter moves at least 0.4 of its range.
        parameter.setValueNotifyingHost (parameter.getValue() < 0.5f ? 0.9f : 0.1f);
        const auto after = shownValues();

        for (auto& [name, value] : after)
        {
            // A parameter absent from controlOf has no own control, so every control must keep its
            // value.
            const bool isOwnControl = controlOf.count (id) > 0 && name == controlOf.at (id);
            if (isOwnControl)
                EXPECT_NEAR (value, plainValue (processor, id), std::abs (value) * 1.0e-5 + 1.0e-6) << id;
            else
                EXPECT_EQ (value, before.at (name)) << id << " moved " << name;
        }

        // An unbound parameter must be a sequencer step.
        if (controlOf.count (id) == 0)
        {
            EXPECT_TRUE (id.startsWith ("seqStep")) << id << " has no control";
            ++unboundParameters;
        }
    }

    // Exactly sixteen parameters have no control.
    EXPECT_EQ (unboundParameters, 16);
}

// Both toggles are labelled "SYNC", so this checks that each writes its own parameter and not the
// other's.
TEST_F (EditorFixture, TheTwoSyncTogglesBindDifferentParameters)
{
    // Both start off, so each toggle below is seen turning its own parameter on.
    setPlain (processor, "lfoSync", 0.0f);
    setPlain (processor, "delaySync", 0.0f);
    openEditor();

    auto& lfoSync = dynamic_cast<juce::Button&> (control ("lfoSyncButton"));
    auto& delaySync = dynamic_cast<juce::Button&> (control ("delaySyncButton"));
    EXPECT_EQ (lfoSync.getButtonText(), "SYNC");
    EXPECT_EQ (delaySync.getButtonText(), "SYNC");

    // Turning on the LFO toggle must leave the delay sync at 0.
    lfoSync.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "lfoSync"), 1.0f);
    EXPECT_EQ (plainValue (processor, "delaySync"), 0.0f);

    // Turned off first, so the next step checks the delay toggle alone.
    lfoSync.setToggleState (false, juce::sendNotificationSync);
    delaySync.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "lfoSync"), 0.0f);
    EXPECT_EQ (plainValue (processor, "delaySync"), 1.0f);
}

//==============================================================================
// Value boxes

/** Types a text into a knob's value box as a user would, and enters it. */
void typeInto (juce::Slider& knob, const juce::String& text)
{
    // Finds the value box by its child type, as valueBoxOf does for every knob.
    auto& box = valueBoxOf (knob);
    // showEditor creates the box's text editor; the next line stops if none appeared.
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    // false: setting the text sends no change message, as typing would go through the editor
    // before Return.
    box.getCurrentTextEditor()->setText (text, false);
    // hideEditor (false) keeps the text, which commits it through the slider, as Return does.
    box.hideEditor (false);
    // Lets queued messages run, so parameter updates posted asynchronously land before the test
    // reads the value.
    pumpPendingMessages();
}

/** How wide a text is drawn in the box's font, without any squeezing. */
float naturalWidth (const juce::Label& box, const juce::String& text)
{
    // A single line with no fitting or squeezing, so the width is the text's full natural width.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (box.getFont(), text, 0.0f, 0.0f);
    // Glyphs 0 to the end, with trailing whitespace included, so a value ending in a space still
    // counts its full width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// One knob with a unit: the value it is set to, the text it must then show, and typed texts with
// their results.
struct UnitCase
{
    // ID in the apvts.
    const char* parameterId;
    // Control name in the test-access map.
    const char* knob;
    // Plain value set before checking the shown text.
    float value;
    // Exact text the value box must show for that value.
    const char* shown;
    // Typed text paired with the plain value it must give; typed in order, each from the state the
    // previous one left.
    std::vector<std::pair<const char*, float>> typed;
};

// The knobs whose value boxes carry a unit. The count of knobs with a non-empty suffix must equal
// the length of this list.
const UnitCase unitCases[] {
    { "cutoff",     "cutoffKnob",     4000.0f, "4000 Hz",  { { "1234 Hz", 1234.0f }, { "567", 567.0f }, { "890Hz", 890.0f } } },
    { "delayTime",  "delayTimeKnob",  375.0f,  "375 ms",   { { "500 ms", 500.0f }, { "250", 250.0f } } },
    { "gain",       "gainKnob",       -8.0f,   "-8.0 dB",  { { "-12.5 dB", -12.5f }, { "-3", -3.0f } } },
    { "drive",      "driveKnob",      2.0f,    "2.0 dB",   { { "6 dB", 6.0f }, { "1.5", 1.5f } } },
    { "attack",     "attackKnob",     0.02f,   "0.020 s",  { { "1.5 s", 1.5f }, { "0.25", 0.25f } } },
    { "decay",      "decayKnob",      0.25f,   "0.250 s",  { { "2 s", 2.0f }, { "0.5", 0.5f } } },
    { "release",    "releaseKnob",    0.4f,    "0.400 s",  { { "3.25 s", 3.25f }, { "1", 1.0f } } },
    { "detune",     "detuneKnob",     7.0f,    "7.00 st",  { { "-12 st", -12.0f }, { "3.5", 3.5f } } },
    { "chorusRate", "chorusRateKnob", 0.8f,    "0.80 Hz",  { { "2.5 Hz", 2.5f }, { "1", 1.0f } } },
    { "lfoRate",    "lfoRateKnob",    1.0f,    "1.00 Hz",  { { "12 Hz", 12.0f }, { "0.5", 0.5f } } },
    { "arpGate",    "arpGateKnob",    70.0f,   "70%",      { { "40%", 40.0f }, { "55", 55.0f }, { "90 %", 90.0f } } },
};

// Each knob with a unit must show it, and must take values typed with the unit, without it, or
// with the unit run into the number.
TEST_F (EditorFixture, LabelledKnobsShowTheirUnitAndTakeTypedValuesWithOrWithoutIt)
{
    openEditor();

    for (auto& c : unitCases)
    {
        auto& knob = dynamic_cast<juce::Slider&> (control (c.knob));
        // The box is read right after setting the parameter, so the knob's display follows the
        // processor at once.
        setPlain (processor, c.parameterId, c.value);
        // The unit and the decimals shown differ by knob, for example "-8.0 dB" and "0.020 s".
        EXPECT_EQ (valueBoxOf (knob).getText(), c.shown) << c.knob;

        for (auto& [text, expected] : c.typed)
        {
            // Each typed case starts from the state the previous one left, which is why the
            // expected values never depend on the first value.
            typeInto (knob, text);
            // Tolerance is relative: 1e-4 of |expected|, or 1e-4 for values under 1.
            EXPECT_NEAR (plainValue (processor, c.parameterId), expected, 1.0e-4f * std::max (1.0f, std::abs (expected)))
                << c.knob << " typed " << text;
        }
    }

    // Knobs whose parameters have no unit show the bare number, and hosts still see the
    // parameter's own text.
    EXPECT_EQ (valueBoxOf (dynamic_cast<juce::Slider&> (control ("oscMixKnob"))).getText(), "0.250");
    // Sets cutoff again, because the typed cases above left it at 890.
    setPlain (processor, "cutoff", 4000.0f);
    // The parameter's own text has no unit, so a host shows only the number while the box adds "
    // Hz".
    EXPECT_EQ (processor.apvts.getParameter ("cutoff")->getCurrentValueAsText(), juce::String ("4000"));

    // Counts every knob in the window that shows a unit suffix.
    int knobsWithUnits = 0;
    // The if-initialiser keeps the cast and the null check on one line.
    for (auto& [name, component] : controls)
        if (auto* knob = dynamic_cast<juce::Slider*> (component); knob != nullptr && knob->getTextValueSuffix().isNotEmpty())
            ++knobsWithUnits;
    // Matches unitCases, so a new unit on a knob needs a case here.
    EXPECT_EQ (knobsWithUnits, (int) std::size (unitCases));
}

// At the opening size, the widest value text of each unit knob must fit its box without squeezing.
TEST_F (EditorFixture, EveryValueWithItsUnitFitsItsBoxAtTheOpeningSize)
{
    openEditor();

    for (auto& c : unitCases)
    {
        auto& knob = dynamic_cast<juce::Slider&> (control (c.knob));
        auto& box = valueBoxOf (knob);
        // The room is the box's width less its border, the space the text is drawn in.
        const auto room = (float) box.getBorderSize().subtractedFrom (box.getLocalBounds()).getWidth();

        // Seven points across the travel, both ends included, where value texts of different
        // lengths appear.
        for (auto proportion : { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0 })
        {
            // The text comes from the slider's own formatting, the same text the box would show at
            // that value.
            const auto text = knob.getTextFromValue (knob.proportionOfLengthToValue (proportion));
            // naturalWidth gives the unsqueezed width, so a text the label would have to compress
            // still fails.
            EXPECT_LE (naturalWidth (box, text), room) << c.knob << " \"" << text << "\" in a box " << room << " px wide";
        }
    }
}

/** A text typed into a knob's value box, and the value it gives: a number, or none when the
    text must leave the value where it was. */
struct TypedCase
{
    // Control name in the test-access map.
    const char* knob;
    // ID in the apvts.
    const char* parameterId;
    // Plain value set before typing.
    float before;
    // Text typed into the box, exactly as given.
    const char* typed;
    // The value expected afterwards, or none when the typed text must leave it as it was.
    std::optional<float> after;
};

// An empty optional, read in the table as "must not change".
const std::optional<float> unchanged;

// Each row is checked twice: through the parameter's own text reading, and by typing into the box.
const TypedCase typedCases[] {
    // Each unit kind: the parameter's own unit, its scaled forms in any case and spacing, others.
    { "attackKnob",    "attack",    0.02f,  "50 ms",          0.05f },
    { "attackKnob",    "attack",    0.02f,  "250MS",          0.25f },
    { "attackKnob",    "attack",    0.02f,  "1.5 S",          1.5f },
    { "attackKnob",    "attack",    0.02f,  "20 Hz",          unchanged },
    { "attackKnob",    "attack",    0.02f,  "1 min",          unchanged },
    { "releaseKnob",   "release",   0.4f,   "8000 ms",        8.0f },
    { "delayTimeKnob", "delayTime", 375.0f, "0.5 s",          500.0f },
    { "delayTimeKnob", "delayTime", 375.0f, "0,25s",          250.0f },
    { "delayTimeKnob", "delayTime", 375.0f, "120 Ms",         120.0f },
    { "delayTimeKnob", "delayTime", 375.0f, "3 s",            1500.0f },
    { "delayTimeKnob", "delayTime", 375.0f, "1/8",            unchanged },
    { "cutoffKnob",    "cutoff",    4000.0f, "2 kHz",         2000.0f },
    { "cutoffKnob",    "cutoff",    4000.0f, "1,5khz",        1500.0f },
    { "cutoffKnob",    "cutoff",    4000.0f, "440 hz",        440.0f },
    { "cutoffKnob",    "cutoff",    4000.0f, "30 kHz",        20000.0f },
    { "cutoffKnob",    "cutoff",    4000.0f, "5 ms",          unchanged },
    { "lfoRateKnob",   "lfoRate",   1.0f,   "0.004 kHz",      4.0f },
    { "gainKnob",      "gain",      -8.0f,  "-12 db",         -12.0f },
    { "gainKnob",      "gain",      -8.0f,  "6 st",           unchanged },
    { "detuneKnob",    "detune",    7.0f,   "-5 ST",          -5.0f },
    { "detuneKnob",    "detune",    7.0f,   "3 semitones",    unchanged },
    { "arpGateKnob",   "arpGate",   70.0f,  "40 %",           40.0f },
    { "arpGateKnob",   "arpGate",   70.0f,  "40 ms",          unchanged },
    { "sustainKnob",   "sustain",   0.7f,   "50%",            unchanged },
    { "sustainKnob",   "sustain",   0.7f,   "0.3 s",          unchanged },
    { "arpOctavesKnob", "arpOctaves", 2.0f, "3 oct",          unchanged },

    // No number at all: nonsense, empty text, blanks, a unit alone, a sign alone.
    { "gainKnob",      "gain",      -8.0f,  "oops",           unchanged },
    { "attackKnob",    "attack",    0.02f,  "abc",            unchanged },
    { "gainKnob",      "gain",      -8.0f,  "",               unchanged },
    { "sustainKnob",   "sustain",   0.7f,   "   ",            unchanged },
    { "cutoffKnob",    "cutoff",    4000.0f, "Hz",            unchanged },
    { "delayTimeKnob", "delayTime", 375.0f, "ms",             unchanged },
    { "gainKnob",      "gain",      -8.0f,  "-",              unchanged },
    { "arpOctavesKnob", "arpOctaves", 2.0f, "two",            unchanged },
    { "sustainKnob",   "sustain",   0.7f,   "about 0.5",      unchanged },

    // Signs, blanks and decimal commas.
    { "gainKnob",      "gain",      -8.0f,  "- 6 dB",         -6.0f },
    { "gainKnob",      "gain",      -8.0f,  "+3",             0.0f },
    { "filterEnvKnob", "filterEnv", 0.35f,  "-0,5",           -0.5f },
    { "sustainKnob",   "sustain",   0.7f,   "  ,25  ",        0.25f },
    { "sustainKnob",   "sustain",   0.7f,   "+0.4",           0.4f },
    { "arpOctavesKnob", "arpOctaves", 2.0f, "3",              3.0f },
    { "arpOctavesKnob", "arpOctaves", 2.0f, "1,9",            1.0f },
    { "cutoffKnob",    "cutoff",    4000.0f, "20,000",        unchanged },

    // Words after the number or its unit, and a second separator.
    { "cutoffKnob",    "cutoff",    4000.0f, "440 Hz please", unchanged },
    { "sustainKnob",   "sustain",   0.7f,   "0.4 loud",       unchanged },
    { "cutoffKnob",    "cutoff",    4000.0f, "1,000.5",       unchanged },
};

::testing::AssertionResult takesTheTypedValue (float value, std::optional<float> expected, float before)
{
    // No expected value means the value must stay exactly as it was, with no tolerance.
    if (! expected.has_value())
    {
        // Exact comparison: even a tiny change counts as a change.
        if (isExactly (value, before))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "changed from " << before << " to " << value;
    }

    // With an expected value, the same relative tolerance as elsewhere: 1e-4 times the larger of 1
    // and |expected|.
    if (std::abs (value - *expected) <= 1.0e-4f * std::max (1.0f, std::abs (*expected)))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "gave " << value << " instead of " << *expected;
}

// Runs every row of typedCases through the parameter and the box, and for rejected texts also
// checks that the box text is restored.
TEST_F (EditorFixture, TypedTextWithoutANumberOrWithAnotherUnitLeavesTheValueAsItWas)
{
    openEditor();

    for (auto& c : typedCases)
    {
        auto& knob = dynamic_cast<juce::Slider&> (control (c.knob));
        auto& parameter = *processor.apvts.getParameter (c.parameterId);
        const auto context = juce::String (c.knob) + " typed \"" + c.typed + "\"";

        // Each row starts from its own before value, so the rows are independent of their order.
        setPlain (processor, c.parameterId, c.before);
        // Read back rather than taken from the row, because the parameter may store the set value
        // rounded.
        const auto before = plainValue (processor, c.parameterId);
        // Taken before typing, to compare with the box text after a rejected entry.
        const auto shownBefore = valueBoxOf (knob).getText();

        // The parameter's own reading of text, which hosts use too.
        EXPECT_TRUE (takesTheTypedValue (parameter.convertFrom0to1 (parameter.getValueForText (c.typed)), c.after, before))
            << context << ", read by the parameter";

        // typeInto commits the text and pumps messages, so the parameter holds its final value on
        // the next line.
        typeInto (knob, c.typed);
        EXPECT_TRUE (takesTheTypedValue (plainValue (processor, c.parameterId), c.after, before)) << context;

        // After a rejected entry the box must show its old text again, not the rejected one.
        if (! c.after.has_value())
        {
            // The comparison is exact, so even a reformatted old value fails.
            EXPECT_EQ (valueBoxOf (knob).getText(), shownBefore) << context;
        }
    }
}

//==============================================================================
// Looks

/** The knobs in low or narrow rectangles, whose value box moves beside the dial or shrinks so the
    dial keeps its size; every other knob has an 86 x 20 box below its dial. */
const std::map<juce::String, std::tuple<juce::Slider::TextEntryBoxPosition, int, int>> specialValueBoxes {
    { "lfoRateKnob",        { juce::Slider::TextBoxRight, 86, 20 } },
    { "filterKeyTrackKnob", { juce::Slider::TextBoxRight, 86, 20 } },
    { "delayFeedbackKnob",  { juce::Slider::TextBoxRight, 46, 20 } },
    { "arpOctavesKnob",     { juce::Slider::TextBoxRight, 24, 18 } },
    { "arpGateKnob",        { juce::Slider::TextBoxRight, 40, 20 } },
    { "lfoAmountKnobs[0]",  { juce::Slider::TextBoxBelow, 62, 15 } },
    { "lfoAmountKnobs[1]",  { juce::Slider::TextBoxBelow, 62, 15 } },
    { "lfoAmountKnobs[2]",  { juce::Slider::TextBoxBelow, 62, 15 } },
};

// Every knob must be a SmoothSlider with the rotary drag style, an editable box without outline,
// the colour of its panel, and the value box size from the table or the default.
TEST_F (EditorFixture, KnobsHaveEditableValueBoxesOfTheirSizeAndNoOutline)
{
    openEditor();
    // The knobs of the experimental panel, which take the experimental fill colour; all others
    // take the accent.
    const std::set<juce::String> experimental { "filterKeyTrackKnob", "chorusMixKnob", "chorusRateKnob",
                                                "chorusDepthKnob", "delayMixKnob", "delayTimeKnob", "delayFeedbackKnob",
                                                "reverbMixKnob", "reverbSizeKnob", "reverbDampingKnob" };
    // Counts the sliders found, to check the total at the end.
    int knobs = 0;

    for (auto& [name, component] : controls)
    {
        auto* knob = dynamic_cast<juce::Slider*> (component);
        if (knob == nullptr)
            continue;

        ++knobs;
        // The dynamic_cast checks the runtime type, so a plain juce::Slider fails here.
        EXPECT_NE (dynamic_cast<SmoothSlider*> (knob), nullptr) << name;
        // RotaryHorizontalVerticalDrag lets both horizontal and vertical drags turn the dial.
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << name;
        // Editable boxes are what typeInto and the value entry tests rely on.
        EXPECT_TRUE (knob->isTextBoxEditable()) << name;
        // An alpha of 0 means the box outline is fully transparent.
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxOutlineColourId).getAlpha(), 0) << name;
        // The fill colour is chosen by panel membership.
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId),
                   experimental.count (name) > 0 ? EditorPalette::experimentalColour : EditorPalette::accentColour) << name;

        // Position, width and height as one tuple, compared in one step with the expected tuple.
        const auto box = std::make_tuple (knob->getTextBoxPosition(), knob->getTextBoxWidth(), knob->getTextBoxHeight());
        // Knobs not in the special table must have the default 86 x 20 box below the dial.
        const auto special = specialValueBoxes.find (name);
        EXPECT_EQ (box, special != specialValueBoxes.end() ? special->second : std::make_tuple (juce::Slider::TextBoxBelow, 86, 20))
            << name;
    }

    // Every knob in the window is counted, so adding a knob changes this number.
    EXPECT_EQ (knobs, 31);
    // The gate knob shows a whole percentage with no space before the sign.
    EXPECT_EQ (dynamic_cast<juce::Slider&> (control ("arpGateKnob")).getTextFromValue (70.0), "70%");
}

// Checks the colours, texts and fonts of the buttons and titles.
TEST_F (EditorFixture, ButtonsAndTitlesTakeTheirStyles)
{
    openEditor();
    using namespace EditorPalette;

    // The button colour is read through the component's colour lookup.
    auto fill = [this] (const char* name)
    {
        return control (name).findColour (juce::TextButton::buttonColourId);
    };
    // The random button takes the experimental colour; save, load and clear share the outline
    // colour.
    EXPECT_EQ (fill ("randomButton"), experimentalColour);
    EXPECT_EQ (fill ("saveButton"), outlineColour);
    EXPECT_EQ (fill ("loadButton"), outlineColour);
    EXPECT_EQ (fill ("clearButton"), outlineColour);

    // One step button is checked as a sample of the row's colours.
    auto& step = control ("stepButtons[7]");
    EXPECT_EQ (step.findColour (juce::TextButton::buttonColourId), panelColour);
    EXPECT_EQ (step.findColour (juce::TextButton::buttonOnColourId), accentColour);
    EXPECT_EQ (step.findColour (juce::TextButton::textColourOnId), backgroundColour);

    // The LFO toggle takes the accent colour and the delay toggle the experimental colour,
    // matching their panels.
    EXPECT_EQ (control ("lfoSyncButton").findColour (juce::ToggleButton::tickColourId), accentColour);
    EXPECT_EQ (control ("delaySyncButton").findColour (juce::ToggleButton::tickColourId), experimentalColour);
    // The three mode buttons toggle on click and use the outline colour for their off tick.
    for (auto name : { "arpEnabledButton", "seqEnabledButton", "holdEnabledButton" })
    {
        auto& button = dynamic_cast<juce::Button&> (control (name));
        // getClickingTogglesState is the flag that lets a click flip the state.
        EXPECT_TRUE (button.getClickingTogglesState()) << name;
        EXPECT_EQ (button.findColour (juce::ToggleButton::tickDisabledColourId), outlineColour) << name;
    }

    // The experimental title is bold at 12 px in the experimental colour.
    auto& title = dynamic_cast<juce::Label&> (control ("experimentalTitleLabel"));
    EXPECT_EQ (title.getText(), "BETA LAB  -  EXPERIMENTAL");
    EXPECT_EQ (title.findColour (juce::Label::textColourId), experimentalColour);
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_EQ (title.getFont().getHeight(), 12.0f);

    // The transport readout is right-aligned at 11 px, which puts its text against the panel's
    // right inner edge.
    auto& transport = dynamic_cast<juce::Label&> (control ("transportLabel"));
    EXPECT_EQ (transport.getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (transport.getFont().getHeight(), 11.0f);

    // The gain knob's caption reads "OUTPUT", centred and muted.
    auto& caption = dynamic_cast<juce::Label&> (control ("gainLabel"));
    EXPECT_EQ (caption.getText(), "OUTPUT");
    EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (caption.findColour (juce::Label::textColourId), mutedColour);

    // The hint lists the computer keys exactly as shown.
    auto& hint = dynamic_cast<juce::Label&> (control ("keyboardHintLabel"));
    EXPECT_EQ (hint.getText(), "computer keys: A W S E D F T G Y H U J K O L P ;   |   click keys or use MIDI");
}

//==============================================================================
// The fine-step knob

/** A wheel event over a component, with the given modifier keys and a fresh time stamp (the
    slider ignores a second event with the same time). */
juce::MouseEvent wheelEvent (juce::Component& target, juce::ModifierKeys mods)
{
    // Static, so every event in the run gets a later time; the doc comment gives the reason.
    static juce::int64 eventTime = 1000;
    // Built at the target's origin with no click count.
    return syntheticMouseEvent (target, {}, mods, juce::Time (++eventTime), 0);
}

/** How far one wheel event moves a knob of range 0..1 from the middle. */
double wheelStep (juce::Slider& knob, juce::ModifierKeys mods, juce::MouseWheelDetails wheel)
{
    // The knob style is applied first, so the wheel handler sees the same settings as in the
    // editor.
    EditorStyle::applyKnobStyle (knob);
    // An interval of 0 makes the range continuous, so the step is not rounded to any interval.
    knob.setRange (0.0, 1.0, 0.0);
    // Starts at the middle, so a step in either direction stays inside the range.
    knob.setValue (0.5, juce::dontSendNotification);
    // Called directly on the slider, with no window around it.
    knob.mouseWheelMove (wheelEvent (knob, mods), wheel);
    // The signed change from 0.5 is the step.
    return knob.getValue() - 0.5;
}

// A shift-wheel step must be exactly 0.12 of an unmodified step, whatever the axis, the direction
// or other modifier keys.
TEST (SmoothSlider, ShiftWheelMovesAFractionOfThePlainNotch)
{
    // Shift is the modifier for fine steps; the cases below add Ctrl or Alt to it.
    const auto shift = juce::ModifierKeys::shiftModifier;
    // Deltas are wheel amounts; the downward case uses -0.2 to check that the sign carries
    // through.
    const struct { const char* what; int mods; float deltaX, deltaY; } cases[] {
        { "vertical",            shift,                                        0.0f,  0.2f },
        { "vertical, downwards", shift,                                        0.0f, -0.2f },
        { "horizontal",          shift,                                        0.3f,  0.0f },
        { "with Ctrl",           shift | juce::ModifierKeys::ctrlModifier,     0.0f,  0.2f },
        { "with Alt",            shift | juce::ModifierKeys::altModifier,      0.0f,  0.2f },
    };

    // A new pair of sliders per case, so no state from one case carries to the next.
    for (auto& c : cases)
    {
        // plain measures the unmodified step and fine the shifted step, from the same start.
        SmoothSlider plain, fine;
        const auto plainStep = wheelStep (plain, {}, wheelMovement (c.deltaX, c.deltaY));
        const auto fineStep = wheelStep (fine, juce::ModifierKeys (c.mods), wheelMovement (c.deltaX, c.deltaY));

        // A zero plain step would make the ratio meaningless, so the case stops here.
        ASSERT_NE (plainStep, 0.0) << c.what;
        // The ratio is independent of the wheel amount: 0.2 and 0.3 both give 0.12.
        EXPECT_NEAR (fineStep / plainStep, 0.12, 1.0e-6) << c.what;
    }
}

// Without shift, the knob must step exactly as juce::Slider does, with or without Ctrl or Alt.
TEST (SmoothSlider, WithoutShiftTheWheelActsAsOnAPlainSlider)
{
    // Modifiers are cast to int so the list has one type.
    for (auto mods : { 0, (int) juce::ModifierKeys::ctrlModifier, (int) juce::ModifierKeys::altModifier })
    {
        juce::Slider reference;
        SmoothSlider knob;
        // Exact equality: the knob must change nothing without shift.
        EXPECT_EQ (wheelStep (knob, juce::ModifierKeys (mods), wheelMovement (0.0f, 0.2f)),
                   wheelStep (reference, juce::ModifierKeys (mods), wheelMovement (0.0f, 0.2f)));
    }
}

// With a step of 1, a shifted wheel still moves a full step, so a stepped knob never stands still.
TEST (SmoothSlider, AWholeStepKnobStillMovesOneStep)
{
    SmoothSlider knob;
    EditorStyle::applyKnobStyle (knob);
    // Range 1..3 with an interval of 1, so the only values are 1, 2 and 3.
    knob.setRange (1.0, 3.0, 1.0);
    knob.setValue (1.0, juce::dontSendNotification);

    // Even with the fine scaling, one shifted wheel event moves the value by one whole interval.
    knob.mouseWheelMove (wheelEvent (knob, juce::ModifierKeys::shiftModifier), wheelMovement (0.0f, 0.2f));
    // From 1 up to 2, one step.
    EXPECT_EQ (knob.getValue(), 2.0);
}

// A disabled knob must keep its value and pass the wheel to its parent, scaled by 0.12.
TEST (SmoothSlider, ADisabledKnobPassesTheScaledWheelToItsParent)
{
    struct WheelRecorder : public juce::Component
    {
        // Records the wheel details alone; the event itself is not stored.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
        {
            received.push_back (wheel);
        }

        std::vector<juce::MouseWheelDetails> received;
    };

    // Declared before the knob, so the knob is destroyed first and leaves the parent before the
    // parent is destroyed.
    WheelRecorder parent;
    SmoothSlider knob;
    EditorStyle::applyKnobStyle (knob);
    knob.setRange (0.0, 1.0, 0.0);
    knob.setValue (0.5, juce::dontSendNotification);
    parent.addAndMakeVisible (knob);
    // Disabled after being added, so the knob is inside the parent while disabled.
    knob.setEnabled (false);

    // Shifted, with both axes non-zero, so the scale on each axis can be checked.
    knob.mouseWheelMove (wheelEvent (knob, juce::ModifierKeys::shiftModifier), wheelMovement (0.5f, 0.25f));

    EXPECT_EQ (knob.getValue(), 0.5);
    ASSERT_EQ (parent.received.size(), 1u);
    // Exact float comparison: the parent must receive the product computed the same way, 0.5 *
    // 0.12.
    EXPECT_EQ (parent.received[0].deltaX, 0.5f * 0.12f);
    EXPECT_EQ (parent.received[0].deltaY, 0.25f * 0.12f);
}

//==============================================================================
// Opening and closing while the audio thread renders

TEST (EditorLifetime, OpensAndClosesFiftyTimesWhileBlocksRender)
{
    // A processor prepared at 48 kHz with 256-sample blocks, whose process call renders one block.
    PreparedProcessor prepared (48000.0, 256);
    auto& processor = prepared.processor;
    // Cleared by the main thread to end the render loop.
    std::atomic<bool> rendering { true };
    // Counted so the main thread can wait until the audio thread has rendered at least some
    // blocks.
    std::atomic<int> blocks { 0 };

    // Renders blocks on its own thread while the main thread opens and closes editors.
    std::thread audio ([&]
    {
        while (rendering)
        {
            // One 256-sample block per loop iteration.
            prepared.process (256);
            ++blocks;
        }
    });

    // Fifty rounds of opening and closing while the audio thread runs.
    for (int i = 0; i < 50; ++i)
    {
        // Owned locally, as a host would own it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
        // The processor must report this editor as its active one.
        ASSERT_EQ (processor.getActiveEditor(), editor.get());

        // Use the window a little while the audio side runs: a note, a knob and a resize.
        processor.keyboardState.noteOn (1, 60, 0.8f);
        auto controls = Access::controls (*static_cast<Editor*> (editor.get()));
        moveControl (*controls.at ("cutoffKnob"));
        // The size grows by 12 x 6 px a round, from 1100 x 1040 up to 1688 x 1334 at round 49,
        // always inside the resize limits.
        editor->setSize (1100 + 12 * i, 1040 + 6 * i);
        processor.keyboardState.noteOff (1, 60, 0.0f);

        // As in the fixture, the processor is told before the editor is deleted.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Waits until at least ten blocks have rendered, so the audio thread is known to have run
    // during the test.
    while (blocks.load() < 10)
        std::this_thread::yield();

    // Stops the loop; join waits for the block in progress to finish.
    rendering = false;
    audio.join();
}

/** The key presses that reach a component because nothing inside it took them. */
struct KeyPressRecorder : public juce::KeyListener
{
    // Records each key's text character and returns false, so the key is not consumed and carries
    // on as if unheard.
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        characters += key.getTextCharacter();
        // false tells JUCE the key was not used, so other listeners still see it.
        return false;
    }

    juce::String characters;
};

// Named here, before the window system's headers take the name KeyPress for a number.
const juce::KeyPress returnKey { juce::KeyPress::returnKey }, escapeKey { juce::KeyPress::escapeKey };

/** Whether the window has seen a key go down and not yet up. */
bool isKeyDown (int keyCode)   { return juce::KeyPress::isKeyCurrentlyDown (keyCode); }
} // namespace

//==============================================================================
// The computer keyboard, through real key events on a window of the virtual display.
//
// The on-screen keyboard asks the window system which keys are down, so only a key event that the
// window system itself delivers can play a note. The events are sent to the editor's window from a
// second connection to the display; libX11 is loaded at run time, as the framework loads it.

#include <X11/Xlib.h>
#include <X11/keysym.h>


namespace
{
// KeyPress and KeyRelease are macros from the X header, with numbers as values; copying them here
// gives named constants.
constexpr int xKeyPressEvent = KeyPress;
constexpr int xKeyReleaseEvent = KeyRelease;

/** A second connection to the display that sends key presses and releases to one window. */
class KeySender
{
public:
    // Connects to the display named by DISPLAY, through libX11 loaded at run time. Any failure
    // leaves display null, which isConnected reports and the fixture uses to skip.
    KeySender()
    {
        // No DISPLAY, or no libX11, means there is nothing to connect to.
        if (std::getenv ("DISPLAY") == nullptr || ! library.open ("libX11.so.6"))
            return;

        // Each entry point is looked up by name, so the test binary needs no link-time dependency
        // on libX11.
        openDisplay   = reinterpret_cast<decltype (openDisplay)> (library.getFunction ("XOpenDisplay"));
        closeDisplay  = reinterpret_cast<decltype (closeDisplay)> (library.getFunction ("XCloseDisplay"));
        keysymToCode  = reinterpret_cast<decltype (keysymToCode)> (library.getFunction ("XKeysymToKeycode"));
        sendEvent     = reinterpret_cast<decltype (sendEvent)> (library.getFunction ("XSendEvent"));
        sync          = reinterpret_cast<decltype (sync)> (library.getFunction ("XSync"));
        setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (library.getFunction ("XSetErrorHandler"));

        // Any missing function leaves display null, so the sender stays unconnected.
        if (openDisplay == nullptr || closeDisplay == nullptr || keysymToCode == nullptr || sendEvent == nullptr
            || sync == nullptr || setErrorHandler == nullptr)
            return;

        // A protocol error (a window that went away, say) must fail the test, not end the program.
        previousHandler = setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        // nullptr tells XOpenDisplay to use DISPLAY.
        display = openDisplay (nullptr);
    }

    // Closes the connection first, then restores the error handler that was replaced.
    ~KeySender()
    {
        if (display != nullptr)
            closeDisplay (display);

        // Restored only if one was saved.
        if (setErrorHandler != nullptr && previousHandler != nullptr)
            setErrorHandler (previousHandler);
    }

    // The only test of whether the constructor fully succeeded.
    bool isConnected() const   { return display != nullptr; }

    // Sends one key press or release to the peer's native window and waits until the display has
    // handled it.
    void send (juce::ComponentPeer& peer, KeySym key, bool isDown)
    {
        // Zero-initialised, so fields not set below, such as coordinates and state, are 0.
        XKeyEvent event {};
        event.type = isDown ? xKeyPressEvent : xKeyReleaseEvent;
        event.display = display;
        // The peer's native handle is the X window ID.
        event.window = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
        // Root is set to the same window.
        event.root = event.window;
        event.subwindow = 0;
        // CurrentTime lets the server fill in the time.
        event.time = CurrentTime;
        event.same_screen = True;
        // The key code is looked up from the key symbol on this connection's display.
        event.keycode = keysymToCode (display, key);

        auto* asEvent = reinterpret_cast<XEvent*> (&event);
        // propagate is False, so only the target window receives the event; the mask matches the
        // event type.
        sendEvent (display, event.window, False, isDown ? KeyPressMask : KeyReleaseMask, asEvent);
        // XSync with discard False waits until the server has processed the request, so the event
        // is queued for the window before the test pumps messages.
        sync (display, False);
    }

private:
    // Keeps libX11 loaded while the function pointers are in use.
    juce::DynamicLibrary library;
    // Function pointers to the libX11 calls, all null until the constructor loads them.
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    KeyCode (*keysymToCode) (Display*, KeySym) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;

    using ErrorHandler = int (*) (Display*, XErrorEvent*);
    // XSetErrorHandler returns the handler it replaced.
    ErrorHandler (*setErrorHandler) (ErrorHandler) = nullptr;
    // Saved by the constructor, restored by the destructor.
    ErrorHandler previousHandler = nullptr;

    // Null when the constructor failed at any step.
    Display* display = nullptr;
};

/** Every note-on that reaches the processor's keyboard state. */
struct NoteOnRecorder : public juce::MidiKeyboardState::Listener
{
    // Records only the note number; channel and velocity are ignored.
    void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override   { notes.push_back (note); }
    // Note offs are not recorded; the tests check releases through isNoteOn instead.
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}

    std::vector<int> notes;
};

// Puts the editor in a real window on the display and listens for note ons, so the tests can press
// real keys and see notes arrive.
struct ComputerKeyboard : public EditorFixture
{
    // Skipped, not failed, when no display can be reached.
    void SetUp() override
    {
        // keys is a member, so its constructor has already tried to connect.
        if (! keys.isConnected())
            GTEST_SKIP() << "needs an X display";

        openEditor();
        editor->setVisible (true);
        // addToDesktop gives the editor a native window; the peer is needed to send key events to
        // it.
        editor->addToDesktop (0);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        // Listens before any key is sent.
        processor.keyboardState.addListener (&recorder);
    }

    // Removes the listener and the window; the editor itself is deleted by the fixture's
    // destructor.
    void TearDown() override
    {
        // Removed before the processor can outlive the recorder, which is a member of this
        // fixture.
        processor.keyboardState.removeListener (&recorder);

        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    // Asks for the focus on each pump until the keyboard has it, since another window may take it;
    // false means it never arrived.
    bool focusKeyboard()
    {
        auto& keyboard = control ("keyboardComponent");
        // hasKeyboardFocus (false) checks the keyboard itself, not its children.
        return pumpMessagesUntil ([&keyboard] { keyboard.grabKeyboardFocus(); return keyboard.hasKeyboardFocus (false); });
    }

    /** Focuses the keyboard, then presses and releases a key; true once the key's note has sounded
        and stopped. Another program on the same display may take the focus away in between, and
        then the press is tried again: the window handles a key in the same turn of its loop as it
        notes it down, so once it has seen the key go down, either the note has sounded or the
        keyboard had lost the keys. (The keys used here are characters, whose key codes are their
        X key symbols.) */
    bool tap (KeySym key, int note)
    {
        // Used to wait for the note to end after the key is released.
        auto& state = processor.keyboardState;
        auto& keyboard = control ("keyboardComponent");
        // For these character keys the key symbol serves as the code isKeyCurrentlyDown takes.
        const auto keyCode = (int) key;

        // Three attempts; each one that fails only because the focus left starts again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // Without focus there is nothing to try.
            if (! focusKeyboard())
                return false;

            // The recorder, not the held note, tells that the press arrived: a focus change can
            // end the note before the test looks.
            const auto notesBefore = recorder.notes.size();
            // Press first; the note should sound while the key is down.
            keys.send (*peer, key, true);
            // Waits until the window reports the key down.
            const auto seen = pumpMessagesUntil ([keyCode] { return isKeyDown (keyCode); });
            // Compared with the count from before the press, so a note added by this press counts.
            const auto sounded = recorder.notes.size() > notesBefore;
            // Sent even if the press was not seen, so no key stays down on the display.
            keys.send (*peer, key, false);

            // The key must also be seen going up; a press or release never seen means the event
            // did not arrive.
            if (! pumpMessagesUntil ([keyCode] { return ! isKeyDown (keyCode); }) || ! seen)
                return false;

            // Once the note has sounded, it must also end after the release.
            if (sounded)
                return pumpMessagesUntil ([&] { return ! state.isNoteOn (1, note); });

            // The key was seen and nothing sounded, yet the keyboard still has focus: the key
            // reached it and played nothing, which fails.
            if (keyboard.hasKeyboardFocus (false))
                return false;
        }

        // Three attempts lost the focus each time.
        return false;
    }

    // The display connection, opened when the fixture is built.
    KeySender keys;
    // The native window, set in SetUp.
    juce::ComponentPeer* peer = nullptr;
    // Added to the keyboard state in SetUp, removed in TearDown.
    NoteOnRecorder recorder;
};

// Three keys in turn, each expected to play its note with the keyboard focused.
TEST_F (ComputerKeyboard, KeysPlayTheirNotesWhileTheKeyboardHasTheFocus)
{
    // The window must not focus the keyboard on opening; tap focuses it itself.
    EXPECT_FALSE (control ("keyboardComponent").hasKeyboardFocus (false)) << "the window never takes the focus itself";

    // "a" is the lowest key of the hint's list and plays 48.
    EXPECT_TRUE (tap (XK_a, 48));
    EXPECT_TRUE (tap (XK_semicolon, 64));
    EXPECT_TRUE (tap (XK_k, 60));

    // The recorder shows each note exactly once, in order.
    EXPECT_EQ (recorder.notes, (std::vector<int> { 48, 64, 60 }));
}

// With nothing focused, keys must reach the window and play no note.
TEST_F (ComputerKeyboard, KeysPlayNothingWithoutTheFocus)
{
    ASSERT_FALSE (control ("keyboardComponent").hasKeyboardFocus (false));

    // With no component focused the keys go to the window itself, where the test sees them arrive.
    KeyPressRecorder reachedWindow;
    // Listens on the editor, where unhandled keys arrive.
    editor->addKeyListener (&reachedWindow);

    // Both keys are pressed and released without pumping in between.
    for (auto key : { KeySym (XK_a), KeySym (XK_semicolon) })
    {
        keys.send (*peer, key, true);
        keys.send (*peer, key, false);
    }

    // Both characters must arrive in order.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return reachedWindow.characters == "a;"; })) << reachedWindow.characters;
    editor->removeKeyListener (&reachedWindow);

    // No note must have sounded.
    EXPECT_TRUE (recorder.notes.empty());
}

//==============================================================================
// A value typed into a knob's box hands the computer keys back to the keyboard when it ends

struct ValueEntry : public ComputerKeyboard
{
    /** Presses and releases the left button over a component, as the mouse does. */
    void click (juce::Component& target)
    {
        // The centre of the target in editor coordinates, where the peer takes mouse positions.
        const auto position = editor->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();

        // A press with the left button, then a release with no buttons, each with a later time.
        for (auto buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    ++eventTime);
    }

    /** Clicks the knob's value box and types a text into it, without ending the entry. */
    bool startTyping (juce::Slider& knob, const juce::String& text)
    {
        // Clicks the box as a user would, so the box starts its own text editor.
        auto& box = valueBoxOf (knob);
        click (box);

        // Waits until the text editor exists and has the focus.
        if (! pumpMessagesUntil ([&box] { return box.getCurrentTextEditor() != nullptr
                                                 && box.getCurrentTextEditor()->hasKeyboardFocus (false); }))
            return false;

        // true sends the change, as a user typing would.
        box.getCurrentTextEditor()->setText (text, true);
        return true;
    }

    /** Sends a note's computer key to the window and tells whether the note sounded. */
    bool keyPlays (KeySym key, int note)
    {
        // A press counts as playing only when a new note arrives after it.
        const auto notesBefore = recorder.notes.size();
        keys.send (*peer, key, true);
        // Waits for the note on after the press.
        const auto sounded = pumpMessagesUntil ([&] { return recorder.notes.size() > notesBefore; });
        keys.send (*peer, key, false);
        // Waits for the note to end after the release, so the next case starts with no note held.
        pumpMessagesUntil ([&] { return ! processor.keyboardState.isNoteOn (1, note); });
        // The newest note must be the expected one.
        return sounded && recorder.notes.back() == note;
    }

    // Starts at the current time and increases with each mouse event, so events are never seen as
    // repeats.
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

// Each way of ending a typed value must hand the focus back to the keyboard, after which the
// computer keys play again.
TEST_F (ValueEntry, TheComputerKeysPlayAgainOnceATypedValueIsEnteredOrDropped)
{
    auto& knob = dynamic_cast<juce::Slider&> (control ("cutoffKnob"));
    auto& keyboard = control ("keyboardComponent");

    // ending names the case in failure messages; cutoffAfter is the cutoff expected after the
    // entry ends.
    struct Case { const char* ending; std::function<void()> end; float cutoffAfter; };
    // Return commits "1234 Hz". Escape drops "777", keeping 1234. A click elsewhere commits "555".
    // Starting another box and pressing Return commits "666" in the cutoff box.
    const Case cases[] {
        { "Return",             [&] { peer->handleKeyPress (returnKey); }, 1234.0f },
        { "Escape",             [&] { peer->handleKeyPress (escapeKey); }, 1234.0f },
        { "a click elsewhere",  [&] { click (control ("voiceView")); },                                      555.0f },
        // That starts typing into the other box, whose Return ends it.
        { "a click on another knob's box, then Return", [&]
          {
              // The drive box starts its own entry, which takes over from the cutoff box.
              auto& otherBox = valueBoxOf (dynamic_cast<juce::Slider&> (control ("driveKnob")));
              click (otherBox);
              EXPECT_TRUE (pumpMessagesUntil ([&otherBox] { return otherBox.isBeingEdited(); }));
              peer->handleKeyPress (returnKey);
          }, 666.0f },
    };
    // typed[i] is the text typed into the cutoff box in case i.
    const char* typed[] { "1234 Hz", "777", "555", "666" };

    // Cases run in order, and each case's expected cutoff depends on the one before.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // The user clicks the keyboard to play from the computer keys, as the hint says.
        click (keyboard);
        // The keyboard must have the focus before the value entry starts.
        ASSERT_TRUE (focusKeyboard()) << c.ending;
        // The entry takes the focus away from the keyboard.
        ASSERT_TRUE (startTyping (knob, typed[i])) << c.ending;
        // The keyboard must have lost the focus while the box is being edited.
        ASSERT_FALSE (keyboard.hasKeyboardFocus (false)) << c.ending;

        // Ends the entry in the case's way.
        c.end();

        // The focus must return to the keyboard after each ending.
        EXPECT_TRUE (pumpMessagesUntil ([&keyboard] { return keyboard.hasKeyboardFocus (false); })) << c.ending;
        EXPECT_FALSE (valueBoxOf (knob).isBeingEdited()) << c.ending;
        EXPECT_EQ (plainValue (processor, "cutoff"), c.cutoffAfter) << c.ending;
        EXPECT_TRUE (keyPlays (XK_a, 48)) << c.ending;
    }
}

// A value typed into a box must not give the focus to a keyboard that never had it.
TEST_F (ValueEntry, AWindowWhoseKeyboardWasNeverClickedKeepsTheComputerKeysAway)
{
    auto& knob = dynamic_cast<juce::Slider&> (control ("gainKnob"));
    auto& keyboard = control ("keyboardComponent");
    ASSERT_FALSE (keyboard.hasKeyboardFocus (false));

    // The keyboard was never focused, so no focus should come back to it.
    ASSERT_TRUE (startTyping (knob, "-12"));
    peer->handleKeyPress (returnKey);
    // Waits until the box is no longer being edited.
    ASSERT_TRUE (pumpMessagesUntil ([&knob] { return ! valueBoxOf (knob).isBeingEdited(); }));
    // Runs messages still queued, so a late focus change would show.
    pumpPendingMessages();

    EXPECT_EQ (plainValue (processor, "gain"), -12.0f);
    // The keyboard must stay without focus.
    EXPECT_FALSE (keyboard.hasKeyboardFocus (false));
}

// The on-screen keyboard covers notes 36 to 96 and takes keyboard focus when clicked.
TEST_F (EditorFixture, KeyboardOffersNotes36To96)
{
    openEditor();
    auto& keyboard = dynamic_cast<juce::MidiKeyboardComponent&> (control ("keyboardComponent"));
    EXPECT_EQ (keyboard.getRangeStart(), 36);
    EXPECT_EQ (keyboard.getRangeEnd(), 96);
    // Without this flag, clicking the keyboard would not give it the focus the computer keys need.
    EXPECT_TRUE (keyboard.getWantsKeyboardFocus());
}
} // namespace
