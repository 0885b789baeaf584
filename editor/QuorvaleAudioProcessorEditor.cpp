/*
 * Builds the window and binds each control to its parameter. The constructor fills every list box,
 * styles and shows each control, and wires the header buttons, the step buttons and the clear
 * button to the editor's preset, patch and step methods. It then gives the on-screen keyboard its
 * computer-key mapping and creates every parameter attachment, after the boxes already hold their
 * items. Last it fixes the size limits and starts a 50 ms timer. attachKnob gives a knob its
 * parameter's unit before binding it, so the first value text already carries the unit.
 */
#include "QuorvaleAudioProcessorEditor.h"

#include "EditorStyle.h"
#include "HeldKeyRepeat.h"

namespace
{
// Item IDs start at 1, so item index k is factory preset k: applySelectedPreset passes the
// selected index, and "INIT ORBIT" (index 0) applies preset 0.
const juce::StringArray presetNames { "INIT ORBIT", "WIDE SWARM", "GLASS PLANET", "ANGRY MOONS" };

// The computer keys, one semitone apart from the C of the base octave.
constexpr const char* computerKeys = "awsedftgyhujkolp;";
// The keyboard puts each mapped offset above 12 times this octave, so 'a' (offset 0) plays note 48
// and ';' (offset 16) plays note 64.
constexpr int computerKeysBaseOctave = 4;

// "seqRoot" runs over one octave from C2; its combo item k stands for note 48 + k.
constexpr int lowestSequencerRoot = 48;
// The root box's item IDs are note minus 47, so note 48 is ID 1 and note 59 is ID 12: twelve
// items, one octave.
constexpr int highestSequencerRoot = 59;

// With octave 3 for middle C, note 60 is named C3, so the lowest root, 48, shows as C2.
constexpr int middleCOctave = 3;
} // namespace

