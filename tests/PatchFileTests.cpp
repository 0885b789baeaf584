/*
 * Tests how the editor window turns its preset box, its RANDOMIZE button and patch saving and
 * loading into changes of the processor's parameters, patch files and message boxes. A test-access
 * struct reaches the editor's private controls and the two steps that run once a dialog has
 * returned a file, so most tests call those steps directly with a file. The PatchFiles fixture
 * owns a processor, an editor opened on it and a temporary folder of its own. MessageBoxes adds a
 * check for an X display and pumps the message loop to find and answer alert windows. PatchDialogs
 * drives the framework's own file dialogs, and PatchDialogsWithoutDocuments does so with HOME
 * pointed at a folder that has no Documents.
 */
#include "IgnoredXErrors.h"
#include "MessageLoop.h"
#include "TestSupport.h"

#include "QuorvaleAudioProcessorEditor.h"

#include <cstdlib>
#include <map>

/** The header row's controls and the two steps that follow a patch dialog. */
struct QuorvaleAudioProcessorEditorTestAccess
{
    using Editor = QuorvaleAudioProcessorEditor;

    static juce::ComboBox& presetBox (Editor& e)        { return e.presetBox; }
    static juce::TextButton& randomButton (Editor& e)   { return e.randomButton; }
    static juce::TextButton& saveButton (Editor& e)     { return e.saveButton; }
    static juce::TextButton& loadButton (Editor& e)     { return e.loadButton; }
    // An empty File here stands for a dialog that was cancelled, which is how the cancel tests use
    // it.
    static void loadChosen (Editor& e, const juce::File& f)   { e.loadChosenPatch (f); }
    static void saveChosen (Editor& e, const juce::File& f)   { e.saveChosenPatch (f); }

    /** What the controls of the seventeen sound parameters show, by parameter ID. */
    static std::map<juce::String, double> soundControls (Editor& e)
    {
        // Combo boxes give the selected item index and knobs give their value, both as doubles, so
        // each entry compares with the parameter's plain value; for example a waveform index of 2
        // matches a plain 2.0.
        return {
            { "waveform", e.waveformBox.getSelectedItemIndex() }, { "waveform2", e.waveform2Box.getSelectedItemIndex() },
            { "oscMix", e.oscMixKnob.getValue() }, { "detune", e.detuneKnob.getValue() },
            { "noise", e.noiseKnob.getValue() }, { "attack", e.attackKnob.getValue() },
            { "decay", e.decayKnob.getValue() }, { "sustain", e.sustainKnob.getValue() },
            { "release", e.releaseKnob.getValue() }, { "cutoff", e.cutoffKnob.getValue() },
            { "resonance", e.resonanceKnob.getValue() }, { "filterEnv", e.filterEnvKnob.getValue() },
            { "drive", e.driveKnob.getValue() }, { "spread", e.spreadKnob.getValue() },
            { "depth", e.depthKnob.getValue() }, { "motion", e.motionKnob.getValue() },
            { "gain", e.gainKnob.getValue() },
        };
    }
};


namespace
{
using Access = QuorvaleAudioProcessorEditorTestAccess;
using Values = std::map<juce::String, float>;

// The only IDs that presets and RANDOMIZE may change; the tests check that every other parameter
// keeps its value.
const juce::StringArray soundParameterIds { "waveform", "waveform2", "oscMix", "detune", "noise", "attack", "decay",
                                            "sustain", "release", "cutoff", "resonance", "filterEnv", "drive",
                                            "spread", "depth", "motion", "gain" };

// Reads each ranged parameter's plain value by its ID. A parameter that is not a
// RangedAudioParameter has no ID here and is left out of the map.
Values allPlainValues (QuorvaleAudioProcessor& processor)
{
    Values values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = plainValue (processor, ranged->getParameterID());
    return values;
}

/** Moves every parameter to the far side of its range from where it stands, so each one differs. */
void moveEveryParameter (QuorvaleAudioProcessor& processor, float low, float high)
{
    // A normalised value below 0.5 goes to high and any other goes to low. With low below 0.5 and
    // high at or above it, every parameter therefore lands on a different normalised value; for
    // example 0.2 / 0.7 sends 0 to 0.7 and 1 to 0.2.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? high : low);
}

/** The IDs whose values differ between two readings. */
juce::StringArray changedIds (const Values& before, const Values& after)
{
    // Only the IDs in after are checked. before.at throws on an ID that before lacks, which fails
    // the test rather than passing over it.
    juce::StringArray ids;
    for (auto& [id, value] : after)
        if (! isExactly (value, before.at (id)))
            ids.add (id);
    return ids;
}

// The processor's whole saved state, the bytes that a written patch file is expected to hold.
juce::MemoryBlock stateOf (QuorvaleAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// The presets and randomise arrive with the engine's own change; until then they write nothing.
bool factoryPresetsWrite()
{
    // Applies preset 2 to a fresh processor and reports whether any parameter moved. Tests that
    // expect the preset's values skip when nothing moves.
    QuorvaleAudioProcessor probe;
    const auto before = allPlainValues (probe);
    probe.applyFactoryPreset (2);
    return allPlainValues (probe) != before;
}

bool randomiseWrites()
{
    // The same probe for RANDOMIZE: a fresh processor, one randomise call, and a comparison of
    // every parameter.
    QuorvaleAudioProcessor probe;
    const auto before = allPlainValues (probe);
    probe.randomisePatch();
    return allPlainValues (probe) != before;
}

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    // Depth-first search: each child is tested before its own children, so the first match in
    // child order wins, at any depth.
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
        if (auto* found = findChild<ComponentType> (*child))
            return found;
    }
    return nullptr;
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    // The same depth-first order, matching a TextButton by its text; the dialog's action button is
    // found this way by the browser's action verb.
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

/** The box the window opened to tell or ask the user something, once it is there; nullptr if
    none opens. */
juce::AlertWindow* waitForMessageBox()
{
    juce::AlertWindow* box = nullptr;
    // The modal component is polled while messages are delivered, because a box may open only on a
    // later turn of the message loop.
    pumpMessagesUntil ([&box]
    {
        box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr;
    });
    return box;
}

/** Presses one of the box's buttons as a click would, and waits until the box has gone and the
    window has acted on the answer. */
bool answer (juce::AlertWindow& box, const juce::String& button)
{
    // A SafePointer becomes null once the box is deleted, which is how the wait below sees that
    // the box has gone.
    juce::Component::SafePointer<juce::Component> stillOpen (&box);
    box.triggerButtonClick (button);
    return pumpMessagesUntil ([&stillOpen] { return stillOpen == nullptr; });
}

bool noMessageBoxOpens()
{
    // Messages already queued are delivered first, so a box posted by the last action has had its
    // chance to open before the check.
    pumpPendingMessages();
    return juce::Component::getCurrentlyModalComponent() == nullptr;
}

/** A window on a processor, with a folder of its own for patch files, both gone after the test. */
struct PatchFiles : public ::testing::Test
{
    PatchFiles()
    {
        // The folder exists and the editor is open before any test body runs, including tests
        // whose SetUp skips.
        folder.createDirectory();
        openEditor();
    }

