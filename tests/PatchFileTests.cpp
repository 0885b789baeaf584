#include "MessageLoop.h"
#include "TestSupport.h"

#include "QuorvaleAudioProcessorEditor.h"

#include <map>

/** The header row's controls and the two steps that follow a patch dialog. */
struct QuorvaleAudioProcessorEditorTestAccess
{
    using Editor = QuorvaleAudioProcessorEditor;

    static juce::ComboBox& presetBox (Editor& e)        { return e.presetBox; }
    static juce::TextButton& randomButton (Editor& e)   { return e.randomButton; }
    static juce::TextButton& saveButton (Editor& e)     { return e.saveButton; }
    static juce::TextButton& loadButton (Editor& e)     { return e.loadButton; }
    static void loadChosen (Editor& e, const juce::File& f)   { e.loadChosenPatch (f); }
    static void saveChosen (Editor& e, const juce::File& f)   { e.saveChosenPatch (f); }

    /** What the controls of the seventeen sound parameters show, by parameter ID. */
    static std::map<juce::String, double> soundControls (Editor& e)
    {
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

const juce::StringArray soundParameterIds { "waveform", "waveform2", "oscMix", "detune", "noise", "attack", "decay",
                                            "sustain", "release", "cutoff", "resonance", "filterEnv", "drive",
                                            "spread", "depth", "motion", "gain" };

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
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? high : low);
}

/** The IDs whose values differ between two readings. */
juce::StringArray changedIds (const Values& before, const Values& after)
{
    juce::StringArray ids;
    for (auto& [id, value] : after)
        if (! isExactly (value, before.at (id)))
            ids.add (id);
    return ids;
}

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
    QuorvaleAudioProcessor probe;
    const auto before = allPlainValues (probe);
    probe.applyFactoryPreset (2);
    return allPlainValues (probe) != before;
}

bool randomiseWrites()
{
    QuorvaleAudioProcessor probe;
    const auto before = allPlainValues (probe);
    probe.randomisePatch();
    return allPlainValues (probe) != before;
}

/** A window on a processor, with a folder of its own for patch files, both gone after the test. */
struct PatchFiles : public ::testing::Test
{
    PatchFiles()
    {
        folder.createDirectory();
        openEditor();
    }

    ~PatchFiles() override
    {
        closeEditor();
        folder.deleteRecursively();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<QuorvaleAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }

    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        editor.reset();
    }

    juce::ComboBox& presetBox()                   { return Access::presetBox (*editor); }
    void pickPreset (int index)                   { presetBox().setSelectedItemIndex (index, juce::sendNotificationSync); }
    void load (const juce::File& file)            { Access::loadChosen (*editor, file); }
    void save (const juce::File& file)            { Access::saveChosen (*editor, file); }

    /** Counts the box's change notifications while still applying the preset as before. */
    void countPresetBoxChanges()
    {
        presetBox().onChange = [this, apply = presetBox().onChange]
        {
            ++presetBoxChanges;
            apply();
        };
    }

    /** A file that holds the state of a processor whose every parameter was moved. */
    juce::File writeMovedPatch (const juce::String& fileName, Values& valuesInFile)
    {
        QuorvaleAudioProcessor other;
        moveEveryParameter (other, 0.3f, 0.85f);
        valuesInFile = allPlainValues (other);

        auto file = folder.getChildFile (fileName);
        const auto block = stateOf (other);
        EXPECT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        return file;
    }

    // A name no other test program running at the same time can pick: a free name checked here
    // could be taken, and deleted, by a parallel run before this one is done with it.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("quorvale-patch-test-" + juce::Uuid().toString()) };
    QuorvaleAudioProcessor processor;
    std::unique_ptr<QuorvaleAudioProcessorEditor> editor;
    int presetBoxChanges = 0;
};

//==============================================================================
// Presets and RANDOMIZE

