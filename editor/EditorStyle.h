#pragma once

#include "EditorPalette.h"

/** The looks the window gives its controls. The framework's default look-and-feel draws
    everything; these only set colours, fonts, justification and value boxes on one control. */
namespace EditorStyle
{
/** Muted, centred text above a control, in the label's default font. */
void applyCaptionStyle (juce::Label& caption, const juce::String& text);

/** A rotary knob with an editable 86 x 20 value box below it, in the accent colour. */
void applyKnobStyle (juce::Slider& knob);

/** The knobs of the experimental panel are filled in the experimental colour. */
void applyExperimentalKnobFill (juce::Slider& knob);

/** Another place or size for a knob's editable value box, for knobs in tight or low rectangles. */
void setValueBox (juce::Slider& knob, juce::Slider::TextEntryBoxPosition position, int width, int height);

/** A panel's bold heading ("MAPPABLE LFO", "BETA LAB  -  EXPERIMENTAL") in the given colour. */
void applyPanelTitleStyle (juce::Label& title, juce::Colour colour);

/** The tempo and play-state readout, right-aligned. */
void applyTransportLabelStyle (juce::Label& label);

/** ARP, SEQ and HOLD. */
void applyPatternSwitchStyle (juce::ToggleButton& button);

/** The two SYNC toggles; each ticks in the colour of its own panel. */
void applySyncToggleStyle (juce::ToggleButton& button, juce::Colour tickColour);

/** RANDOMIZE, SAVE and LOAD. */
void applyHeaderButtonStyle (juce::TextButton& button);

/** A sequencer step: lit in the accent colour while the sequencer plays it. */
void applyStepButtonStyle (juce::TextButton& button);

/** CLEAR. */
void applyClearButtonStyle (juce::TextButton& button);
} // namespace EditorStyle