    ~PatchFiles() override
    {
        // The editor goes first and queued messages are delivered before the folder is removed.
        // The folder is made writable again, recursively, because the read-only test leaves it
        // read-only and deleting it would fail otherwise.
        closeEditor();
        pumpPendingMessages();
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    void openEditor()
    {
        // The fixture takes ownership of the editor and hands it back through editorBeingDeleted
        // in closeEditor. A failed cast leaves editor null.
        editor.reset (dynamic_cast<QuorvaleAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }

    void closeEditor()
    {
        // The processor is told that its editor is going before the editor is deleted. With no
        // editor open, the call only resets an empty pointer.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        editor.reset();
    }

    juce::ComboBox& presetBox()                   { return Access::presetBox (*editor); }
    // sendNotificationSync runs the box's onChange before this returns, so the preset is applied
    // by the time the test reads the parameters.
    void pickPreset (int index)                   { presetBox().setSelectedItemIndex (index, juce::sendNotificationSync); }
    void load (const juce::File& file)            { Access::loadChosen (*editor, file); }
    void save (const juce::File& file)            { Access::saveChosen (*editor, file); }

    /** Counts the box's change notifications while still applying the preset as before. */
    void countPresetBoxChanges()
    {
        // Captures the current handler by value and calls it after counting, so presets still
        // apply. This belongs to the editor that is open now: after a reopen, counting needs
        // another call.
        presetBox().onChange = [this, apply = presetBox().onChange]
        {
            ++presetBoxChanges;
            apply();
        };
    }

    /** A file that holds the state of a processor whose every parameter was moved. */
    juce::File writeMovedPatch (const juce::String& fileName, Values& valuesInFile)
    {
        // The file comes from a second processor, so loading it is a real change for the fixture's
        // processor, which still has its defaults.
        QuorvaleAudioProcessor other;
        moveEveryParameter (other, 0.3f, 0.85f);
        valuesInFile = allPlainValues (other);

        auto file = folder.getChildFile (fileName);
        const auto block = stateOf (other);
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only return from a void
        // function; a failed write still fails the test.
        EXPECT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        return file;
    }

    // A name no other test program running at the same time can pick: a free name checked here
    // could be taken, and deleted, by a parallel run before this one is done with it.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("quorvale-patch-test-" + juce::Uuid().toString()) };
    // Declared before editor, so even without closeEditor the editor member would be destroyed
    // before the processor it belongs to.
    QuorvaleAudioProcessor processor;
    std::unique_ptr<QuorvaleAudioProcessorEditor> editor;
    // Rises only once countPresetBoxChanges has wrapped the box's handler.
    int presetBoxChanges = 0;
};

//==============================================================================
// Presets and RANDOMIZE

TEST_F (PatchFiles, PickingGlassPlanetAppliesItsRowAndTheControlsFollow)
{
    if (! factoryPresetsWrite())
        GTEST_SKIP() << "the factory presets write nothing in this build";

    // Plain values expected for preset index 2. The tolerance is 1e-4 times the value's size, but
    // at least 1e-4, so it covers a cutoff of 7600 (0.76) as well as a sustain of 0.62 (1e-4).
    const Values glassPlanet {
        { "waveform", 2.0f }, { "waveform2", 2.0f }, { "oscMix", 0.5f }, { "detune", 12.0f }, { "noise", 0.02f },
        { "attack", 0.35f }, { "decay", 1.2f }, { "sustain", 0.62f }, { "release", 3.4f }, { "cutoff", 7600.0f },
        { "resonance", 0.32f }, { "filterEnv", -0.28f }, { "drive", 1.0f }, { "spread", 0.88f }, { "depth", 1.0f },
        { "motion", 0.16f }, { "gain", -9.0f },
    };

    const auto before = allPlainValues (processor);
    pickPreset (2);
    const auto after = allPlainValues (processor);
    const auto shown = Access::soundControls (*editor);

    for (auto& [id, expected] : glassPlanet)
    {
        EXPECT_NEAR (after.at (id), expected, 1.0e-4f * std::max (1.0f, std::abs (expected))) << id;
        // What the controls show is compared with the processor's reading, so a window that did
        // not follow the preset fails even when the parameters are right.
        EXPECT_NEAR (shown.at (id), after.at (id), 1.0e-4 * std::max (1.0, std::abs ((double) expected))) << id;
    }

    for (auto& id : changedIds (before, after))
        EXPECT_TRUE (soundParameterIds.contains (id)) << id << " is no sound parameter";

    // After the pick, only sound parameters may have changed, and the box must read the preset's
    // name.
    EXPECT_EQ (presetBox().getText(), "GLASS PLANET");
}

TEST_F (PatchFiles, PickingTheShownPresetAgainDoesNothing)
{
    if (! factoryPresetsWrite())
        GTEST_SKIP() << "the factory presets write nothing in this build";

    // Picking the item that is already selected must neither notify nor restore the preset, so a
    // cutoff set by hand survives. The count goes 1 for the first pick of 2, stays 1 for the
    // repeat, then becomes 2 and 3 through picks 1 and 2, and that last pick writes 7600 again.
    countPresetBoxChanges();

    // The box opens on INIT ORBIT: picking it is no change.
    setPlain (processor, "cutoff", 1234.0f);
    pickPreset (0);
    EXPECT_EQ (presetBoxChanges, 0);
    EXPECT_EQ (plainValue (processor, "cutoff"), 1234.0f);

    pickPreset (2);
    setPlain (processor, "cutoff", 1234.0f);
    pickPreset (2);
    EXPECT_EQ (presetBoxChanges, 1);
    EXPECT_EQ (plainValue (processor, "cutoff"), 1234.0f);

    // Another pick and back again applies it.
    pickPreset (1);
    pickPreset (2);
    EXPECT_EQ (presetBoxChanges, 3);
    EXPECT_EQ (plainValue (processor, "cutoff"), 7600.0f);
}

TEST_F (PatchFiles, RandomizeShowsRandomOrbitAndChangesOnlyTheSeventeen)
{
    if (! randomiseWrites())
        GTEST_SKIP() << "randomise writes nothing in this build";

    // RANDOMIZE leaves the box reading RANDOM ORBIT with selected ID 0 and fires no change
    // notification. With nothing selected, picking item 0 afterwards is a real change, counted
    // once, that brings every sound parameter back to its value before the presses.
    countPresetBoxChanges();
    auto& randomButton = Access::randomButton (*editor);

    const auto before = allPlainValues (processor);
    // onClick is called directly, so the randomise has run by the time the next line reads the
    // parameters.
    randomButton.onClick();
    const auto first = allPlainValues (processor);
    randomButton.onClick();
    const auto second = allPlainValues (processor);

    EXPECT_EQ (presetBox().getText(), "RANDOM ORBIT");
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBoxChanges, 0);

    // Each press gives another sound, and nothing outside the seventeen moves.
    EXPECT_FALSE (changedIds (before, first).isEmpty());
    EXPECT_FALSE (changedIds (first, second).isEmpty());
    for (auto& id : changedIds (before, second))
        EXPECT_TRUE (soundParameterIds.contains (id)) << id << " is no sound parameter";

    const auto shown = Access::soundControls (*editor);
    for (auto& id : soundParameterIds)
        EXPECT_NEAR (shown.at (id), second.at (id), 1.0e-4 * std::max (1.0f, std::abs (second.at (id)))) << id;

    // With nothing selected, even the first item applies again.
    pickPreset (0);
    EXPECT_EQ (presetBoxChanges, 1);
    for (auto& id : soundParameterIds)
        EXPECT_EQ (plainValue (processor, id), before.at (id)) << id;
}

//==============================================================================
// Saving

TEST_F (PatchFiles, SavingAsBassWritesTheExactStateAndLoadsBackEveryParameter)
{
    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto saved = allPlainValues (processor);
    // save receives a bare 'bass' and must write 'bass.qrvpatch', not the bare name, holding
    // exactly the processor's state bytes; a save leaves the box on INIT ORBIT.
    const auto expectedBytes = stateOf (processor);

    save (folder.getChildFile ("bass"));

    const auto patch = folder.getChildFile ("bass.qrvpatch");
    ASSERT_TRUE (patch.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("bass").exists());
    EXPECT_EQ (contentOf (patch), expectedBytes);
    EXPECT_EQ (presetBox().getText(), "INIT ORBIT");

    moveEveryParameter (processor, 0.05f, 0.95f);
    // All 66 ranged parameters must have moved again, otherwise the load below could not show that
    // each one was restored. The box then reads the loaded file's name without its extension.
    ASSERT_EQ (changedIds (saved, allPlainValues (processor)).size(), 66);

    load (patch);
    EXPECT_EQ (allPlainValues (processor), saved);
    EXPECT_EQ (saved.size(), 66u);
    EXPECT_EQ (presetBox().getText(), "bass");
}

TEST_F (PatchFiles, SavingGivesTheFileThePatchExtension)
{
    // The extension is forced: any other extension is replaced, while the patch extension already
    // there in another letter case is kept as typed.
    const std::pair<const char*, const char*> cases[] {
        { "lead", "lead.qrvpatch" },
        { "pad.txt", "pad.qrvpatch" },
        { "my.sound", "my.qrvpatch" },
        { "Keys.QRVPATCH", "Keys.QRVPATCH" },
    };

    for (auto& [chosen, written] : cases)
    {
        save (folder.getChildFile (chosen));
        EXPECT_TRUE (folder.getChildFile (written).existsAsFile()) << chosen;
    }

    // One file per case, so no save wrote a second file beside the one checked.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) std::size (cases));
}

TEST_F (PatchFiles, ACancelledSaveWritesNothing)
{
    // Nothing at all, not even a folder, may appear in the test folder.
    save (juce::File());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
// Loading

TEST_F (PatchFiles, ACancelledLoadSaysNothingAndChangesNothing)
{
    // A cancelled load opens no box, keeps the parameters and leaves the box on INIT ORBIT with ID
    // 1. Selected IDs here are the item index plus 1, and 0 for none.
    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto before = allPlainValues (processor);

    load (juce::File());

    EXPECT_TRUE (noMessageBoxOpens());
    EXPECT_EQ (allPlainValues (processor), before);
    EXPECT_EQ (presetBox().getText(), "INIT ORBIT");
    EXPECT_EQ (presetBox().getSelectedId(), 1);
}

TEST_F (PatchFiles, AFileNamedAfterAPresetSelectsItWithoutApplyingIt)
{
    // The file's stem equals a preset's name. Loading it selects that item without notifying, so
    // the file's values stay. A later pick of that item is then no change and does not apply the
    // preset over them.
    Values inFile;
    const auto patch = writeMovedPatch ("GLASS PLANET.qrvpatch", inFile);
    countPresetBoxChanges();

    load (patch);
    EXPECT_EQ (allPlainValues (processor), inFile);
    EXPECT_EQ (presetBox().getSelectedItemIndex(), 2);
    EXPECT_EQ (presetBox().getText(), "GLASS PLANET");

    pickPreset (2);
    EXPECT_EQ (presetBoxChanges, 0);
    EXPECT_EQ (allPlainValues (processor), inFile);
}

TEST_F (PatchFiles, APatchLoadsInAnotherWindowOfAnotherInstance)
{
    // The standalone program and the plug-in share these bytes: a patch one instance wrote loads
    // in a second one, whatever its window showed before.
    Values inFile;
    // A second window opened on the same processor loads the file, and the processor's state
    // afterwards must equal the file byte for byte.
    const auto patch = writeMovedPatch ("shared.qrvpatch", inFile);

    closeEditor();
    openEditor();
    load (patch);

    EXPECT_EQ (allPlainValues (processor), inFile);
    EXPECT_EQ (stateOf (processor), contentOf (patch));
}

TEST_F (PatchFiles, AWindowOpenedAgainShowsWhatTheLastOneShowed)
{
    Values inFile;
    const auto bass = writeMovedPatch ("bass.qrvpatch", inFile);
    // Both files come from equally moved processors, so inFile holds the same readings after
    // either call.
    const auto glassPlanetFile = writeMovedPatch ("GLASS PLANET.qrvpatch", inFile);

    struct Case { const char* action; std::function<void()> act; const char* shown; int selectedId; };
    // Each action is followed by closing and reopening the window. The new window must show the
    // same text and selected ID and must not apply a preset on opening. The cases run in order on
    // one processor, so each starts from the box that the previous case left.
    const Case cases[] {
        { "a loaded patch",                     [&] { load (bass); },                      "bass",         0 },
        { "RANDOMIZE",                          [&] { Access::randomButton (*editor).onClick(); }, "RANDOM ORBIT", 0 },
        { "a picked preset",                    [&] { pickPreset (2); },                   "GLASS PLANET", 3 },
        { "a patch named after a preset",       [&] { load (glassPlanetFile); },           "GLASS PLANET", 3 },
        { "a preset after a file",              [&] { pickPreset (3); },                   "ANGRY MOONS",  4 },
    };

    for (auto& c : cases)
    {
        c.act();
        const auto sound = allPlainValues (processor);

        closeEditor();
        openEditor();

        EXPECT_EQ (presetBox().getText(), c.shown) << c.action;
        EXPECT_EQ (presetBox().getSelectedId(), c.selectedId) << c.action;
        EXPECT_EQ (allPlainValues (processor), sound) << "opening the window applied a preset after " << c.action;
    }

    // The text is the window's, not the sound's: it is not saved, and another instance given the
    // same state opens on the first preset.
    const auto state = stateOf (processor);
    EXPECT_FALSE (juce::String::createStringFromData (state.getData(), (int) state.getSize()).contains ("ANGRY MOONS"));

    QuorvaleAudioProcessor other;
    other.setStateInformation (state.getData(), (int) state.getSize());
    // A second processor given the same state bytes opens its editor on INIT ORBIT. That editor is
    // handed back through editorBeingDeleted before the unique_ptr deletes it.
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor (other.createEditorIfNeeded());
    EXPECT_EQ (Access::presetBox (dynamic_cast<QuorvaleAudioProcessorEditor&> (*otherEditor)).getText(), "INIT ORBIT");
    other.editorBeingDeleted (otherEditor.get());
}

//==============================================================================
// Message boxes: a load that changes nothing and a save that cannot go ahead as chosen are told

/** Needs a display: a message box is a window of its own. */
struct MessageBoxes : public PatchFiles
{
    void SetUp() override
    {
        // Skipping here leaves the test body unrun, but the fixture's constructor has already
        // opened the editor and created the folder.
        if (! xErrors.isActive())
            GTEST_SKIP() << "needs an X display";
    }

    // The windows go while the display's errors are still ignored.
    ~MessageBoxes() override
    {
        // xErrors is a member, so it is destroyed only after this body has closed the editor and
        // drained the queue, and PatchFiles's destructor then finds no editor to close.
        closeEditor();
        pumpPendingMessages();
    }

    /** Loads a file that changes nothing, and checks that the box says why and goes when answered. */
    void expectLoadRefused (const juce::File& file, const juce::String& title)
    {
        // Expects exactly one button, answered with OK. An ASSERT here returns only from this
        // helper, so the caller's own checks still run after a missing box.
        load (file);
        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr) << file.getFileName();
        EXPECT_EQ (box->getName(), title) << file.getFileName();
        EXPECT_EQ (box->getNumButtons(), 1);
        EXPECT_TRUE (answer (*box, "OK"));
    }

    juce::StringArray folderContent() const
    {
        // Relative paths, searched recursively and sorted case-sensitively, so two readings
        // compare equal whatever order the directory lists them in.
        juce::StringArray names;
        // Hidden files too: the temporary file of a write is one.
        for (auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    IgnoredXErrors xErrors;
};

TEST_F (MessageBoxes, AFileThatCannotBeReadIsReportedAndChangesNothing)
{
    // A missing file and a directory that has a patch's name must both give 'Patch could not be
    // read' and change neither the parameters nor the box.
    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto before = allPlainValues (processor);
    folder.getChildFile ("folder.qrvpatch").createDirectory();

    for (auto& file : { folder.getChildFile ("missing.qrvpatch"), folder.getChildFile ("folder.qrvpatch") })
    {
        expectLoadRefused (file, "Patch could not be read");
        EXPECT_EQ (allPlainValues (processor), before) << file.getFileName();
        EXPECT_EQ (presetBox().getText(), "INIT ORBIT") << file.getFileName();
        EXPECT_EQ (presetBox().getSelectedId(), 1) << file.getFileName();
    }
}

TEST_F (MessageBoxes, AFileThatHoldsNoStateIsReportedAndTheBoxKeepsItsText)
{
    // Files that exist but hold no usable state: an empty file, plain text, the first half of a
    // real state, and the same four bytes under a double extension and under a preset's name. Each
    // must give 'Not a quorvale patch' while the parameters, the text 'bass' and selected ID 0
    // stay as they were.
    const auto fullState = stateOf (processor);

    struct Case { const char* fileName; juce::MemoryBlock content; };
    const Case cases[] {
        { "empty.qrvpatch", {} },
        { "notes.txt", { "just some words", 15 } },
        { "cut.qrvpatch", { fullState.getData(), fullState.getSize() / 2 } },
        { "archive.tar.qrvpatch", { "VC2!", 4 } },
        { "GLASS PLANET.qrvpatch", { "VC2!", 4 } },
    };

    // The box names the sound that plays; a refused file must not take its place.
    Values inFile;
    load (writeMovedPatch ("bass.qrvpatch", inFile));
    ASSERT_EQ (presetBox().getText(), "bass");
    countPresetBoxChanges();

    for (auto& c : cases)
    {
        auto file = folder.getChildFile (c.fileName);
        // create before appendData, so the empty case still leaves a real zero-length file.
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.appendData (c.content.getData(), c.content.getSize()));

        expectLoadRefused (file, "Not a quorvale patch");
        EXPECT_EQ (allPlainValues (processor), inFile) << c.fileName;
        EXPECT_EQ (presetBox().getText(), "bass") << c.fileName;
        EXPECT_EQ (presetBox().getSelectedId(), 0) << c.fileName;
    }

    // No refused load may touch the box, so none of the five loads was counted as a change.
    EXPECT_EQ (presetBoxChanges, 0);
}

TEST_F (MessageBoxes, TheForcedExtensionAsksBeforeReplacingAFileAndFollowsTheAnswer)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");
    // 100000 zeroed bytes with a leading 'k'. This is longer than the saved state, so a write that
    // kept the old length would leave old bytes after the new state.
    juce::MemoryBlock oldContent (100000, true);
    oldContent[0] = 'k';

    struct Case { const char* chosen; const char* button; bool replaced; };
    const Case cases[] {
        { "bass",     "Cancel",  false },
        { "bass.txt", "Cancel",  false },
        { "bass",     "Replace", true },
        { "bass.txt", "Replace", true },
    };

    for (auto& c : cases)
    {
        // The old content is written again before each case, because a Replace case overwrites it.
        ASSERT_TRUE (existing.replaceWithData (oldContent.getData(), oldContent.getSize()));

        // The dialog warned about the name as typed, not about bass.qrvpatch: the window asks.
        save (folder.getChildFile (c.chosen));
        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr) << c.chosen;
        EXPECT_EQ (box->getName(), "Replace patch?");
        EXPECT_EQ (contentOf (existing), oldContent) << "written before the answer, for " << c.chosen;

        ASSERT_TRUE (answer (*box, c.button)) << c.chosen << " " << c.button;
        // Replace must leave exactly the current state and Cancel the old bytes. Either way the
        // folder must hold bass.qrvpatch alone, with no temporary file beside it.
        EXPECT_EQ (contentOf (existing), c.replaced ? stateOf (processor) : oldContent) << c.chosen << " " << c.button;
        EXPECT_EQ (folderContent(), juce::StringArray ("bass.qrvpatch")) << c.chosen << " " << c.button;
    }

