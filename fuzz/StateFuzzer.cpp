// Feeds arbitrary bytes to setStateInformation and checks what a host relies on afterwards: no
// crash, hang or sanitizer report, every parameter finite and inside its range, and saving and
// restoring that neither moves a parameter nor, once settled, changes the saved bytes.

#include "QuorvaleAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

/** The framework's snapping to a range's step is not quite idempotent in float: a value snapped
    once can snap to the neighbouring float the next time. That is the only movement allowed. */
constexpr float maximumDrift = 1.0e-6f;

[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "state fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

juce::MemoryBlock stateOf (QuorvaleAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

std::vector<float> parameterValues (QuorvaleAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

juce::String xmlTextOf (const juce::MemoryBlock& state)
{
    return state.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9)
                               : juce::String();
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

// libFuzzer's entry points, declared as its interface header declares them.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // One processor for the whole run, brought back to its defaults before every input.
    fixture = new Fixture();

    // libFuzzer leaves by exit(); deleting the fixture there keeps the framework's leak detector
    // from reporting the processor as leaked.
    std::atexit ([] { delete fixture; });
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

    const auto values = parameterValues (processor);

    // Saving and restoring moves no parameter further than rounding...
    const auto saved = stateOf (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameters (processor);

    const auto restored = parameterValues (processor);

    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (restored[i] - values[i]) > maximumDrift)
            fail ("restoring a saved state moved a parameter:",
                  processor.getParameters()[(int) i]->getName (100) + " from " + juce::String (values[i], 9)
                  + " to " + juce::String (restored[i], 9) + " in\n" + xmlTextOf (saved));

    // ...and from then on a saved state restores to the same bytes. The first save may still
    // differ: the framework keeps the loaded text of a value until the parameter moves, and two
    // floats can stand for one step of a range.
    const auto savedAgain = stateOf (processor);
    processor.setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    const auto savedOnceMore = stateOf (processor);

    if (savedOnceMore != savedAgain)
        fail ("a saved state does not restore to the same bytes:",
              xmlTextOf (savedAgain) + "\n  became\n" + xmlTextOf (savedOnceMore));

    return 0;
}
