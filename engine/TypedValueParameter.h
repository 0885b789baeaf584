#pragma once

#include "TypedValue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <type_traits>

/** A framework parameter (float or integer) that reads typed text with readTypedValue: in its own
    unit or a scaled form of it, and text it cannot read leaves the value where it is. The window's
    value boxes reach this through their attachments, and a VST3 host's text entry through the
    framework's wrapper. The value-to-text side stays the framework's own.
*/
template <typename FrameworkParameter>
class TypedValueParameter : public FrameworkParameter
{
public:
    using FrameworkParameter::FrameworkParameter;

private:
    static constexpr bool isWholeNumber = std::is_base_of_v<juce::AudioParameterInt, FrameworkParameter>;

    float getValueForText (const juce::String& text) const override
    {
        // getValue is private in the framework's classes, public in their interface.
        const juce::AudioProcessorParameter& parameter = *this;
        const auto typed = readTypedValue (text, this->getLabel());

        if (! typed.has_value())
            return parameter.getValue();

        // A whole-number parameter keeps the framework's reading of a fraction: the whole part.
        // The range clamps in double precision, where any finite number has a place.
        const auto& limits = this->getNormalisableRange();
        const auto plain = isWholeNumber ? std::trunc (*typed) : *typed;
        return this->convertTo0to1 ((float) juce::jlimit ((double) limits.start, (double) limits.end, plain));
    }
};