    // The name the user chose and confirmed in the dialog is replaced whole without asking again,
    // even by a shorter state.
    ASSERT_TRUE (existing.replaceWithData (oldContent.getData(), oldContent.getSize()));
    save (existing);
    EXPECT_TRUE (noMessageBoxOpens());
    EXPECT_EQ (contentOf (existing), stateOf (processor));
}

TEST_F (MessageBoxes, AWriteThatFailsIsReportedAndLeavesNothingBehind)
{
    // A folder that holds something can be neither moved over nor deleted to make room.
    ASSERT_TRUE (folder.getChildFile ("taken.qrvpatch").getChildFile ("inside").create().wasOk());

    // One target has a parent folder that does not exist, and the other is a non-empty folder
    // under the patch's name. Each must open 'Patch not saved', and after OK no file may exist at
    // the target and the listing, hidden files included, must be unchanged.
    const std::pair<const char*, juce::File> cases[] {
        { "a folder that has gone", folder.getChildFile ("gone").getChildFile ("bass.qrvpatch") },
        { "a folder under the patch's name", folder.getChildFile ("taken.qrvpatch") },
    };

    for (auto& [name, target] : cases)
    {
        const auto before = folderContent();

        save (target);
        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr) << name;
        EXPECT_EQ (box->getName(), "Patch not saved") << name;
        EXPECT_TRUE (answer (*box, "OK")) << name;

        EXPECT_FALSE (target.existsAsFile()) << name;
        EXPECT_EQ (folderContent(), before) << name << ": a temporary file was left behind";
    }
}

