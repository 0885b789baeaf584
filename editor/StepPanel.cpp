#include "QuorvaleAudioProcessorEditor.h"

// The step panel and the transport readout; their behaviour comes with the step panel's own change.

void QuorvaleAudioProcessorEditor::timerCallback() {}

void QuorvaleAudioProcessorEditor::updateStepButtons() {}

void QuorvaleAudioProcessorEditor::stepClicked (int) {}

void QuorvaleAudioProcessorEditor::clearSteps() {}
