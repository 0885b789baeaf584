// The reading of typed values, alone: every rule of the text, unit by unit.

#include "TypedValue.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct Case
{
    const char* text;
    const char* unit;
    std::optional<double> value;
};

const std::optional<double> nothing;

const Case cases[] {
    // A bare number, in the parameter's unit whatever it is.
    { "440",          "Hz", 440.0 },
    { "0.25",         "",   0.25 },
    { "12",           "%",  12.0 },

    // The parameter's own unit, in any case, with or without a space.
    { "440 Hz",       "Hz", 440.0 },
    { "440hz",        "Hz", 440.0 },
    { "440 HZ",       "Hz", 440.0 },
    { "-6 dB",        "dB", -6.0 },
    { "-6db",         "dB", -6.0 },
    { "7 st",         "st", 7.0 },
    { "40%",          "%",  40.0 },
    { "40 %",         "%",  40.0 },
    { "1.5 s",        "s",  1.5 },
    { "250 ms",       "ms", 250.0 },

    // The everyday scaled forms.
    { "2 kHz",        "Hz", 2000.0 },
    { "2khz",         "Hz", 2000.0 },
    { "0.5 KHZ",      "Hz", 500.0 },
    { "50 ms",        "s",  0.05 },
    { "50MS",         "s",  0.05 },
    { "0.5 s",        "ms", 500.0 },
    { "2S",           "ms", 2000.0 },

    // Any other unit, or a scaled form the parameter's unit does not have.
    { "2 kHz",        "s",  nothing },
    { "50 ms",        "Hz", nothing },
    { "3 dB",         "",   nothing },
    { "50%",          "",   nothing },
    { "2 kdB",        "dB", nothing },
    { "2 Mhz",        "Hz", nothing },
    { "1 min",        "s",  nothing },
    { "3 semitones",  "st", nothing },
    { "0.5 s",        "",   nothing },

    // Signs.
    { "+3",           "dB", 3.0 },
    { "-3",           "dB", -3.0 },
    { "- 3 dB",       "dB", -3.0 },
    { "+ 0.5",        "",   0.5 },
    { "--3",          "dB", nothing },
    { "+-3",          "dB", nothing },
    { "3-",           "",   nothing },

    // A comma is a decimal point; one separator at most.
    { "0,5",          "",   0.5 },
    { ",5",           "",   0.5 },
    { ".5",           "",   0.5 },
    { "5.",           "",   5.0 },
    { "-0,75 s",      "s",  -0.75 },
    { "1,5kHz",       "Hz", 1500.0 },
    { "1,25",         "",   1.25 },
    { "0,125 s",      "s",  0.125 },
    { "-0,500",       "",   -0.5 },
    { "1,2345",       "",   1.2345 },

    // Three digits after a comma behind a whole number may group thousands or be decimals.
    { "20,000",       "Hz", nothing },
    { "1,500 ms",     "ms", nothing },
    { "-1,250",       "dB", nothing },
    { "20.000",       "Hz", 20.0 },
    { "1,000.5",      "Hz", nothing },
    { "1.2.3",        "",   nothing },

    // An exponent needs digits after its e.
    { "1e3",          "Hz", 1000.0 },
    { "2.5E-3 s",     "s",  0.0025 },
    { "1e+2",         "",   100.0 },
    { "5e",           "",   nothing },
    { "5 e3",         "",   nothing },

    // No number at all.
    { "",             "dB", nothing },
    { "   ",          "",   nothing },
    { "oops",         "dB", nothing },
    { "Hz",           "Hz", nothing },
    { "kHz",          "Hz", nothing },
    { "-",            "",   nothing },
    { ".",            "",   nothing },
    { ",",            "",   nothing },
    { "about 440 Hz", "Hz", nothing },
    { "inf",          "",   nothing },
    { "nan",          "",   nothing },

    // Words after the number or after the unit.
    { "440 Hz please", "Hz", nothing },
    { "0.4 loud",     "",   nothing },
    { "0.5 s s",      "s",  nothing },
    { "1/8",          "",   nothing },
    { "3 4",          "",   nothing },

    // Blanks around the text do not count.
    { "  440 Hz  ",   "Hz", 440.0 },
    { "\t-6\tdB\n",   "dB", -6.0 },

    // Not clamped, and nothing that is no finite number.
    { "30 kHz",       "Hz", 30000.0 },
    { "-5 ms",        "s",  -0.005 },
    { "1e999",        "",   nothing },
};

TEST (TypedValue, ReadsANumberWithItsUnitOrNothing)
{
    for (const auto& c : cases)
    {
        const auto value = readTypedValue (c.text, c.unit);
        const auto context = "\"" + std::string (c.text) + "\" for unit \"" + c.unit + "\"";

        ASSERT_EQ (value.has_value(), c.value.has_value()) << context << (value ? " read " + std::to_string (*value) : "");

        if (c.value.has_value())
        {
            EXPECT_DOUBLE_EQ (*value, *c.value) << context;
        }
    }
}
} // namespace
