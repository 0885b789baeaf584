#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reads a value that a player typed into a knob's box, or a host into its parameter field, for a
    parameter whose unit label is `unit` ("s", "ms", "Hz", "dB", "st", "%" or none).

    The text is a number with an optional unit after it, with or without a space in between;
    blanks around the text do not count.
    - The number: an optional sign (+ or -), then digits with at most one decimal separator, a
      point or a comma alike ("0.5", "0,5" and ",5" are one half), then an optional exponent
      ("1e3"). A comma after a whole number and before exactly three digits ("20,000", "1,500")
      may just as well group thousands, so that text reads as nothing; "0,125" and "1,25" are
      read.
    - The unit, in any case: none or the parameter's own takes the number as it is; the everyday
      scaled forms convert it: "ms" and "s" between each other for times, "kHz" for a frequency
      in hertz.

    Text without a number, with another unit, or with anything after the unit ("440 Hz please",
    "1,000.5") reads as nothing, so that the caller can leave the value as it was. The value is
    in the parameter's unit and is not clamped to any range.
*/
std::optional<double> readTypedValue (const juce::String& text, const juce::String& unit);