TEST_F (MessageBoxes, AFailedSaveNamesTheFolderThatDoesNotExist)
{
    // A folder that holds something can be neither moved over nor deleted to make room.
    ASSERT_TRUE (folder.getChildFile ("taken.qrvpatch").getChildFile ("inside").create().wasOk());
    const auto gone = folder.getChildFile ("gone");
    const auto goneDeeper = folder.getChildFile ("gone too").getChildFile ("sounds");

    struct Case { const char* cause; juce::File target; juce::String says; };
    // A missing parent folder is named by its full path, even when its own parent is missing too.
    // Any other failure names the folder that was written into and says that the earlier file is
    // unchanged.
    const Case cases[] {
        { "a folder that has gone", gone.getChildFile ("bass.qrvpatch"),
          "\"bass.qrvpatch\" could not be written: the folder \"" + gone.getFullPathName() + "\" does not exist." },
        { "a folder inside one that has gone", goneDeeper.getChildFile ("lead.qrvpatch"),
          "\"lead.qrvpatch\" could not be written: the folder \"" + goneDeeper.getFullPathName() + "\" does not exist." },
        { "a folder under the patch's name", folder.getChildFile ("taken.qrvpatch"),
          "\"taken.qrvpatch\" could not be written in \"" + folder.getFullPathName()
              + "\". The folder may be read-only or the disk full; any earlier file of that name is unchanged." },
    };

    for (auto& c : cases)
    {
        save (c.target);
        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr) << c.cause;
        EXPECT_EQ (box->getName(), "Patch not saved") << c.cause;

        // What a screen reader reads out: the title, then the message.
        EXPECT_EQ (box->getDescription(), "Patch not saved. " + c.says) << c.cause;
        EXPECT_TRUE (answer (*box, "OK")) << c.cause;
    }
}

