/*
 * Lays out and paints the editor window. resized() works inside a margin: it cuts the header from
 * the top, then the keyboard band, pattern panel and experimental panel from the bottom, and
 * splits what is left between a left column of controls and the voice view. getPanelBounds()
 * repeats the same bottom-up cuts from the window size alone, so paint() can draw the two panel
 * backgrounds behind the controls that resized() placed. A change to a height, gap or cut order in
 * one of them must be made in the other too, or the panels and their controls drift apart.
 */
#include "QuorvaleAudioProcessorEditor.h"

#include "EditorPalette.h"

namespace
{
constexpr int margin = 22;
constexpr int headerHeight = 54;
constexpr int headerGap = 10;
constexpr int keyboardBandHeight = 122;
constexpr int keyboardGap = 8;
constexpr int patternPanelHeight = 178;
constexpr int panelGap = 6;
constexpr int experimentalPanelHeight = 142;
constexpr int captionHeight = 17;
constexpr float controlColumnProportion = 0.52f;
constexpr float lfoDestinationProportion = 0.62f;
constexpr float panelCornerSize = 12.0f;

using Rect = juce::Rectangle<int>;

// Counts the white keys in the keyboard's note range. It returns at least 1, so dividing the
// strip's width by the result never divides by zero, even when the range holds only black keys.
int countWhiteKeys (const juce::MidiKeyboardComponent& keyboard)
{
    int count = 0;

    for (auto note = keyboard.getRangeStart(); note <= keyboard.getRangeEnd(); ++note)
        if (! juce::MidiMessage::isMidiNoteBlack (note))
            ++count;

    return juce::jmax (1, count);
}
} // namespace

// The result is truncated toward zero. For example, a length of 700 at 0.52 gives 364.
int QuorvaleAudioProcessorEditor::proportionOfLength (int length, float proportion)
{
    return (int) ((float) length * proportion);
}

QuorvaleAudioProcessorEditor::PanelBounds QuorvaleAudioProcessorEditor::getPanelBounds (int width, int height)
{
    // The same cuts as resized(), from the bottom of the area inside the margin, written out so
    // that painting needs nothing but the size.
    const auto inner = juce::jmax (0, height - 2 * margin);
    // Each jmin takes no more height than is left, as removeFromTop() does, so a short window
    // shrinks the panels to zero height instead of making them negative.
    const auto header = juce::jmin (inner, headerHeight + headerGap);
    const auto top = margin + header;
    const auto belowHeader = inner - header;
    // Worked example for a height of 800: inner is 756, header is 64, top is 86 and belowHeader is
    // 692. Taking the 130 px keyboard band and gap leaves rest = 562, so the pattern panel spans y
    // 470 to 648. That is exactly 22 + 130 above the window's bottom, as in resized().
    const auto rest = belowHeader - juce::jmin (belowHeader, keyboardBandHeight + keyboardGap);

    const auto patternHeight = juce::jmin (rest, patternPanelHeight);
    const auto panelWidth = juce::jmax (0, width - 2 * margin);
    // This is the unreduced panel rectangle. resized() places the pattern controls inside it,
    // inset by 8 by 7.
    const Rect pattern (margin, top + rest - patternHeight, panelWidth, patternHeight);

    const auto abovePattern = rest - patternHeight;
    const auto rest2 = abovePattern - juce::jmin (abovePattern, panelGap);
    const auto experimentalHeight = juce::jmin (rest2, experimentalPanelHeight);
    // With the numbers above, abovePattern is 384 and rest2 is 378, so the experimental panel
    // spans y 322 to 464, 6 px above the pattern panel.
    const Rect experimental (margin, top + rest2 - experimentalHeight, panelWidth, experimentalHeight);

    return { pattern, experimental };
}

void QuorvaleAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (margin);

    auto header = area.removeFromTop (headerHeight);
    header.removeFromLeft (260);    // the title and subtitle that paint() draws
    // The preset box and the randomize button are cut from the left, and load and then save from
    // the right, so save sits just left of load. Any width left between them stays empty.
    presetBox.setBounds (header.removeFromLeft (190).reduced (3, 8));
    randomButton.setBounds (header.removeFromLeft (118).reduced (3, 8));
    loadButton.setBounds (header.removeFromRight (74).reduced (3, 8));
    saveButton.setBounds (header.removeFromRight (74).reduced (3, 8));

    area.removeFromTop (headerGap);

    auto keyboardBand = area.removeFromBottom (keyboardBandHeight);
    keyboardHintLabel.setBounds (keyboardBand.removeFromTop (22));
    // The 22 px strip above the keys holds the hint label. The keys are inset 4 px at the sides
    // and 2 px at the top and bottom.
    const auto keyboardBounds = keyboardBand.reduced (4, 2);

    // The white keys share the strip, so the keys reach its right end at every window size. Set
    // before the bounds, so the keyboard never lays itself out with scroll buttons in between.
    keyboardComponent.setKeyWidth ((float) keyboardBounds.getWidth() / (float) countWhiteKeys (keyboardComponent));
    keyboardComponent.setBounds (keyboardBounds);

    area.removeFromBottom (keyboardGap);

    //==============================================================================
    auto layoutKnobColumn = [] (Rect& row, juce::Component& control, juce::Label& caption, int columnWidth)
    {
        auto column = row.removeFromLeft (columnWidth).reduced (3, 0);
        caption.setBounds (column.removeFromTop (captionHeight));
        control.setBounds (column);
    };

    // The pattern panel's controls go inside the rectangle that paint() draws, inset by 8 px
    // horizontally and 7 px vertically.
    auto pattern = area.removeFromBottom (patternPanelHeight).reduced (8, 7);
    {
        auto row = pattern.removeFromTop (30);
        arpEnabledButton.setBounds (row.removeFromLeft (70));
        holdEnabledButton.setBounds (row.removeFromLeft (76));
        seqEnabledButton.setBounds (row.removeFromLeft (70));
        clearButton.setBounds (row.removeFromLeft (68).reduced (3, 2));
        // The transport label takes whatever width the four switches leave on this row.
        transportLabel.setBounds (row);
    }
    {
        auto row = pattern.removeFromTop (70);
        layoutKnobColumn (row, arpPatternBox, arpPatternLabel, 112);
        layoutKnobColumn (row, arpRateBox, arpRateLabel, 82);
        layoutKnobColumn (row, arpOctavesKnob, arpOctavesLabel, 76);
        layoutKnobColumn (row, arpGateKnob, arpGateLabel, 84);
        // A 14 px gap separates the arpeggiator's columns from the sequencer's.
        row.removeFromLeft (14);
        layoutKnobColumn (row, seqRootBox, seqRootLabel, 88);
        layoutKnobColumn (row, seqScaleBox, seqScaleLabel, 112);
        layoutKnobColumn (row, seqRateBox, seqRateLabel, 82);
    }
    {
        auto steps = pattern.reduced (2, 5);
        // Integer division can leave some pixels over. For example, 500 px across 16 buttons gives
        // 31 px cells, and the remaining 4 px go to the last cell.
        const auto cellWidth = steps.getWidth() / (int) stepButtons.size();

        // The last cell also takes what the division leaves over.
        for (size_t i = 0; i + 1 < stepButtons.size(); ++i)
            stepButtons[i].setBounds (steps.removeFromLeft (cellWidth).reduced (2, 0));

        stepButtons.back().setBounds (steps.reduced (2, 0));
    }

    area.removeFromBottom (panelGap);

    //==============================================================================
    auto experimental = area.removeFromBottom (experimentalPanelHeight).reduced (8, 7);
    experimentalTitleLabel.setBounds (experimental.removeFromTop (22));
    // The panel is divided into twelfths. Filter takes two units, chorus three, delay three and
    // reverb three, which is eleven units in all.
    const auto unit = experimental.getWidth() / 12;

    // This captures experimental by reference, so each call cuts the next column from the left of
    // what the previous calls left.
    auto layoutExperimentalColumn = [&experimental, unit] (juce::Component& knob, juce::Label& caption)
    {
        auto column = experimental.removeFromLeft (unit).reduced (2, 0);
        caption.setBounds (column.removeFromTop (captionHeight));
        knob.setBounds (column);
    };

    // A box with its caption above a knob with its caption, in one column of the panel.
    const auto layoutBoxOverKnob = [&] (int width, int inset, juce::Label& boxLabel, juce::ComboBox& box,
                                        juce::Label& knobLabel, juce::Slider& knob)
    {
        auto column = experimental.removeFromLeft (width).reduced (inset, 0);
        boxLabel.setBounds (column.removeFromTop (captionHeight));
        box.setBounds (column.removeFromTop (30));
        knobLabel.setBounds (column.removeFromTop (captionHeight));
        knob.setBounds (column);
    };

    // The filter column is two units wide, with the type box over the key-tracking knob.
    layoutBoxOverKnob (2 * unit, 3, filterTypeLabel, filterTypeBox, filterKeyTrackLabel, filterKeyTrackKnob);

    layoutExperimentalColumn (chorusMixKnob, chorusMixLabel);
    layoutExperimentalColumn (chorusRateKnob, chorusRateLabel);
    layoutExperimentalColumn (chorusDepthKnob, chorusDepthLabel);
    layoutExperimentalColumn (delayMixKnob, delayMixLabel);

    {
        auto column = experimental.removeFromLeft (unit).reduced (2, 0);
        delayTimeLabel.setBounds (column.removeFromTop (captionHeight));
        // The delay time knob gets a fixed 62 px, and the sync toggle fills the rest of the column
        // below it.
        delayTimeKnob.setBounds (column.removeFromTop (62));
        delaySyncButton.setBounds (column);
    }
    layoutBoxOverKnob (unit, 2, delayDivisionLabel, delayDivisionBox, delayFeedbackLabel, delayFeedbackKnob);

    layoutExperimentalColumn (reverbMixKnob, reverbMixLabel);
    layoutExperimentalColumn (reverbSizeKnob, reverbSizeLabel);
    layoutExperimentalColumn (reverbDampingKnob, reverbDampingLabel);
    // The twelfth unit and the remainder stay empty.

    area.removeFromBottom (panelGap);

    //==============================================================================
    auto left = area.removeFromLeft (proportionOfLength (area.getWidth(), controlColumnProportion));
    // After removeFromLeft, area holds only the part to the right of the control column, and that
    // part goes to the voice view.
    voiceView.setBounds (area);

    // The whole control column is inset here, so every section below starts 4 px in from the
    // sides.
    left = left.reduced (4, 8);

    {
        auto osc = left.removeFromTop (58);
        auto half = osc.removeFromLeft (osc.getWidth() / 2);
        osc1Label.setBounds (half.removeFromTop (18));
        // Each waveform box is a fixed 150 by 28, centred in its own half of the oscillator row.
        waveformBox.setBounds (half.withSizeKeepingCentre (150, 28));
        osc2Label.setBounds (osc.removeFromTop (18));
        waveform2Box.setBounds (osc.withSizeKeepingCentre (150, 28));
    }

    left.removeFromTop (4);

    {
        auto lfo = left.removeFromTop (154);
        lfoTitleLabel.setBounds (lfo.removeFromTop (20).reduced (5, 0));

        auto row = lfo.removeFromTop (58);
        // Dividing what is left by 4, then 3, then 2 gives four near-equal columns. For a 400 px
        // row that is 100, 300/3 = 100, 200/2 = 100, and 100 px left for the division box.
        auto column = row.removeFromLeft (row.getWidth() / 4);
        lfoShapeLabel.setBounds (column.removeFromTop (captionHeight));
        lfoShapeBox.setBounds (column.reduced (3, 2));

        column = row.removeFromLeft (row.getWidth() / 3);
        lfoRateLabel.setBounds (column.removeFromTop (captionHeight));
        lfoRateKnob.setBounds (column);

        column = row.removeFromLeft (row.getWidth() / 2);
        lfoSyncButton.setBounds (column.reduced (5, 12));

        lfoDivisionLabel.setBounds (row.removeFromTop (captionHeight));
        lfoDivisionBox.setBounds (row.reduced (3, 2));

        auto slots = lfo.reduced (0, 2);

        for (int n = 0; n < numLfoSlots; ++n)
        {
            const auto index = (size_t) n;
            // Dividing the remaining width by the number of slots still to place spreads the
            // rounding evenly. For 350 px and three slots that gives 116, then 117, then 117.
            auto slot = slots.removeFromLeft (slots.getWidth() / (numLfoSlots - n));
            // The destination box gets 62% of each slot, and the amount knob and its caption get
            // the rest.
            auto destination = slot.removeFromLeft (proportionOfLength (slot.getWidth(), lfoDestinationProportion));
            lfoDestinationLabels[index].setBounds (destination.removeFromTop (captionHeight));
            lfoDestinationBoxes[index].setBounds (destination.reduced (3, 2));
            lfoAmountLabels[index].setBounds (slot.removeFromTop (captionHeight));
            lfoAmountKnobs[index].setBounds (slot);
        }
    }

    left.removeFromTop (4);

    //==============================================================================
    using KnobAndCaption = std::pair<juce::Slider*, juce::Label*>;

    // The caption sits 4 px into its column and overlaps the top of the knob below it.
    auto layoutKnobRow = [] (Rect row, std::array<KnobAndCaption, 5> pairs)
    {
        const auto columnWidth = row.getWidth() / 5;

        for (size_t i = 0; i < pairs.size(); ++i)
        {
            // Every column but the last is one fifth of the row wide, and the last takes the row's
            // remainder.
            auto column = (i + 1 < pairs.size() ? row.removeFromLeft (columnWidth) : row).reduced (3, 0);
            pairs[i].second->setBounds (column.removeFromTop (captionHeight).translated (0, 4));
            pairs[i].first->setBounds (column);
        }
    };

    // Taking a third, then half of what remains, and then the rest makes three rows that differ by
    // at most a pixel or two.
    auto row1 = left.removeFromTop (left.getHeight() / 3);
    auto row2 = left.removeFromTop (left.getHeight() / 2);

    layoutKnobRow (row1, {{ { &oscMixKnob, &oscMixLabel }, { &detuneKnob, &detuneLabel }, { &attackKnob, &attackLabel },
                            { &decayKnob, &decayLabel }, { &sustainKnob, &sustainLabel } }});
    layoutKnobRow (row2, {{ { &releaseKnob, &releaseLabel }, { &cutoffKnob, &cutoffLabel },
                            { &resonanceKnob, &resonanceLabel }, { &filterEnvKnob, &filterEnvLabel },
                            { &driveKnob, &driveLabel } }});
    layoutKnobRow (left, {{ { &spreadKnob, &spreadLabel }, { &depthKnob, &depthLabel }, { &motionKnob, &motionLabel },
                            { &gainKnob, &gainLabel }, { &noiseKnob, &noiseLabel } }});
}

