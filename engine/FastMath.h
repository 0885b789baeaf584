#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QUORVALE_SSE2_SQUARE_ROOTS 1
#endif

/*  Small numeric helpers for the voice's inner loops: plain arithmetic without library calls or
    branches, so that a loop over them vectorises, each within a float ulp or two of the library
    function it stands for (the tests hold them against it).
*/

/** 2^x for |x| < 100 without a library call, so that a loop over it vectorises: x splits into
    the nearest integer k (by the 1.5 × 2^23 rounding trick, whose low mantissa bits then hold k)
    and a fraction f in [−0.5, 0.5], whose power is a Taylor series to f^7 (truncation error below
    3e-9, so the result lies within an ulp or two of the library's). */
inline float exp2Series (float x) noexcept
{
    constexpr float shifter = 12582912.0f;
    const auto shifted = x + shifter;
    const auto k = shifted - shifter;
    const auto f = (x - k) * 0.693147181f;

    const auto p = 1.0f + f * (1.0f + f * (1.0f / 2.0f + f * (1.0f / 6.0f + f * (1.0f / 24.0f
                 + f * (1.0f / 120.0f + f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));

    uint32_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    bits = (bits + 127) << 23;

    float twoToTheK;
    std::memcpy (&twoToTheK, &bits, sizeof (twoToTheK));
    return p * twoToTheK;
}

/** sin (2π p) for p in [0, 1), folded onto [−π/2, π/2] and summed as a Taylor series to x^15:
    the truncation error there is below 1e-11, far below the float resolution of the sample, at a
    fraction of the library's cost. The fold has no branch, so a loop over it vectorises:
    sin (2π p) = sin (2π t) with t = 0.5 − p in (−0.5, 0.5], and by symmetry that is the sign of
    t times sin (2π min (|t|, 0.5 − |t|)); 0.5 − |t| is exact where it is the smaller one. */
inline double sineOfCycle (double p) noexcept
{
    constexpr auto twoPi = 6.283185307179586476925286766559;
    const auto t = 0.5 - p;
    const auto magnitude = std::abs (t);
    const auto x = twoPi * std::min (magnitude, 0.5 - magnitude);
    const auto x2 = x * x;
    return std::copysign (x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0
             + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0 + x2 * (-1.0 / 1307674368000.0)))))))), t);
}

/** +1 for p below 0.5, −1 from 0.5 on, without a comparison, so a loop over it vectorises:
    0.5 − p is exact, and at least 2^-54 for p below 0.5; taking away far less than that leaves
    its sign alone except at exactly 0.5, where it makes it negative. */
inline double squareOfCycle (double p) noexcept
{
    return std::copysign (1.0, (0.5 - p) - 1.0e-300);
}

/** a where mask is all ones, b where it is all zeros: a choice by bit masks. The compiler keeps
    a plain conditional on floats as a branch in some loops (around a division, which may trap,
    or ahead of bit manipulation), and a branch, like an array of bools, stops a loop from
    vectorising; 32-bit masks never do. */
inline float selectByMask (uint32_t mask, float a, float b) noexcept
{
    uint32_t aBits, bBits;
    std::memcpy (&aBits, &a, sizeof (aBits));
    std::memcpy (&bBits, &b, sizeof (bBits));
    const auto bits = (aBits & mask) | (bBits & ~mask);

    float result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

/** condition ? a : b, through selectByMask. */
inline float selectFloat (bool condition, float a, float b) noexcept
{
    return selectByMask (0u - (uint32_t) condition, a, b);
}

/** tanh x, within two float ulps of std::tanh below |x| = 0.3 and four above (it replaces the
    library's tanh in the drive stage, where a few ulps are far below anything audible).
    Away from 0 it is 1 − 2 / (e^{2|x|} + 1) with the exponential from exp2Series; below |x| = 0.3,
    where that subtraction would cancel digits, it is the Taylor series to x^11 (truncation error
    below 6e-10 there). Beyond |x| = 20 tanh is ±1 in float, which also keeps the exponential in
    range. */
inline float tanhSeries (float x) noexcept
{
    const auto magnitude = std::abs (x);
    const auto a = selectFloat (magnitude < 20.0f, magnitude, 20.0f);
    const auto e = exp2Series (a * 2.88539008f);   // e^{2a} = 2^{2a log2 e}
    const auto far = 1.0f - 2.0f / (e + 1.0f);

    const auto a2 = a * a;
    const auto near = a * (1.0f + a2 * (-1.0f / 3.0f + a2 * (2.0f / 15.0f + a2 * (-17.0f / 315.0f
                    + a2 * (62.0f / 2835.0f + a2 * (-1382.0f / 155925.0f))))));

    return std::copysign (selectFloat (a < 0.3f, near, far), x);
}

/** out[i] = sqrt (in[i]) for n values, the same correctly rounded square roots as std::sqrt, four
    at a time where the processor has SSE2. The library call cannot be vectorised by the compiler
    (it may have to set errno for a negative input), and one at a time it costs more than the rest
    of a voice's output stage. */
inline void squareRoots (const float* in, float* out, int n) noexcept
{
    int i = 0;

   #if QUORVALE_SSE2_SQUARE_ROOTS
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm_sqrt_ps (_mm_loadu_ps (in + i)));
   #endif

    for (; i < n; ++i)
        out[i] = std::sqrt (in[i]);
}
