// The engine's small numeric helpers against the plain computation they stand for.

#include "RandomJump.h"

#include <gtest/gtest.h>

namespace
{
class RandomJumpAhead : public ::testing::TestWithParam<juce::uint64> {};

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
} // namespace
