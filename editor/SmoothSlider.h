#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's knob: a plain slider whose wheel takes fine steps while Shift is held, so a
    value can be nudged without dragging or typing. */
class SmoothSlider : public juce::Slider
{
public:
    /** How much of a plain wheel notch one Shift notch moves. */
    static constexpr float fineWheelScale = 0.12f;

    SmoothSlider() = default;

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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmoothSlider)
};
