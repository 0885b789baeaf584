#include "QuorvaleAudioProcessorEditor.h"

#include <limits>
#include <optional>

namespace
{
const juce::String patchExtension { "qrvpatch" };
const juce::String patchPattern { "*.qrvpatch" };
const juce::String defaultPatchName { "Quorvale.qrvpatch" };
const juce::String randomPatchText { "RANDOM ORBIT" };

constexpr int loadDialogFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;

constexpr int replaceAnswer = 1;

/** Where both dialogs start: the user's Documents folder, or the home folder on a system that has
    none (minimal installs, containers), rather than a folder the user could not save into. */
juce::File patchFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** The whole file, or nothing. The state is handed over in one piece with an int size, so a file
    too large for that cannot be a patch and is not read at all. */
std::optional<juce::MemoryBlock> readWholeFile (const juce::File& file)
{
    juce::MemoryBlock data;

    if (file.getSize() > (juce::int64) std::numeric_limits<int>::max() || ! file.loadFileAsData (data))
        return std::nullopt;

    return data;
}

/** Writes the bytes to a hidden file beside the target and only then moves that over the target,
    so a write that fails half-way (a full disk, a folder gone read-only) leaves an existing patch
    as it was. The framework's replaceWithData would move a short file into place all the same. */
bool replaceFileWith (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

void QuorvaleAudioProcessorEditor::applySelectedPreset()
{
    // With no item selected (-1) the first preset stands in.
    processor.applyFactoryPreset (juce::jlimit (0, presetBox.getNumItems() - 1, presetBox.getSelectedItemIndex()));
    processor.presetBoxText = presetBox.getText();
}

void QuorvaleAudioProcessorEditor::applyRandomPatch()
{
    // The text matches no item, so the box is left with nothing selected and any pick applies again.
    showPresetBoxText (randomPatchText);
    processor.randomisePatch();
}

void QuorvaleAudioProcessorEditor::showPresetBoxText (const juce::String& text)
{
    // A text that names an item selects it, without applying the preset.
    presetBox.setText (text, juce::dontSendNotification);
    processor.presetBoxText = presetBox.getText();
}

void QuorvaleAudioProcessorEditor::onSaveClicked()
{
    savePatch();
}

void QuorvaleAudioProcessorEditor::onLoadClicked()
{
    loadPatch();
}

// The dialogs can close after the window is gone, so their callbacks hold a SafePointer.

void QuorvaleAudioProcessorEditor::loadPatch()
{
    chooser = std::make_unique<juce::FileChooser> ("Load quorvale patch", patchFolder(), patchPattern);
    chooser->launchAsync (loadDialogFlags,
                          [editor = SafePointer<QuorvaleAudioProcessorEditor> (this)] (const juce::FileChooser& finished)
                          {
                              if (editor != nullptr)
                                  editor->loadChosenPatch (finished.getResult());
                          });
}

void QuorvaleAudioProcessorEditor::savePatch()
{
    chooser = std::make_unique<juce::FileChooser> ("Save quorvale patch", patchFolder().getChildFile (defaultPatchName),
                                                   patchPattern);
    chooser->launchAsync (saveDialogFlags,
                          [editor = SafePointer<QuorvaleAudioProcessorEditor> (this)] (const juce::FileChooser& finished)
                          {
                              if (editor != nullptr)
                                  editor->saveChosenPatch (finished.getResult());
                          });
}

void QuorvaleAudioProcessorEditor::loadChosenPatch (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto data = readWholeFile (chosen);

    // Either way the sound and the box stay as they were, and the user must not think otherwise.
    if (! data.has_value())
    {
        openMessageBox (juce::MessageBoxIconType::WarningIcon, "Patch could not be read",
                        quoted (chosen.getFullPathName()) + " could not be read. Nothing was changed.", { "OK" });
        return;
    }

    if (! processor.restoreState (data->getData(), (int) data->getSize()))
    {
        openMessageBox (juce::MessageBoxIconType::WarningIcon, "Not a quorvale patch",
                        quoted (chosen.getFileName()) + " is not a quorvale patch. Nothing was changed.", { "OK" });
        return;
    }

    showPresetBoxText (chosen.getFileNameWithoutExtension());
}

void QuorvaleAudioProcessorEditor::saveChosenPatch (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto target = chosen.hasFileExtension (patchExtension) ? chosen : chosen.withFileExtension (patchExtension);

    // The dialog's overwrite warning covered the name the user typed, not the one with the
    // extension, so a file already there under that name is only replaced once the user says so.
    if (target != chosen && target.exists())
    {
        openMessageBox (juce::MessageBoxIconType::QuestionIcon, "Replace patch?",
                        quoted (target.getFileName()) + " already exists in " + quoted (target.getParentDirectory().getFullPathName())
                            + ". Do you want to replace it?",
                        { "Replace", "Cancel" },
                        [this, target] (int answer)
                        {
                            if (answer == replaceAnswer)
                                writePatch (target);
                        });
        return;
    }

    writePatch (target);
}

void QuorvaleAudioProcessorEditor::writePatch (const juce::File& target)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);

    if (replaceFileWith (target, data))
        return;

    const auto folder = target.getParentDirectory();

    // A missing folder is the cause the user has to put right, and then no earlier file can be there.
    const auto message = folder.isDirectory()
                           ? quoted (target.getFileName()) + " could not be written in " + quoted (folder.getFullPathName())
                                 + ". The folder may be read-only or the disk full; any earlier file of that name is unchanged."
                           : quoted (target.getFileName()) + " could not be written: the folder "
                                 + quoted (folder.getFullPathName()) + " does not exist.";

    openMessageBox (juce::MessageBoxIconType::WarningIcon, "Patch not saved", message, { "OK" });
}

void QuorvaleAudioProcessorEditor::openMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                                   const juce::String& message, const juce::StringArray& buttons,
                                                   std::function<void (int answer)> onAnswer)
{
    messageBox = std::make_unique<juce::AlertWindow> (title, message, icon, this);

    // The first button answers Return and the last Escape, as the framework's own boxes do.
    for (int i = 0; i < buttons.size(); ++i)
        messageBox->addButton (buttons[i], buttons.size() - 1 - i,
                               i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress(),
                               i == buttons.size() - 1 ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());

    // Modal without blocking: the answer arrives later, through the message loop. A window closed
    // first takes its box along, and the answer then finds no window and does nothing.
    messageBox->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [editor = SafePointer<QuorvaleAudioProcessorEditor> (this),
                                      onAnswer = std::move (onAnswer)] (int answer)
                                     {
                                         if (editor == nullptr)
                                             return;

                                         editor->messageBox.reset();

                                         if (onAnswer != nullptr)
                                             onAnswer (answer);
                                     }),
                                 false);
}