QuorvaleAudioProcessorEditor::QuorvaleAudioProcessorEditor (QuorvaleAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    using namespace EditorPalette;
    // Every attachment below binds to this same parameter tree.
    auto& state = processor.apvts;

    // IDs begin at 1 because a ComboBox treats ID 0 as no selection.
    presetBox.addItemList (presetNames, 1);

    // A window opened again names the sound the last one showed, not a preset that is not playing.
    if (processor.presetBoxText.isEmpty())
        presetBox.setSelectedId (1, juce::dontSendNotification);
    else
        presetBox.setText (processor.presetBoxText, juce::dontSendNotification);

    // Set only after the box shows its starting text. That text was set without a notification, so
    // opening the window leaves the playing sound alone; only a user's pick applies a preset.
    presetBox.onChange = [this] { applySelectedPreset(); };
    addAndMakeVisible (presetBox);

    // Both oscillators share one waveform list, filled before their attachments are made further
    // down.
    for (auto* box : { &waveformBox, &waveform2Box })
    {
        box->addItemList (ChoiceTexts::waveforms(), 1);
        addAndMakeVisible (*box);
    }

    // OSC 1 and OSC 2 are plain captions over the waveform boxes, with no knob of their own.
    EditorStyle::applyCaptionStyle (osc1Label, "OSC 1");
    addAndMakeVisible (osc1Label);
    EditorStyle::applyCaptionStyle (osc2Label, "OSC 2");
    addAndMakeVisible (osc2Label);

    setupKnob (oscMixKnob,    oscMixLabel,    "OSC MIX");
    setupKnob (detuneKnob,    detuneLabel,    "DETUNE");
    setupKnob (noiseKnob,     noiseLabel,     "NOISE");
    setupKnob (attackKnob,    attackLabel,    "ATTACK");
    setupKnob (decayKnob,     decayLabel,     "DECAY");
    setupKnob (sustainKnob,   sustainLabel,   "SUSTAIN");
    setupKnob (releaseKnob,   releaseLabel,   "RELEASE");
    setupKnob (cutoffKnob,    cutoffLabel,    "CUTOFF");
    setupKnob (resonanceKnob, resonanceLabel, "RESONANCE");
    setupKnob (filterEnvKnob, filterEnvLabel, "FILTER ENV");
    setupKnob (driveKnob,     driveLabel,     "DRIVE");
    setupKnob (spreadKnob,    spreadLabel,    "SPREAD");
    setupKnob (depthKnob,     depthLabel,     "DEPTH");
    setupKnob (motionKnob,    motionLabel,    "MOTION");
    setupKnob (gainKnob,      gainLabel,      "OUTPUT");

    // The two spaces around the dash are part of the title as shown.
    experimentalTitleLabel.setText ("BETA LAB  -  EXPERIMENTAL", juce::dontSendNotification);
    EditorStyle::applyPanelTitleStyle (experimentalTitleLabel, experimentalColour);
    addAndMakeVisible (experimentalTitleLabel);

    filterTypeBox.addItemList (ChoiceTexts::filterModes(), 1);
    delayDivisionBox.addItemList (ChoiceTexts::delayDivisions(), 1);

    setupComboBox (filterTypeBox,  filterTypeLabel,     "FILTER MODE");
    setupKnob (filterKeyTrackKnob, filterKeyTrackLabel, "KEY TRACK");
    setupKnob (chorusMixKnob,      chorusMixLabel,      "CHORUS MIX");
    setupKnob (chorusRateKnob,     chorusRateLabel,     "RATE");
    setupKnob (chorusDepthKnob,    chorusDepthLabel,    "DEPTH");
    setupKnob (delayMixKnob,       delayMixLabel,       "DELAY MIX");
    setupKnob (delayTimeKnob,      delayTimeLabel,      "TIME");
    setupKnob (delayFeedbackKnob,  delayFeedbackLabel,  "FEEDBACK");
    setupComboBox (delayDivisionBox, delayDivisionLabel, "DIVISION");
    setupKnob (reverbMixKnob,      reverbMixLabel,      "REVERB MIX");
    setupKnob (reverbSizeKnob,     reverbSizeLabel,     "SIZE");
    setupKnob (reverbDampingKnob,  reverbDampingLabel,  "DAMPING");

    EditorStyle::applySyncToggleStyle (delaySyncButton, experimentalColour);
    addAndMakeVisible (delaySyncButton);

    // Only these ten knobs of the experimental panel get the experimental fill; each of them was
    // set up just above.
    for (auto* knob : { &filterKeyTrackKnob, &chorusMixKnob, &chorusRateKnob, &chorusDepthKnob, &delayMixKnob,
                        &delayTimeKnob, &delayFeedbackKnob, &reverbMixKnob, &reverbSizeKnob, &reverbDampingKnob })
        EditorStyle::applyExperimentalKnobFill (*knob);

    lfoTitleLabel.setText ("MAPPABLE LFO", juce::dontSendNotification);
    EditorStyle::applyPanelTitleStyle (lfoTitleLabel, accentColour);
    addAndMakeVisible (lfoTitleLabel);

    lfoShapeBox.addItemList (ChoiceTexts::lfoShapes(), 1);
    lfoDivisionBox.addItemList (ChoiceTexts::lfoDivisions(), 1);
    setupComboBox (lfoShapeBox, lfoShapeLabel, "SHAPE");
    setupKnob (lfoRateKnob, lfoRateLabel, "RATE");
    setupComboBox (lfoDivisionBox, lfoDivisionLabel, "DIVISION");

    EditorStyle::applySyncToggleStyle (lfoSyncButton, accentColour);
    addAndMakeVisible (lfoSyncButton);

    // Parameter IDs are numbered from 1, so slot 0 binds "lfoDestination1" and "lfoAmount1". The
    // destination box is filled before its attachment, so the attachment can select the
    // parameter's item at once.
    for (size_t slot = 0; slot < (size_t) numLfoSlots; ++slot)
    {
        const auto number = juce::String ((int) slot + 1);

        lfoDestinationBoxes[slot].addItemList (ChoiceTexts::lfoDestinations(), 1);
        setupComboBox (lfoDestinationBoxes[slot], lfoDestinationLabels[slot], "DEST " + number);
        setupKnob (lfoAmountKnobs[slot], lfoAmountLabels[slot], "AMOUNT " + number);
        // The value box sits below the amount knob, 62 by 15 pixels.
        EditorStyle::setValueBox (lfoAmountKnobs[slot], juce::Slider::TextBoxBelow, 62, 15);

        lfoDestinationAttachments[slot] = std::make_unique<ComboBoxAttachment> (state, "lfoDestination" + number,
                                                                                lfoDestinationBoxes[slot]);
        lfoAmountAttachments[slot] = attachKnob ("lfoAmount" + number, lfoAmountKnobs[slot]);
    }

    // RANDOMIZE, SAVE and LOAD share one header style; RANDOMIZE is then given the experimental
    // colour.
    for (auto* button : { &randomButton, &saveButton, &loadButton })
    {
        EditorStyle::applyHeaderButtonStyle (*button);
        addAndMakeVisible (*button);
    }

    randomButton.setColour (juce::TextButton::buttonColourId, experimentalColour);
    // Each button forwards to an editor method; saving and loading open asynchronous dialogs whose
    // callbacks check the window still exists.
    randomButton.onClick = [this] { applyRandomPatch(); };
    saveButton.onClick = [this] { onSaveClicked(); };
    loadButton.onClick = [this] { onLoadClicked(); };

    addAndMakeVisible (voiceView);

    // resized() gives the keys their width, so that they fill the keyboard's strip.
    keyboardComponent.setAvailableRange (36, 96);
    keyboardComponent.setKeyPressBaseOctave (computerKeysBaseOctave);

    // The loop ends at the string's terminating zero, so each of the 17 characters gets the next
    // offset, 0 to 16, with no modifier keys.
    for (int offset = 0; computerKeys[offset] != 0; ++offset)
        keyboardComponent.setKeyPressForNote ({ computerKeys[offset], 0, 0 }, offset);

    // A computer key held down plays one note, also where the system repeats held keys.
    HeldKeyRepeat::reportRepeatsAsPressesOnly();

    // The window never grabs the focus itself: the keys play once the user clicks the keyboard.
    keyboardComponent.setWantsKeyboardFocus (true);
    addAndMakeVisible (keyboardComponent);

    EditorStyle::applyCaptionStyle (keyboardHintLabel,
                                    "computer keys: A W S E D F T G Y H U J K O L P ;   |   click keys or use MIDI");
    addAndMakeVisible (keyboardHintLabel);

    // ARP, SEQ and HOLD share the pattern-switch style; their attachments come later with the
    // others.
    for (auto* button : { &arpEnabledButton, &seqEnabledButton, &holdEnabledButton })
    {
        EditorStyle::applyPatternSwitchStyle (*button);
        addAndMakeVisible (*button);
    }

    arpPatternBox.addItemList (ChoiceTexts::arpPatterns(), 1);
    arpRateBox.addItemList (ChoiceTexts::noteRates(), 1);
    seqScaleBox.addItemList (ChoiceTexts::scales(), 1);
    seqRateBox.addItemList (ChoiceTexts::noteRates(), 1);

    // Each root item is named for its note and takes the ID that seqRootAttachment maps to the
    // parameter's choice.
    for (int note = lowestSequencerRoot; note <= highestSequencerRoot; ++note)
        seqRootBox.addItem (juce::MidiMessage::getMidiNoteName (note, true, true, middleCOctave),
                            note - lowestSequencerRoot + 1);

    setupComboBox (arpPatternBox, arpPatternLabel, "PATTERN");
    setupComboBox (arpRateBox,    arpRateLabel,    "RATE");
    setupComboBox (seqRootBox,    seqRootLabel,    "ROOT");
    setupComboBox (seqScaleBox,   seqScaleLabel,   "SCALE");
    setupComboBox (seqRateBox,    seqRateLabel,    "RATE");

    setupKnob (arpOctavesKnob, arpOctavesLabel, "OCTAVES");
    setupKnob (arpGateKnob, arpGateLabel, "GATE");
    // Set after setupKnob, so the gate value shows as a whole number.
    arpGateKnob.setNumDecimalPlacesToDisplay (0);

    EditorStyle::applyTransportLabelStyle (transportLabel);
    addAndMakeVisible (transportLabel);

    // Each button captures its own index as an int, so stepClicked receives 0 up to
    // numSequencerSteps - 1.
    for (size_t step = 0; step < stepButtons.size(); ++step)
    {
        auto& button = stepButtons[step];
        EditorStyle::applyStepButtonStyle (button);
        // Captures this; the buttons are members, so they never outlive the editor that handles
        // their clicks.
        button.onClick = [this, stepIndex = (int) step] { stepClicked (stepIndex); };
        addAndMakeVisible (button);
    }

    EditorStyle::applyClearButtonStyle (clearButton);
    // clearSteps handles the whole pattern; the steps themselves are redrawn through
    // updateStepButtons.
    clearButton.onClick = [this] { clearSteps(); };
    addAndMakeVisible (clearButton);

    // Knobs in low rectangles show their value beside the dial, or in a lower box, so the dial
    // keeps the height it needs to be seen and grabbed.
    EditorStyle::setValueBox (lfoRateKnob,        juce::Slider::TextBoxRight, 86, 20);
    EditorStyle::setValueBox (filterKeyTrackKnob, juce::Slider::TextBoxRight, 86, 20);
    EditorStyle::setValueBox (delayFeedbackKnob,  juce::Slider::TextBoxRight, 46, 20);
    EditorStyle::setValueBox (arpOctavesKnob,     juce::Slider::TextBoxRight, 24, 18);
    EditorStyle::setValueBox (arpGateKnob,        juce::Slider::TextBoxRight, 40, 20);

    // Every box holds its items by now, so each control shows its parameter from the start.
    waveformAttachment       = std::make_unique<ComboBoxAttachment> (state, "waveform", waveformBox);
    waveform2Attachment      = std::make_unique<ComboBoxAttachment> (state, "waveform2", waveform2Box);
    oscMixAttachment         = attachKnob ("oscMix", oscMixKnob);
    detuneAttachment         = attachKnob ("detune", detuneKnob);
    noiseAttachment          = attachKnob ("noise", noiseKnob);
    attackAttachment         = attachKnob ("attack", attackKnob);
    decayAttachment          = attachKnob ("decay", decayKnob);
    sustainAttachment        = attachKnob ("sustain", sustainKnob);
    releaseAttachment        = attachKnob ("release", releaseKnob);
    cutoffAttachment         = attachKnob ("cutoff", cutoffKnob);
    resonanceAttachment      = attachKnob ("resonance", resonanceKnob);
    filterEnvAttachment      = attachKnob ("filterEnv", filterEnvKnob);
    driveAttachment          = attachKnob ("drive", driveKnob);
    spreadAttachment         = attachKnob ("spread", spreadKnob);
    depthAttachment          = attachKnob ("depth", depthKnob);
    motionAttachment         = attachKnob ("motion", motionKnob);
    gainAttachment           = attachKnob ("gain", gainKnob);
    filterTypeAttachment     = std::make_unique<ComboBoxAttachment> (state, "filterType", filterTypeBox);
    filterKeyTrackAttachment = attachKnob ("filterKeyTrack", filterKeyTrackKnob);
    chorusMixAttachment      = attachKnob ("chorusMix", chorusMixKnob);
    chorusRateAttachment     = attachKnob ("chorusRate", chorusRateKnob);
    chorusDepthAttachment    = attachKnob ("chorusDepth", chorusDepthKnob);
    delayMixAttachment       = attachKnob ("delayMix", delayMixKnob);
    delayTimeAttachment      = attachKnob ("delayTime", delayTimeKnob);
    delayFeedbackAttachment  = attachKnob ("delayFeedback", delayFeedbackKnob);
    // The sync toggles bind through button attachments, so their state follows the parameter.
    delaySyncAttachment      = std::make_unique<ButtonAttachment> (state, "delaySync", delaySyncButton);
    delayDivisionAttachment  = std::make_unique<ComboBoxAttachment> (state, "delayDivision", delayDivisionBox);
    reverbMixAttachment      = attachKnob ("reverbMix", reverbMixKnob);
    reverbSizeAttachment     = attachKnob ("reverbSize", reverbSizeKnob);
    reverbDampingAttachment  = attachKnob ("reverbDamping", reverbDampingKnob);
    lfoShapeAttachment       = std::make_unique<ComboBoxAttachment> (state, "lfoShape", lfoShapeBox);
    lfoRateAttachment        = attachKnob ("lfoRate", lfoRateKnob);
    lfoSyncAttachment        = std::make_unique<ButtonAttachment> (state, "lfoSync", lfoSyncButton);
    lfoDivisionAttachment    = std::make_unique<ComboBoxAttachment> (state, "lfoDivision", lfoDivisionBox);

    // The pattern panel's controls are bound last; their boxes were filled above, before any
    // attachment reads them.
    arpEnabledAttachment     = std::make_unique<ButtonAttachment> (state, "arpEnabled", arpEnabledButton);
    holdEnabledAttachment    = std::make_unique<ButtonAttachment> (state, "holdEnabled", holdEnabledButton);
    arpPatternAttachment     = std::make_unique<ComboBoxAttachment> (state, "arpPattern", arpPatternBox);
    arpRateAttachment        = std::make_unique<ComboBoxAttachment> (state, "arpRate", arpRateBox);
    arpOctavesAttachment     = attachKnob ("arpOctaves", arpOctavesKnob);
    arpGateAttachment        = attachKnob ("arpGate", arpGateKnob);
    seqEnabledAttachment     = std::make_unique<ButtonAttachment> (state, "seqEnabled", seqEnabledButton);
    seqRootAttachment        = std::make_unique<ComboBoxAttachment> (state, "seqRoot", seqRootBox);
    seqScaleAttachment       = std::make_unique<ComboBoxAttachment> (state, "seqScale", seqScaleBox);
    seqRateAttachment        = std::make_unique<ComboBoxAttachment> (state, "seqRate", seqRateBox);

    // Setting the limits already resizes the empty window to the minimum; then it takes its size.
    setResizable (true, true);
    setResizeLimits (1100, 1040, 1700, 1350);
    // The starting size, 1320 by 1160, lies inside the limits just set, so it is taken as given.
    setSize (1320, 1160);

    // The timer fires about twenty times a second on the message thread and drives timerCallback.
    startTimer (50);
    // The step buttons show the stored pattern before the timer's first tick.
    updateStepButtons();
}