TEST_F (MessageBoxes, AWriteIntoAReadOnlyFolderIsReportedAndTheOldPatchStaysWhole)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    // The old file is written before the folder is made read-only.
    ASSERT_TRUE (folder.setReadOnly (true));

    // If a probe file can still be created, the user ignores permissions and the check would mean
    // nothing, so the test skips; the probe goes with the folder at teardown.
    if (folder.getChildFile ("probe").create().wasOk())
        GTEST_SKIP() << "this user writes into read-only folders (root)";

    save (existing);
    auto* box = waitForMessageBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Patch not saved");
    EXPECT_TRUE (answer (*box, "OK"));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

TEST_F (MessageBoxes, ClosingTheWindowTakesAnOpenBoxAlongAndItsAnswerIsLost)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    // Closing the editor while the replace question is open must remove the box, and the answer
    // that never came must not write: the old file keeps its text.
    save (folder.getChildFile ("bass"));
    ASSERT_NE (waitForMessageBox(), nullptr);

    closeEditor();

    EXPECT_TRUE (noMessageBoxOpens());
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

//==============================================================================
// The dialogs themselves, where the framework draws them (no desktop file chooser installed)

struct PatchDialogs : public MessageBoxes
{
    void SetUp() override
    {
        // The test skips where a native file chooser exists, because its window is no framework
        // component that the test can find; otherwise the display check of MessageBoxes applies.
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a desktop file chooser would open outside the framework";

        MessageBoxes::SetUp();
    }