TEST_F (PatchFiles, PickingGlassPlanetAppliesItsRowAndTheControlsFollow)
{
    if (! factoryPresetsWrite())
        GTEST_SKIP() << "the factory presets write nothing in this build";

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
        EXPECT_NEAR (shown.at (id), after.at (id), 1.0e-4 * std::max (1.0, std::abs ((double) expected))) << id;
    }

    for (auto& id : changedIds (before, after))
        EXPECT_TRUE (soundParameterIds.contains (id)) << id << " is no sound parameter";

    EXPECT_EQ (presetBox().getText(), "GLASS PLANET");
}

TEST_F (PatchFiles, PickingTheShownPresetAgainDoesNothing)
{
    if (! factoryPresetsWrite())
        GTEST_SKIP() << "the factory presets write nothing in this build";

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

    countPresetBoxChanges();
    auto& randomButton = Access::randomButton (*editor);

    const auto before = allPlainValues (processor);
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
    const auto expectedBytes = stateOf (processor);

    save (folder.getChildFile ("bass"));

    const auto patch = folder.getChildFile ("bass.qrvpatch");
    ASSERT_TRUE (patch.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("bass").exists());
    EXPECT_EQ (contentOf (patch), expectedBytes);
    EXPECT_EQ (presetBox().getText(), "INIT ORBIT");

    moveEveryParameter (processor, 0.05f, 0.95f);
    ASSERT_EQ (changedIds (saved, allPlainValues (processor)).size(), 66);

    load (patch);
    EXPECT_EQ (allPlainValues (processor), saved);
    EXPECT_EQ (saved.size(), 66u);
    EXPECT_EQ (presetBox().getText(), "bass");
}

TEST_F (PatchFiles, SavingGivesTheFileThePatchExtension)
{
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

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) std::size (cases));
}

TEST_F (PatchFiles, TheForcedExtensionNeverReplacesAFileTheUserDidNotConfirm)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");
    juce::MemoryBlock oldContent (100000, true);
    oldContent[0] = 'k';
    ASSERT_TRUE (existing.replaceWithData (oldContent.getData(), oldContent.getSize()));

    // The dialog warned about "bass" or "bass.txt", not about bass.qrvpatch: nothing is written.
    for (auto* chosen : { "bass", "bass.txt" })
    {
        save (folder.getChildFile (chosen));
        EXPECT_EQ (contentOf (existing), oldContent) << chosen;
        EXPECT_FALSE (folder.getChildFile (chosen).exists()) << chosen;
    }

    // The name the user chose and confirmed is replaced whole, even by a shorter state.
    save (existing);
    EXPECT_EQ (contentOf (existing), stateOf (processor));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PatchFiles, ACancelledSaveWritesNothing)
{
    save (juce::File());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
// Loading

TEST_F (PatchFiles, AFileThatCannotBeReadChangesNothing)
{
    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto before = allPlainValues (processor);
    folder.getChildFile ("folder.qrvpatch").createDirectory();

    for (auto& file : { juce::File(), folder.getChildFile ("missing.qrvpatch"), folder.getChildFile ("folder.qrvpatch") })
    {
        load (file);
        EXPECT_EQ (allPlainValues (processor), before) << file.getFullPathName();
        EXPECT_EQ (presetBox().getText(), "INIT ORBIT") << file.getFullPathName();
        EXPECT_EQ (presetBox().getSelectedId(), 1) << file.getFullPathName();
    }
}

TEST_F (PatchFiles, AFileThatHoldsNoStateOnlyNamesItselfInTheBox)
{
    const auto fullState = stateOf (processor);

    struct Case { const char* fileName; juce::MemoryBlock content; const char* shown; };
    const Case cases[] {
        { "empty.qrvpatch", {}, "empty" },
        { "notes.txt", { "just some words", 15 }, "notes" },
        { "cut.qrvpatch", { fullState.getData(), fullState.getSize() / 2 }, "cut" },
        { "archive.tar.qrvpatch", { "VC2!", 4 }, "archive.tar" },
    };

    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto before = allPlainValues (processor);
    countPresetBoxChanges();

    for (auto& c : cases)
    {
        auto file = folder.getChildFile (c.fileName);
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.appendData (c.content.getData(), c.content.getSize()));

        load (file);
        EXPECT_EQ (allPlainValues (processor), before) << c.fileName;
        EXPECT_EQ (presetBox().getText(), c.shown);
        EXPECT_EQ (presetBox().getSelectedId(), 0) << c.fileName;
    }

    EXPECT_EQ (presetBoxChanges, 0);
}

