#include "QuorvaleAudioProcessor.h"

#include "CycleShapes.h"

#include <cmath>

namespace
{
/** Length of one LFO cycle in beats for the divisions 1/1, 1/2, 1/4, 1/8 and 1/16. */
constexpr std::array<double, 5> lfoDivisionBeats { 4.0, 2.0, 1.0, 0.5, 0.25 };

/** The LFO's shapes in the order of their choice: Sine, Triangle, Saw, Square. */
CycleShape lfoCycleShape (int shape) noexcept
{
    switch (shape)
    {
        case 1:  return CycleShape::triangle;
        case 2:  return CycleShape::saw;
        case 3:  return CycleShape::square;
        default: return CycleShape::sine;
    }
}
} // namespace

void QuorvaleAudioProcessor::renderLfo (int numSamples, const ClockPosition& clock)
{
    // Sized in prepareToPlay, so this allocates only for a block longer than announced.
    lfoBuffer.resize ((size_t) juce::jmax (0, numSamples));

    const auto shape = lfoCycleShape (params.lfoShape.asInt());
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
    // the whole run in a loop the compiler can vectorise.
    constexpr int runLength = 64;
    std::array<double, runLength> phases;

    for (int runStart = 0; runStart < numSamples; runStart += runLength)
    {
        const auto length = juce::jmin (runLength, numSamples - runStart);

        for (int i = 0; i < length; ++i)
        {
            phases[(size_t) i] = lfoPhase;
            lfoPhase = advancePhase (lfoPhase, increment);
        }

        renderCycle (shape, phases.data(), lfoBuffer.data() + runStart, length);
    }
}