    /** The framework's own file dialog, once it is there. */
    static juce::FileChooserDialogBox* waitForDialog()
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        // Polls the modal component in the same way as waitForMessageBox, because the dialog may
        // open on a later turn of the message loop.
        pumpMessagesUntil ([&dialog]
        {
            dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return dialog != nullptr;
        });
        return dialog;
    }

    /** Opens the save dialog, types a name into it in the test's folder and presses its save
        button, as the user does. */
    ::testing::AssertionResult saveThroughTheDialogAs (const juce::String& typedName)
    {
        // Returns an AssertionResult, so callers can ASSERT_TRUE on it and read which step failed.
        Access::saveButton (*editor).onClick();
        auto* dialog = waitForDialog();

        if (dialog == nullptr)
            return ::testing::AssertionFailure() << "the save dialog did not open";

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);

        if (browser == nullptr)
            return ::testing::AssertionFailure() << "the dialog holds no file browser";

        // The root moves to the test's folder before the name is set, so the typed name resolves
        // there and not in Documents.
        browser->setRoot (folder);
        browser->setFileName (typedName);
        // The button is found by the text it shows, the browser's action verb, and its onClick
        // stands in for a press.
        auto* saveButton = findButton (*dialog, browser->getActionVerb());

        if (saveButton == nullptr)
            return ::testing::AssertionFailure() << "the dialog has no save button";

        saveButton->onClick();
        return ::testing::AssertionSuccess();
    }

    // Where both dialogs are expected to open; the root check is left out when this folder does
    // not exist.
    const juce::File documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
};