// Every knob bound to a parameter goes through here, so each one gets its unit the same way.
std::unique_ptr<QuorvaleAudioProcessorEditor::SliderAttachment>
    QuorvaleAudioProcessorEditor::attachKnob (const juce::String& parameterId, SmoothSlider& knob)
{
    // The value box shows the parameter's unit after the number, and reads typed text with or
    // without it. Hosts keep the parameter's own text, which has no unit. A percent sign sits
    // against its number, which also keeps the narrow GATE box readable.
    if (auto* parameter = processor.apvts.getParameter (parameterId); parameter != nullptr)
    {
        // The unit is the parameter's label; a parameter with an empty label gets no suffix at
        // all.
        const auto unit = parameter->getLabel();

        // For example "Hz" becomes the suffix " Hz", so 440 shows as "440 Hz", while "%" is kept
        // tight, as "50%".
        if (unit.isNotEmpty())
            knob.setTextValueSuffix (unit == "%" ? unit : " " + unit);
    }

    // Made after the suffix is set, so the value text the attachment first writes already carries
    // the unit.
    return std::make_unique<SliderAttachment> (processor.apvts, parameterId, knob);
}

// The members go in reverse declaration order: an open message box and file dialog first, then
// every attachment before the control it drives, the keyboard and the orbit view last.
QuorvaleAudioProcessorEditor::~QuorvaleAudioProcessorEditor() = default;