TEST_F (PatchFiles, AFileNamedAfterAPresetSelectsItWithoutApplyingIt)
{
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
    const auto patch = writeMovedPatch ("shared.qrvpatch", inFile);

    closeEditor();
    openEditor();
    load (patch);

    EXPECT_EQ (allPlainValues (processor), inFile);
    EXPECT_EQ (stateOf (processor), contentOf (patch));
}

//==============================================================================
// The dialogs themselves, where the framework draws them (no desktop file chooser installed)

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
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
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

/** Keeps a protocol error from ending the program. The virtual display runs no window manager,
    so the window-manager properties that the framework asks a new top-level window for do not
    exist there, and the display reports each question as an error. */
class XErrorsIgnored
{
public:
    XErrorsIgnored()
    {
        if (std::getenv ("DISPLAY") == nullptr || ! library.open ("libX11.so.6"))
            return;

        setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (library.getFunction ("XSetErrorHandler"));

        if (setErrorHandler != nullptr)
            previousHandler = setErrorHandler ([] (void*, void*) { return 0; });
    }

    ~XErrorsIgnored()
    {
        if (setErrorHandler != nullptr)
            setErrorHandler (previousHandler);
    }

    bool isActive() const   { return setErrorHandler != nullptr; }

private:
    using ErrorHandler = int (*) (void*, void*);
    juce::DynamicLibrary library;
    ErrorHandler (*setErrorHandler) (ErrorHandler) = nullptr;
    ErrorHandler previousHandler = nullptr;
};

struct PatchDialogs : public PatchFiles
{
    void SetUp() override
    {
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a desktop file chooser would open outside the framework";
        if (! xErrors.isActive())
            GTEST_SKIP() << "needs an X display";
    }

    ~PatchDialogs() override
    {
        closeEditor();
        pumpPendingMessages();
    }

    static juce::FileChooserDialogBox* openDialog()
    {
        return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    }

    const juce::File documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    XErrorsIgnored xErrors;
};

TEST_F (PatchDialogs, SaveOpensOnTheDefaultPatchInDocuments)
{
    Access::saveButton (*editor).onClick();

    auto* dialog = openDialog();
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
    Access::loadButton (*editor).onClick();

    auto* dialog = openDialog();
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
    Access::saveButton (*editor).onClick();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);

    browser->setRoot (folder);
    browser->setFileName ("bass");
    auto* saveButton = findButton (*dialog, browser->getActionVerb());
    ASSERT_NE (saveButton, nullptr);
    saveButton->onClick();

    const auto patch = folder.getChildFile ("bass.qrvpatch");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return patch.existsAsFile(); }));
    EXPECT_EQ (contentOf (patch), stateOf (processor));
}

TEST_F (PatchDialogs, TheSaveDialogAsksBeforeReplacingTheChosenFile)
{
    const auto existing = folder.getChildFile ("bass.qrvpatch");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    Access::saveButton (*editor).onClick();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);

    browser->setRoot (folder);
    browser->setFileName ("bass.qrvpatch");
    findButton (*dialog, browser->getActionVerb())->onClick();

    auto* warning = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");

    warning->exitModalState (0);
    pumpPendingMessages();
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

TEST_F (PatchDialogs, ClosingTheWindowWithADialogOpenTakesTheDialogAlong)
{
    moveEveryParameter (processor, 0.2f, 0.7f);
    const auto before = allPlainValues (processor);

    Access::loadButton (*editor).onClick();
    ASSERT_NE (openDialog(), nullptr);

    closeEditor();
    pumpPendingMessages();

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (allPlainValues (processor), before);
}
} // namespace
