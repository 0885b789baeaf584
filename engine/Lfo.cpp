#include "QuorvaleAudioProcessor.h"

#include "FastMath.h"

#include <cmath>

namespace
{
/** Length of one LFO cycle in beats for the divisions 1/1, 1/2, 1/4, 1/8 and 1/16. */
constexpr std::array<double, 5> lfoDivisionBeats { 4.0, 2.0, 1.0, 0.5, 0.25 };

/** The shape's values for a run of phases, the shape chosen once for the run so that each loop
    is plain arithmetic the compiler vectorises. */
void renderShape (int shape, const double* phases, float* values, int n) noexcept
{
    switch (shape)
    {
        case 1:
            for (int i = 0; i < n; ++i)
                values[i] = (float) (1.0 - 4.0 * std::abs (phases[i] - 0.5));
            break;

        case 2:
            for (int i = 0; i < n; ++i)
                values[i] = (float) (2.0 * phases[i] - 1.0);
            break;

        case 3:
            for (int i = 0; i < n; ++i)
                values[i] = (float) squareOfCycle (phases[i]);
            break;

        default:
            // sin (2π p) by series: within 1e-11 of the library's, so the float stored is the
            // same but for a rare last-bit rounding, at a fraction of the cost.
            for (int i = 0; i < n; ++i)
                values[i] = (float) sineOfCycle (phases[i]);
            break;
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

    // The phase runs free across blocks: notes, the transport and parameter changes never restart
    // it. The phases are stepped in order, a run at a time, and the shape is then evaluated for
    // the whole run in a loop the compiler can vectorise. The floor is left out while the sum
    // stays below 1, where it is 0.
    constexpr int runLength = 64;
    std::array<double, runLength> phases;

    for (int runStart = 0; runStart < numSamples; runStart += runLength)
    {
        const auto length = juce::jmin (runLength, numSamples - runStart);

        for (int i = 0; i < length; ++i)
        {
            phases[(size_t) i] = lfoPhase;
            const auto next = lfoPhase + increment;
            lfoPhase = next < 1.0 ? next : next - std::floor (next);
        }

        renderShape (shape, phases.data(), lfoBuffer.data() + runStart, length);
    }
}
