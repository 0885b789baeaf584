#pragma once

#include <juce_core/juce_core.h>

#include <type_traits>

/** True when two floating-point values are the very same value: exact comparison intended.

    For the places that mean it: a cached result recomputed only when its input moved, a shortcut
    taken only at a value where it gives the identical result, a test that expects a value left
    untouched. JUCE 8's recommended warnings flag every == between floats (-Wfloat-equal), since it
    is so often a tolerance forgotten; this is the one place that says none is wanted.
*/
template <typename FloatType>
constexpr bool isExactly (FloatType a, FloatType b) noexcept
{
    static_assert (std::is_floating_point_v<FloatType>, "for floating-point values only");

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
    return a == b;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
