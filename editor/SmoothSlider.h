#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's knob: a plain slider whose wheel takes fine steps while Shift is held, so a
    value can be nudged without dragging or typing, and whose dial stays big enough to see and
    grab in a low rectangle.
*/
class SmoothSlider : public juce::Slider
{
public:
    /** How much of a plain wheel notch one Shift notch moves. */
    static constexpr float fineWheelScale = 0.12f;

    /** A dial narrower than this is hard to read and to grab. */
    static constexpr int minimumDialSize = 36;

    SmoothSlider()
    {
        setRotaryParameters (juce::MathConstants<float>::pi + travelStopFromBottom,
                             juce::MathConstants<float>::twoPi + juce::MathConstants<float>::pi - travelStopFromBottom,
                             true);
    }

    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override
    {
        auto scaled = wheel;

        if (event.mods.isShiftDown())
        {
            scaled.deltaX *= fineWheelScale;
            scaled.deltaY *= fineWheelScale;
        }

        juce::Slider::mouseWheelMove (event, scaled);
    }

    /** The square the dial's arc fills, in the knob's own coordinates.

        The framework's look leaves a margin of frameworkDialInset around the dial, which a knob
        in a low rectangle cannot spare: 41 px less the margins is a dot. Such a knob gives up the
        margin down to the room its thumb needs, as far as minimumDialSize; a knob with room to
        spare keeps the framework's dial.
    */
    juce::Rectangle<int> getDialBounds()
    {
        const auto area = getLookAndFeel().getSliderLayout (*this).sliderBounds;
        const auto frameworkSize = juce::jmin (area.getWidth(), area.getHeight()) - 2 * frameworkDialInset;
        const auto tightSize = juce::jmin (area.getWidth(), area.getHeight() - thumbReach);
        const auto size = juce::jmax (frameworkSize, juce::jmin (minimumDialSize, tightSize), 0);

        if (size <= frameworkSize)
            return area.withSizeKeepingCentre (size, size);

        // The thumb only rises above the dial, at values near the middle; at the ends of its travel
        // it stays inside the dial's square. The dial sits low, as far from a caption above the
        // knob as it can be.
        return area.withSizeKeepingCentre (size, size).withBottomY (area.getBottom());
    }

    void paint (juce::Graphics& g) override
    {
        if (! isRotary())
        {
            juce::Slider::paint (g);
            return;
        }

        const auto dial = getDialBounds().expanded (frameworkDialInset);
        const auto rotary = getRotaryParameters();
        getLookAndFeel().drawRotarySlider (g, dial.getX(), dial.getY(), dial.getWidth(), dial.getHeight(),
                                           (float) valueToProportionOfLength (getValue()),
                                           rotary.startAngleRadians, rotary.endAngleRadians, *this);
    }

private:
    /** The dial's travel stops this far either side of straight down. At the framework's default
        of 36 degrees the thumb of a small dial hangs more than a pixel below the dial's square,
        into whatever lies below the knob; from 45 degrees on it stays inside the square. */
    static constexpr float travelStopFromBottom = juce::MathConstants<float>::pi / 4.0f;

    /** The framework's look draws a dial this far inside the area it is handed, on every side. */
    static constexpr int frameworkDialInset = 10;

    /** How far the framework's thumb reaches above its dial, at the top of its travel. */
    static constexpr int thumbReach = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmoothSlider)
};