void QuorvaleAudioProcessorEditor::paint (juce::Graphics& g)
{
    using namespace EditorPalette;

    g.fillAll (backgroundColour);

    g.setColour (textColour);
    g.setFont (makeFont (28.0f, juce::Font::bold));
    // The title and subtitle are drawn at fixed positions inside the 260 px of header that
    // resized() leaves free of controls.
    g.drawText ("quorvale", Rect (26, 13, 190, 38), juce::Justification::centredLeft, true);

    g.setColour (accentColour);
    g.setFont (makeFont (11.0f, juce::Font::bold));
    g.drawText ("POLYPHONIC SPATIAL INSTRUMENT", Rect (27, 46, 230, 18), juce::Justification::centredLeft, true);

    // These come from the window size alone, through the same cuts that resized() makes, so
    // painting does not depend on resized() having run.
    const auto panels = getPanelBounds (getWidth(), getHeight());
    const auto pattern = panels.pattern.toFloat();
    const auto experimental = panels.experimental.toFloat();

    g.setColour (panelColour);
    g.fillRoundedRectangle (pattern, panelCornerSize);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (pattern, panelCornerSize, 1.0f);

    // The experimental panel gets a faint fill of its own colour, and its outline uses the same
    // colour at a higher alpha.
    g.setColour (experimentalColour.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (experimental, panelCornerSize);
    g.setColour (experimentalColour.withAlpha ((juce::uint8) 0x73));
    g.drawRoundedRectangle (experimental, panelCornerSize, 1.0f);
}
