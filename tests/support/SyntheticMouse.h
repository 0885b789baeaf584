#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A mouse event on a component from the main mouse source, as the framework would deliver it. */
inline juce::MouseEvent syntheticMouseEvent (juce::Component& target, juce::Point<float> position,
                                             juce::ModifierKeys mods, juce::Time time = {}, int numberOfClicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, time, position, time, numberOfClicks, false };
}

/** One wheel movement, neither reversed, smooth nor inertial. */
inline juce::MouseWheelDetails wheelMovement (float deltaX, float deltaY)
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = deltaX;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}
