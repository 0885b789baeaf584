#include "TypedValue.h"

#include <cmath>

namespace
{
/** A unit the player may type for a parameter labelled in another one, and what it is worth there. */
struct ScaledUnit
{
    const char* parameterUnit;
    const char* typedUnit;
    double factor;
};

constexpr ScaledUnit scaledUnits[] {
    { "s",  "ms",  0.001 },
    { "ms", "s",   1000.0 },
    { "Hz", "kHz", 1000.0 },
};

std::optional<double> factorOf (const juce::String& typedUnit, const juce::String& unit)
{
    if (typedUnit.isEmpty() || typedUnit.equalsIgnoreCase (unit))
        return 1.0;

    for (const auto& scaled : scaledUnits)
        if (unit == scaled.parameterUnit && typedUnit.equalsIgnoreCase (scaled.typedUnit))
            return scaled.factor;

    return std::nullopt;
}

bool isDigit (juce::juce_wchar c)   { return c >= '0' && c <= '9'; }

/** Copies the digits that start at `text` into `number` and moves past them. */
int appendDigits (juce::String::CharPointerType& text, juce::String& number)
{
    int count = 0;

    for (; isDigit (*text); ++text, ++count)
        number += *text;

    return count;
}
} // namespace

std::optional<double> readTypedValue (const juce::String& text, const juce::String& unit)
{
    const auto trimmed = text.trim();
    auto rest = trimmed.getCharPointer();

    // The number is copied in the form the framework's reader takes: a point for the separator.
    juce::String number;

    if (*rest == '+' || *rest == '-')
    {
        if (*rest == '-')
            number += '-';

        rest = (rest + 1).findEndOfWhitespace();
    }

    const auto wholeDigits = appendDigits (rest, number);
    auto numDigits = wholeDigits;

    if (*rest == '.' || *rest == ',')
    {
        const auto isComma = *rest == ',';
        number += '.';
        ++rest;
        const auto fractionDigits = appendDigits (rest, number);
        numDigits += fractionDigits;

        // "20,000" is twenty thousand to some players and twenty to others; a guess either way
        // could throw the value to the far end of its range, so such text changes nothing.
        const auto mayGroupThousands = isComma && fractionDigits == 3 && number.trimCharactersAtStart ("-").getIntValue() > 0;

        if (mayGroupThousands)
            return std::nullopt;
    }

    if (numDigits == 0)
        return std::nullopt;

    // An "e" is an exponent only with digits after it.
    if (*rest == 'e' || *rest == 'E')
    {
        auto exponent = rest + 1;
        juce::String exponentText ("e");

        if (*exponent == '+' || *exponent == '-')
            exponentText += *exponent++;

        if (appendDigits (exponent, exponentText) > 0)
        {
            number += exponentText;
            rest = exponent;
        }
    }

    const auto factor = factorOf (juce::String (rest).trim(), unit);

    if (! factor.has_value())
        return std::nullopt;

    const auto value = number.getDoubleValue() * *factor;

    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}
