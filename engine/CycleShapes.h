#pragma once

#include "FastMath.h"

#include <cmath>

/** The shapes a cycle takes, the oscillators' and the LFO's alike, over a phase in [0, 1). */
enum class CycleShape
{
    sine,       // sin 2π phase
    triangle,   // 1 − 4 |phase − 0.5|
    saw,        // 2 × phase − 1
    square      // +1 while the phase is below 0.5, else −1
};

/** The phase after one step: (phase + increment) − floor (phase + increment), with the floor
    left out in the usual case where the sum stays below 1 (then it is 0, and the result the same). */
inline double advancePhase (double phase, double increment) noexcept
{
    const auto next = phase + increment;
    return next < 1.0 ? next : next - std::floor (next);
}

/** The shape's values for a run of phases, the shape chosen once for the run so that each loop is
    plain arithmetic the compiler vectorises. The sine comes by series: within 1e-11 of the
    library's, so the float stored is the same but for a rare last-bit rounding, at a fraction of
    the cost. */
inline void renderCycle (CycleShape shape, const double* phases, float* out, int n) noexcept
{
    switch (shape)
    {
        case CycleShape::triangle:
            for (int i = 0; i < n; ++i)
                out[i] = (float) (1.0 - 4.0 * std::abs (phases[i] - 0.5));
            break;

        case CycleShape::saw:
            for (int i = 0; i < n; ++i)
                out[i] = (float) (2.0 * phases[i] - 1.0);
            break;

        case CycleShape::square:
            for (int i = 0; i < n; ++i)
                out[i] = (float) squareOfCycle (phases[i]);
            break;

        case CycleShape::sine:
        default:
            for (int i = 0; i < n; ++i)
                out[i] = (float) sineOfCycle (phases[i]);
            break;
    }
}
