// The engine's small numeric helpers against the plain computation they stand for.

#include "FastMath.h"
#include "FiniteSamples.h"
#include "RandomJump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The parameter is the number of draws to skip. The values include powers of two, their neighbours
// and large odd counts.
class RandomJumpAhead : public ::testing::TestWithParam<juce::uint64> {};

// For each seed, one generator draws numDraws floats one at a time while its twin jumps ahead by
// the same count. The two must then hold the same seed and give eight identical draws. The seeds
// cover 0, the largest int64 and a negative value.
TEST_P (RandomJumpAhead, LandsWhereAsManyDrawsWouldHaveLeftTheGenerator)
{
    const auto numDraws = GetParam();

    for (const juce::int64 seed : { (juce::int64) 0, (juce::int64) 1234, (juce::int64) 0x7fffffffffffffffLL, (juce::int64) -99 })
    {
        juce::Random drawn (seed), jumped (seed);

        for (juce::uint64 i = 0; i < numDraws; ++i)
            drawn.nextFloat();

        jumpAhead (jumped, numDraws);

        EXPECT_EQ (jumped.getSeed(), drawn.getSeed()) << numDraws << " draws from seed " << seed;

        for (int i = 0; i < 8; ++i)
            ASSERT_EQ (jumped.nextFloat(), drawn.nextFloat()) << "draw " << i << " after the jump, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P (Numeric, RandomJumpAhead, ::testing::Values (0u, 1u, 2u, 3u, 31u, 32u, 511u, 512u, 4097u, 65537u, 1000003u));

/** How many representable floats lie between the two values (0 when equal). */
juce::int64 ulpsApart (float a, float b)
{
    // Maps a float's bits to an integer that grows with the float's value. Positive floats keep
    // their pattern, and negative ones, whose sign bit makes the int32 negative, are mirrored
    // below zero by INT32_MIN - bits. As a result +0 and -0 both map to 0 and adjacent floats
    // differ by 1; for example -denorm_min maps to -1.
    const auto ordered = [] (float f)
    {
        juce::int32 bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits < 0 ? (juce::int64) std::numeric_limits<juce::int32>::min() - bits : (juce::int64) bits;
    };

    // The 64-bit subtraction keeps the distance between the largest positive and the largest
    // negative float from overflowing.
    return std::abs (ordered (a) - ordered (b));
}

/** Every input from lowest to highest in a geometric sweep on both sides of 0, and 0 itself. */
std::vector<float> sweep (float lowest, float highest, int perSide)
{
    // 0 is listed once and every magnitude is added with both signs, giving 2 × perSide + 1
    // inputs.
    std::vector<float> values { 0.0f };

    for (int i = 0; i < perSide; ++i)
    {
        // i = 0 gives lowest and i = perSide - 1 gives highest, up to float rounding, with an
        // equal ratio between neighbours. perSide must be at least 2, because perSide - 1 is a
        // divisor.
        const auto v = (float) (lowest * std::pow ((double) highest / lowest, (double) i / (perSide - 1)));
        values.push_back (v);
        values.push_back (-v);
    }

    return values;
}

// 400003 inputs with magnitudes from 1e-6 to 99. Both 2^-99 and 2^99 are normal floats, so the
// check never leaves the normal range.
TEST (Numeric, Exp2SeriesIsWithinTwoUlpsOfTheLibrary)
{
    for (const auto x : sweep (1.0e-6f, 99.0f, 200001))
        ASSERT_LE (ulpsApart (exp2Series (x), std::exp2 (x)), 2) << "x = " << x;
}

struct TanhRange { float lowest, highest; juce::int64 ulps; };

class TanhSeries : public ::testing::TestWithParam<TanhRange> {};

TEST_P (TanhSeries, StaysWithinAFewUlpsOfTheLibrary)
{
    const auto range = GetParam();

    for (const auto x : sweep (range.lowest, range.highest, 200001))
        ASSERT_LE (ulpsApart (tanhSeries (x), std::tanh (x)), range.ulps) << "x = " << x;
}

// The series below 0.3, the exponential's path above it, and the saturated top, which is exact.
INSTANTIATE_TEST_SUITE_P (Numeric, TanhSeries, ::testing::Values (TanhRange { 1.0e-30f, 0.3f, 2 },
                                                                  TanhRange { 0.3f, 20.0f, 4 },
                                                                  TanhRange { 20.0f, 1.0e30f, 0 }));

// Reads the sign bit directly, because -0.0f == 0.0f and a value comparison could not tell the two
// apart.
TEST (Numeric, TanhSeriesKeepsTheSignOfZero)
{
    EXPECT_FALSE (std::signbit (tanhSeries (0.0f)));
    EXPECT_TRUE (std::signbit (tanhSeries (-0.0f)));
}
// Over a million evenly spaced phases in [0, 1), plus the quarter points and the largest double
// below 1. The bound of 1e-11 is absolute, not in ulps.
TEST (Numeric, SineOfCycleMatchesTheLibrarysSineOfTwoPiP)
{
    constexpr int numPhases = 1000003;
    auto largest = 0.0;

    for (int i = 0; i < numPhases; ++i)
    {
        const auto p = (double) i / numPhases;
        largest = std::max (largest, std::abs (sineOfCycle (p) - std::sin (juce::MathConstants<double>::twoPi * p)));
    }

    for (const auto p : { 0.0, 0.25, 0.5, 0.75, std::nextafter (1.0, 0.0) })
        largest = std::max (largest, std::abs (sineOfCycle (p) - std::sin (juce::MathConstants<double>::twoPi * p)));

    EXPECT_LT (largest, 1.0e-11);
}
// Values up to the last double below 0.5, including the smallest positive double, must give +1.
// Everything from exactly 0.5 up to the last double below 1 must give -1.
TEST (Numeric, SquareOfCycleTurnsNegativeExactlyAtOneHalf)
{
    const std::pair<double, double> cases[] { { 0.0, 1.0 }, { 1.0e-300, 1.0 }, { 0.25, 1.0 }, { std::nextafter (0.5, 0.0), 1.0 },
                                              { 0.5, -1.0 }, { std::nextafter (0.5, 1.0), -1.0 }, { 0.75, -1.0 },
                                              { std::nextafter (1.0, 0.0), -1.0 } };

    for (auto [p, expected] : cases)
        EXPECT_EQ (squareOfCycle (p), expected) << "p = " << p;
}
// Runs of 0 to 12 values start three floats into the arrays, and each must match std::sqrt bit for
// bit. Every 7th input is i / 1000, up to about 100, so values above 1 are covered, and indices 1
// and 2 are forced to 0 and 1.
TEST (Numeric, SquareRootsAreTheLibrarysBitForBit)
{
    // Every run length up to a few vectors, over values from 0 to 1 and beyond, at odd offsets.
    std::vector<float> in, out;
    juce::Random random (17);

    for (int i = 0; i < 100000; ++i)
        in.push_back (i % 7 == 0 ? (float) i * 1.0e-3f : random.nextFloat());

    in[1] = 0.0f;
    in[2] = 1.0f;
    out.resize (in.size());

    for (int length = 0; length < 13; ++length)
    {
        // A run of length 0 must write nothing and must not fail.
        squareRoots (in.data() + 3, out.data() + 3, length);

        for (int i = 0; i < length; ++i)
            ASSERT_EQ (out[(size_t) i + 3], std::sqrt (in[(size_t) i + 3])) << "run of " << length << ", value " << i;
    }

    // The whole array in one call, including the forced 0 and 1 at its start.
    squareRoots (in.data(), out.data(), (int) in.size());

    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], std::sqrt (in[i])) << "value " << in[i];
}
// Every finite extreme passes, from the largest and lowest floats to the smallest normal and
// denormal, and so does a null pointer with length 0. A single NaN or infinity of either sign,
// placed first, in the middle or last, must be found in blocks of lengths around 4, around 32 and
// at 512. The prefix before it must still count as finite, which for where = 0 is an empty block.
TEST (Numeric, AllFiniteFindsANaNOrAnInfinityAnywhereInTheBlock)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    const std::vector<float> finite { 0.0f, -0.0f, 1.0f, -1.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                                      std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 1.0e30f };
    EXPECT_TRUE (allFinite (finite.data(), (int) finite.size()));
    EXPECT_TRUE (allFinite (nullptr, 0));

    for (const auto bad : { nan, -nan, infinity, -infinity })
    {
        for (int length : { 1, 3, 4, 5, 31, 32, 33, 512 })
        {
            for (int where : { 0, length / 2, length - 1 })
            {
                std::vector<float> samples ((size_t) length, 0.5f);
                samples[(size_t) where] = bad;
                EXPECT_FALSE (allFinite (samples.data(), length)) << bad << " at " << where << " of " << length;
                EXPECT_TRUE (allFinite (samples.data(), where)) << "the samples before it";
            }
        }
    }
}
} // namespace