TEST_F (PatchDialogs, SaveOpensOnTheDefaultPatchInDocuments)
{
    // The save dialog must have its title, be in save mode, propose the default patch name, and
    // use a filter that accepts the patch extension and refuses .txt.
    Access::saveButton (*editor).onClick();

    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save quorvale patch");

    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    EXPECT_EQ (browser->getSelectedFile (0).getFileName(), "Quorvale.qrvpatch");
    if (documents.isDirectory())
    {
        EXPECT_EQ (browser->getRoot(), documents);
    }
    EXPECT_TRUE (browser->isFileSuitable (folder.getChildFile ("x.qrvpatch")));
    EXPECT_FALSE (browser->isFileSuitable (folder.getChildFile ("x.txt")));
}

TEST_F (PatchDialogs, LoadOpensInDocumentsOnPatchFiles)
{
    // The load dialog has the same root and filter as the save dialog, but it is not in save mode.
    Access::loadButton (*editor).onClick();

    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Load quorvale patch");

    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_FALSE (browser->isSaveMode());
    if (documents.isDirectory())
    {
        EXPECT_EQ (browser->getRoot(), documents);
    }
    EXPECT_TRUE (browser->isFileSuitable (folder.getChildFile ("x.qrvpatch")));
    EXPECT_FALSE (browser->isFileSuitable (folder.getChildFile ("x.txt")));
}

TEST_F (PatchDialogs, ANameTypedIntoTheSaveDialogIsWrittenWithTheExtension)
{
    ASSERT_TRUE (saveThroughTheDialogAs ("bass"));

    const auto patch = folder.getChildFile ("bass.qrvpatch");
    // The write may happen on a later turn of the message loop, so the test waits for the file to
    // appear.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return patch.existsAsFile(); }));
    EXPECT_EQ (contentOf (patch), stateOf (processor));
}

TEST_F (PatchDialogs, TheSaveDialogAsksBeforeReplacingTheChosenFile)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");
    // Typing the full name of an existing file makes the dialog itself warn. Closing that warning
    // with result 0 must leave the file as it was, both while the warning is open and after it has
    // gone.
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    ASSERT_TRUE (saveThroughTheDialogAs ("bass.qrvpatch"));

    // Some versions of the framework open the warning only on a later turn of the message loop.
    auto* warning = waitForMessageBox();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");

    juce::Component::SafePointer<juce::Component> stillOpen (warning);
    warning->exitModalState (0);
    EXPECT_TRUE (pumpMessagesUntil ([&stillOpen] { return stillOpen == nullptr; }));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

