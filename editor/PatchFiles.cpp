#include "QuorvaleAudioProcessorEditor.h"

#include <limits>

namespace
{
const juce::String patchExtension { "qrvpatch" };
const juce::String patchPattern { "*.qrvpatch" };
const juce::String defaultPatchName { "Quorvale.qrvpatch" };
const juce::String randomPatchText { "RANDOM ORBIT" };

constexpr int loadDialogFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;

juce::File patchFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace

void QuorvaleAudioProcessorEditor::applySelectedPreset()
{
    // With no item selected (-1) the first preset stands in.
    processor.applyFactoryPreset (juce::jlimit (0, presetBox.getNumItems() - 1, presetBox.getSelectedItemIndex()));
}

void QuorvaleAudioProcessorEditor::applyRandomPatch()
{
    // The text matches no item, so the box is left with nothing selected and any pick applies again.
    presetBox.setText (randomPatchText, juce::dontSendNotification);
    processor.randomisePatch();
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
    // The state is handed over in one piece with an int size; a file too large for that cannot
    // be a patch, and is not read at all.
    if (chosen.getSize() > (juce::int64) std::numeric_limits<int>::max())
        return;

    juce::MemoryBlock data;

    if (! chosen.loadFileAsData (data))
        return;

    // Bytes that are no saved state leave the sound alone, but the box still names the file read.
    processor.setStateInformation (data.getData(), (int) data.getSize());

    // A file named after a preset selects that item, without applying the preset.
    presetBox.setText (chosen.getFileNameWithoutExtension(), juce::dontSendNotification);
}

void QuorvaleAudioProcessorEditor::saveChosenPatch (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    auto target = chosen;

    if (! target.hasFileExtension (patchExtension))
    {
        target = chosen.withFileExtension (patchExtension);

        // The dialog's overwrite warning covered the name the user typed, not this one: a file
        // already there under the new name was never confirmed, so it is left as it is.
        if (target.exists())
            return;
    }

    juce::MemoryBlock data;
    processor.getStateInformation (data);

    // An empty block would make the replace delete the target instead of writing it.
    if (data.isEmpty())
        return;

    // The bytes go to a temporary file beside the target, which is then moved over it, so an
    // existing patch is never left half-written.
    target.replaceWithData (data.getData(), data.getSize());
}
