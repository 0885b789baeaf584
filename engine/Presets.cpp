/*
 * Writes a whole sound into the parameters, from a factory preset or a random draw, one plain
 * value per entry of soundParameterIds and in its order, each through writeParameterPlainValue.
 */
#include "Presets.h"

#include "QuorvaleAudioProcessor.h"

void QuorvaleAudioProcessor::setParameterValue (juce::StringRef parameterId, float plainValue)
{
    writeParameterPlainValue (apvts, parameterId, plainValue);
}

void QuorvaleAudioProcessor::applyFactoryPreset (int index)
{
    // The index is clamped, so -1 picks the first preset and 9 the last of the four.
    const auto& preset = factoryPresets[(size_t) juce::jlimit (0, (int) factoryPresets.size() - 1, index)];
    const auto values = preset.values();

    for (size_t i = 0; i < soundParameterIds.size(); ++i)
        setParameterValue (soundParameterIds[i], values[i]);
}

void QuorvaleAudioProcessor::randomisePatch()
{
    // A fresh generator, seeded from the clock, so every press gives a new sound.
    juce::Random random;
    const auto values = drawRandomSound (random);

    for (size_t i = 0; i < soundParameterIds.size(); ++i)
        setParameterValue (soundParameterIds[i], values[i]);
}
