// Feeds arbitrary bytes to setStateInformation and checks what a host relies on afterwards: no
// crash or sanitizer report, every parameter finite and inside its range, and a saved state that
// restores to the same bytes.

#include "QuorvaleAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
struct Fixture
{
    Fixture()
    {
        processor.getStateInformation (defaultState);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    QuorvaleAudioProcessor processor;
    juce::MemoryBlock defaultState;
};

Fixture* fixture = nullptr;

[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "state fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

void checkParameters (QuorvaleAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto value = processor.apvts.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            fail ("parameter out of range:", ranged->getParameterID() + " = " + juce::String (value));

        const auto normalised = parameter->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("normalised value out of range:", ranged->getParameterID() + " = " + juce::String (normalised));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // One processor for the whole run, brought back to its defaults before every input.
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = fixture->processor;
    processor.setStateInformation (fixture->defaultState.getData(), (int) fixture->defaultState.getSize());

    processor.setStateInformation (data, (int) size);
    checkParameters (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameters (processor);

    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);

    if (savedAgain != saved)
        fail ("a saved state does not restore to the same bytes:",
              saved.toString().substring (8, 400) + "\n  became\n" + savedAgain.toString().substring (8, 400));

    return 0;
}
