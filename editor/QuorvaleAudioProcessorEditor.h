#pragma once

#include "KeyboardFocusReturn.h"
#include "QuorvaleAudioProcessor.h"
#include "SmoothSlider.h"
#include "VoiceSpaceView.h"

#include <array>
#include <functional>
#include <memory>

/** The instrument's window: every control bound to its parameter, the preset box and patch
    files, the step panel with the transport readout, the voice-orbit view and the keyboards.

    The members are declared in the order they must be built; destroyed in reverse, every
    parameter attachment goes before the control it drives.
*/
class QuorvaleAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    explicit QuorvaleAudioProcessorEditor (QuorvaleAudioProcessor&);
    ~QuorvaleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;

    /** The two rounded panels behind the pattern and experimental controls, for a window of the
        given size. They are the same rectangles that resized() cuts for those controls. */
    struct PanelBounds
    {
        juce::Rectangle<int> pattern, experimental;
    };

    static PanelBounds getPanelBounds (int width, int height);

    /** A proportion of a length in whole pixels, computed in single precision and truncated, so
        the split between the control column and the orbit view is the same on every build. */
    static int proportionOfLength (int length, float proportion);

private:
    using SliderAttachment   = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment   = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setupKnob (SmoothSlider& knob, juce::Label& caption, const juce::String& text);
    void setupComboBox (juce::ComboBox& box, juce::Label& caption, const juce::String& text);
    std::unique_ptr<SliderAttachment> attachKnob (const juce::String& parameterId, SmoothSlider& knob);

    // Step panel
    void updateStepButtons();
    void stepClicked (int stepIndex);
    void clearSteps();

    // Presets, randomise and patch files
    void applySelectedPreset();
    void applyRandomPatch();
    void onSaveClicked();
    void onLoadClicked();
    void loadPatch();
    void savePatch();

    // What the patch dialogs do with the file the user chose; an empty file means cancelled.
    void loadChosenPatch (const juce::File& chosen);
    void saveChosenPatch (const juce::File& chosen);
    void writePatch (const juce::File& target);
    void showPresetBoxText (const juce::String& text);

    /** Opens a box over the window that tells the user something or asks a question. The answer
        is the number of the button pressed, counted from the last (0) to the first; it does not
        come at all once the window is closed. */
    void openMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                         const juce::StringArray& buttons, std::function<void (int answer)> onAnswer = {});

    //==============================================================================
    // The base's AudioProcessor& under its full type: the same object, hidden on purpose.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    QuorvaleAudioProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    VoiceSpaceView voiceView { &processor };
    juce::MidiKeyboardComponent keyboardComponent { processor.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard };

    juce::ComboBox presetBox;
    juce::ComboBox waveformBox, waveform2Box;
    juce::TextButton randomButton { "RANDOMIZE" }, saveButton { "SAVE" }, loadButton { "LOAD" };

    juce::Label osc1Label, osc2Label, keyboardHintLabel, transportLabel,
                arpPatternLabel, arpRateLabel, arpOctavesLabel, arpGateLabel,
                seqRootLabel, seqScaleLabel, seqRateLabel,
                lfoTitleLabel, lfoShapeLabel, lfoRateLabel, lfoDivisionLabel;
    std::array<juce::Label, numLfoSlots> lfoDestinationLabels, lfoAmountLabels;
    juce::Label experimentalTitleLabel, filterTypeLabel, filterKeyTrackLabel,
                chorusMixLabel, chorusRateLabel, chorusDepthLabel,
                delayMixLabel, delayTimeLabel, delayFeedbackLabel, delayDivisionLabel,
                reverbMixLabel, reverbSizeLabel, reverbDampingLabel;

    juce::ToggleButton arpEnabledButton { "ARP" }, seqEnabledButton { "SEQ" }, holdEnabledButton { "HOLD" },
                       lfoSyncButton { "SYNC" }, delaySyncButton { "SYNC" };

    juce::ComboBox arpPatternBox, arpRateBox, seqRootBox, seqScaleBox, seqRateBox, lfoShapeBox, lfoDivisionBox;
    std::array<juce::ComboBox, numLfoSlots> lfoDestinationBoxes;
    std::array<SmoothSlider, numLfoSlots> lfoAmountKnobs;
    SmoothSlider lfoRateKnob;
    juce::ComboBox filterTypeBox, delayDivisionBox;
    SmoothSlider filterKeyTrackKnob, chorusMixKnob, chorusRateKnob, chorusDepthKnob,
                 delayMixKnob, delayTimeKnob, delayFeedbackKnob,
                 reverbMixKnob, reverbSizeKnob, reverbDampingKnob,
                 arpOctavesKnob, arpGateKnob;

    std::array<juce::TextButton, numSequencerSteps> stepButtons;
    juce::TextButton clearButton { "CLEAR" };

    SmoothSlider oscMixKnob, detuneKnob, noiseKnob, attackKnob, decayKnob, sustainKnob, releaseKnob,
                 cutoffKnob, resonanceKnob, filterEnvKnob, driveKnob, spreadKnob, depthKnob, motionKnob, gainKnob;
    juce::Label attackLabel, decayLabel, sustainLabel, releaseLabel, cutoffLabel, resonanceLabel,
                oscMixLabel, detuneLabel, noiseLabel, filterEnvLabel, driveLabel,
                spreadLabel, depthLabel, motionLabel, gainLabel;

    std::unique_ptr<ComboBoxAttachment> waveformAttachment, waveform2Attachment;
    std::unique_ptr<SliderAttachment> oscMixAttachment, detuneAttachment, noiseAttachment,
                                      attackAttachment, decayAttachment, sustainAttachment, releaseAttachment,
                                      cutoffAttachment, resonanceAttachment, filterEnvAttachment, driveAttachment,
                                      spreadAttachment, depthAttachment, motionAttachment, gainAttachment;
    std::unique_ptr<ComboBoxAttachment> filterTypeAttachment;
    std::unique_ptr<SliderAttachment> filterKeyTrackAttachment, chorusMixAttachment, chorusRateAttachment,
                                      chorusDepthAttachment, delayMixAttachment, delayTimeAttachment,
                                      delayFeedbackAttachment;
    std::unique_ptr<ButtonAttachment> delaySyncAttachment;
    std::unique_ptr<ComboBoxAttachment> delayDivisionAttachment;
    std::unique_ptr<SliderAttachment> reverbMixAttachment, reverbSizeAttachment, reverbDampingAttachment;
    std::unique_ptr<ComboBoxAttachment> lfoShapeAttachment;
    std::unique_ptr<SliderAttachment> lfoRateAttachment;
    std::unique_ptr<ButtonAttachment> lfoSyncAttachment;
    std::unique_ptr<ComboBoxAttachment> lfoDivisionAttachment;

    std::array<std::unique_ptr<ComboBoxAttachment>, numLfoSlots> lfoDestinationAttachments;
    std::array<std::unique_ptr<SliderAttachment>, numLfoSlots> lfoAmountAttachments;

    std::unique_ptr<ButtonAttachment> arpEnabledAttachment, holdEnabledAttachment;
    std::unique_ptr<ComboBoxAttachment> arpPatternAttachment, arpRateAttachment;
    std::unique_ptr<SliderAttachment> arpOctavesAttachment, arpGateAttachment;
    std::unique_ptr<ButtonAttachment> seqEnabledAttachment;
    std::unique_ptr<ComboBoxAttachment> seqRootAttachment, seqScaleAttachment, seqRateAttachment;

    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> messageBox;

    KeyboardFocusReturn keyboardFocusReturn { *this, keyboardComponent };

    // Lets the tests find the controls by name and check their places and bindings.
    friend struct QuorvaleAudioProcessorEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaleAudioProcessorEditor)
};
