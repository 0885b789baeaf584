#include "QuorvaleAudioProcessor.h"

#include <cmath>

namespace
{
/** Length of one LFO cycle in beats for the divisions 1/1, 1/2, 1/4, 1/8 and 1/16. */
constexpr std::array<double, 5> lfoDivisionBeats { 4.0, 2.0, 1.0, 0.5, 0.25 };

double lfoShapeValue (int shape, double p) noexcept
{
    switch (shape)
    {
        case 1:  return 1.0 - 4.0 * std::abs (p - 0.5);
        case 2:  return 2.0 * p - 1.0;
        case 3:  return p < 0.5 ? 1.0 : -1.0;
        default: return std::sin (juce::MathConstants<double>::twoPi * p);
    }
}
} // namespace

void QuorvaleAudioProcessor::renderLfo (int numSamples, const ClockPosition& clock)
{
    // Sized in prepareToPlay, so this allocates only for a block longer than announced.
    lfoBuffer.resize ((size_t) juce::jmax (0, numSamples));

    const auto shape = params.lfoShape.asInt();
    const auto sync = params.lfoSync.isOn();

    double rate;

    if (sync)
    {
        const auto division = juce::jlimit (0, (int) lfoDivisionBeats.size() - 1, params.lfoDivision.asInt());
        rate = clock.bpm / (60.0 * lfoDivisionBeats[(size_t) division]);
    }
    else
    {
        rate = params.lfoRate.get();
    }

    const auto increment = rate / sampleRate;

    // A phase that is no longer finite would stay so for good and carry NaN into every voice, so
    // the cycle starts again instead. Once a block is enough: the clock's tempo is bounded, so the
    // increment is finite and cannot make the phase so within the block.
    if (! std::isfinite (lfoPhase))
        lfoPhase = 0.0;

    // The phase runs free across blocks: notes, the transport and parameter changes never restart it.
    for (int i = 0; i < numSamples; ++i)
    {
        lfoBuffer[(size_t) i] = (float) lfoShapeValue (shape, lfoPhase);
        const auto next = lfoPhase + increment;
        lfoPhase = next - std::floor (next);
    }
}
