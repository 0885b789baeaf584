#include "QuorvaleAudioProcessorEditor.h"

// The preset box, RANDOMIZE and the patch files; their behaviour comes with the patch files' own change.

void QuorvaleAudioProcessorEditor::applySelectedPreset() {}

void QuorvaleAudioProcessorEditor::applyRandomPatch() {}

void QuorvaleAudioProcessorEditor::onSaveClicked()
{
    savePatch();
}

void QuorvaleAudioProcessorEditor::onLoadClicked()
{
    loadPatch();
}

void QuorvaleAudioProcessorEditor::loadPatch() {}

void QuorvaleAudioProcessorEditor::savePatch() {}
