/*
 * Sets the look of single controls from the shared palette: colours, fonts, justification and the
 * placement of value boxes. Drawing itself is left to the default look-and-feel. The editor's
 * setup helpers apply these styles and add each control and its caption to the editor.
 */
#include "EditorStyle.h"

#include "QuorvaleAudioProcessorEditor.h"

using namespace EditorPalette;

namespace EditorStyle
{
void applyCaptionStyle (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, mutedColour);
}

void applyKnobStyle (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Passing false for read-only keeps the value box editable, so a value can be typed in. The
    // box is 86 by 20.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 86, 20);
    knob.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, outlineColour);
    knob.setColour (juce::Slider::thumbColourId, textColour);
    knob.setColour (juce::Slider::textBoxTextColourId, textColour);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, backgroundColour);
    // A fully transparent outline leaves the value box with no visible border.
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
}

// This sets only the fill colour. It must be called after applyKnobStyle(), which would otherwise
// set the fill back to the accent colour.
void applyExperimentalKnobFill (juce::Slider& knob)
{
    knob.setColour (juce::Slider::rotarySliderFillColourId, experimentalColour);
}

// Read-only stays false, as in applyKnobStyle(). A later call to applyKnobStyle() would move the
// box back below the knob at 86 by 20.
void setValueBox (juce::Slider& knob, juce::Slider::TextEntryBoxPosition position, int width, int height)
{
    knob.setTextBoxStyle (position, false, width, height);
}

void applyPanelTitleStyle (juce::Label& title, juce::Colour colour)
{
    title.setColour (juce::Label::textColourId, colour);
    title.setFont (makeFont (12.0f, juce::Font::bold));
}

void applyTransportLabelStyle (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, accentColour);
    label.setFont (makeFont (11.0f, juce::Font::bold));
}

void applyPatternSwitchStyle (juce::ToggleButton& button)
{
    // The button flips its own state when it is clicked.
    button.setClickingTogglesState (true);
    button.setColour (juce::ToggleButton::textColourId, textColour);
    button.setColour (juce::ToggleButton::tickColourId, accentColour);
    button.setColour (juce::ToggleButton::tickDisabledColourId, outlineColour);
}

void applySyncToggleStyle (juce::ToggleButton& button, juce::Colour tickColour)
{
    button.setColour (juce::ToggleButton::textColourId, textColour);
    button.setColour (juce::ToggleButton::tickColourId, tickColour);
}

void applyHeaderButtonStyle (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, outlineColour);
    button.setColour (juce::TextButton::buttonOnColourId, accentColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
}

void applyStepButtonStyle (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, panelColour);
    button.setColour (juce::TextButton::buttonOnColourId, accentColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    // A lit step draws its text in the background colour, which keeps it readable on the accent
    // fill.
    button.setColour (juce::TextButton::textColourOnId, backgroundColour);
}

void applyClearButtonStyle (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, outlineColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
}
} // namespace EditorStyle

//==============================================================================
void QuorvaleAudioProcessorEditor::setupKnob (SmoothSlider& knob, juce::Label& caption, const juce::String& text)
{
    EditorStyle::applyKnobStyle (knob);
    addAndMakeVisible (knob);
    EditorStyle::applyCaptionStyle (caption, text);
    addAndMakeVisible (caption);
}

void QuorvaleAudioProcessorEditor::setupComboBox (juce::ComboBox& box, juce::Label& caption, const juce::String& text)
{
    // The box itself gets no palette colours and keeps the look-and-feel's defaults. Only its
    // caption is styled.
    EditorStyle::applyCaptionStyle (caption, text);
    addAndMakeVisible (caption);
    addAndMakeVisible (box);
}