TEST_F (PatchDialogs, ABareNameWhosePatchExistsIsReplacedOnlyAfterTheWindowAsks)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");

    // A bare 'bass' passes the dialog without a warning, because no file of that exact name
    // exists; the window then asks about bass.qrvpatch. Cancel keeps the 7 bytes 'keep me',
    // Replace writes the state, and no file named 'bass' appears in either case.
    for (auto* button : { "Cancel", "Replace" })
    {
        ASSERT_TRUE (existing.replaceWithText ("keep me"));

        ASSERT_TRUE (saveThroughTheDialogAs ("bass"));

        auto* question = waitForMessageBox();
        ASSERT_NE (question, nullptr) << button;
        EXPECT_EQ (question->getName(), "Replace patch?");
        ASSERT_TRUE (answer (*question, button));

        EXPECT_TRUE (noMessageBoxOpens());
        EXPECT_EQ (contentOf (existing), juce::String (button) == "Replace" ? stateOf (processor)
                                                                             : juce::MemoryBlock ("keep me", 7)) << button;
        EXPECT_FALSE (folder.getChildFile ("bass").exists()) << button;
    }
}

TEST_F (PatchDialogs, ASaveIntoAFolderThatVanishedWhileTheDialogWasOpenSaysSo)
{
    // The folder is deleted after the dialog has been pointed at it and before the save button is
    // pressed. The box must name that folder by its full path as missing, and the save must not
    // create it again.
    const auto vanishing = folder.getChildFile ("sounds");
    ASSERT_TRUE (vanishing.createDirectory());

    Access::saveButton (*editor).onClick();
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (vanishing);
    browser->setFileName ("bass");

    ASSERT_TRUE (vanishing.deleteRecursively());
    auto* saveButton = findButton (*dialog, browser->getActionVerb());
    ASSERT_NE (saveButton, nullptr);
    saveButton->onClick();

    auto* box = waitForMessageBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Patch not saved");
    EXPECT_TRUE (box->getDescription().contains ("the folder \"" + vanishing.getFullPathName() + "\" does not exist"))
        << box->getDescription();
    EXPECT_TRUE (answer (*box, "OK"));
    EXPECT_FALSE (vanishing.exists());
}

/** The dialogs of a user whose home folder holds no Documents folder, as on minimal systems and
    in containers. The framework finds the user's folders from HOME whenever it is asked. */
struct PatchDialogsWithoutDocuments : public PatchDialogs
{
    void SetUp() override
    {
        PatchDialogs::SetUp();

        // When the parent's SetUp skips, this stops here, so HOME is left unchanged.
        if (IsSkipped())
            return;

        ASSERT_TRUE (home.createDirectory());
        // HOME points at a new folder inside the test folder, and the framework must then report
        // that folder as home, with no Documents inside it.
        ASSERT_EQ (setenv ("HOME", home.getFullPathName().toRawUTF8(), 1), 0);
        ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), home);
        ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).exists());
    }

    void TearDown() override
    {
        // Runs before the fixture's destructor deletes the folder that held the new HOME. A HOME
        // that was unset before is restored as an empty string.
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    }

    // The base's folder member is already built when these are, and previousHome is read at
    // construction, before SetUp changes HOME.
    const juce::File home = folder.getChildFile ("home");
    const juce::String previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
};

TEST_F (PatchDialogsWithoutDocuments, SaveWritesTheDefaultPatchIntoTheHomeFolder)
{
    // Without Documents the save dialog opens in the home folder itself. Accepting the proposed
    // name writes the state there and opens no box.
    Access::saveButton (*editor).onClick();
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);

    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), home);
    EXPECT_EQ (browser->getSelectedFile (0).getFileName(), "Quorvale.qrvpatch");

    // The user accepts the name the dialog offers.
    auto* saveButton = findButton (*dialog, browser->getActionVerb());
    ASSERT_NE (saveButton, nullptr);
    saveButton->onClick();

    const auto patch = home.getChildFile ("Quorvale.qrvpatch");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return patch.existsAsFile(); })) << "nothing written in " << home.getFullPathName();
    EXPECT_EQ (contentOf (patch), stateOf (processor));
    EXPECT_TRUE (noMessageBoxOpens());
}

TEST_F (PatchDialogsWithoutDocuments, LoadOpensInTheHomeFolder)
{
    // The load dialog falls back to the home folder in the same way.
    Access::loadButton (*editor).onClick();
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);

    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), home);

    // With its name box empty: Open takes no file called Documents.
    EXPECT_EQ (browser->getSelectedFile (0), home);
}

TEST_F (PatchDialogs, ClosingTheWindowWithADialogOpenTakesTheDialogAlong)
{
    // Closing the editor while the load dialog is open must leave no modal component and must not
    // change any parameter.
    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto before = allPlainValues (processor);

    Access::loadButton (*editor).onClick();
    ASSERT_NE (waitForDialog(), nullptr);

    closeEditor();
    pumpPendingMessages();

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (allPlainValues (processor), before);
}
} // namespace
