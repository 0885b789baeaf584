#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <utility>

/*  The framework's parameters store what a host sends them. On its way into a float, choice or
    integer parameter the framework clamps a normalised value to 0..1, which takes care of the
    infinities and of anything out of range, but a NaN passes every clamp: a float parameter would
    hold NaN, a choice or an integer the framework's rounding of it (undefined for a NaN). A switch
    stores whatever it is given, the NaN and the infinities alike. From there it would
    reach the parameter state, the engine and the saved state, and a filter or an effect fed with
    it stays non-finite until the instrument is reset.

    So a value that is not a number changes nothing: the parameter keeps the value it had.
*/

/** How each kind of parameter reads its present plain value. */
inline float presentPlainValue (const juce::AudioParameterFloat& p) noexcept   { return p.get(); }
inline float presentPlainValue (const juce::AudioParameterChoice& p) noexcept  { return (float) p.getIndex(); }
inline float presentPlainValue (const juce::AudioParameterInt& p) noexcept     { return (float) p.get(); }
inline float presentPlainValue (const juce::AudioParameterBool& p) noexcept    { return p.get() ? 1.0f : 0.0f; }

/** A parameter whose range turns a NaN into the value it holds; for a float, choice or integer
    parameter that is all it takes to keep its value.

    Whatever a host sends reaches the framework's private setValue, which stores what
    convertFrom0to1 makes of it, and that conversion asks the parameter's range, through the
    virtual getNormalisableRange. This range is the framework's own, wrapped: for a NaN it gives
    the value the parameter holds, for anything else exactly the framework's result. So the
    stored value never changes to anything else, and no reader, on any thread, can see a NaN in
    it, not even between the framework's store and its notification. The framework passes the
    host's value on to the parameter's listeners as it came, and the window's controls turn it
    into a plain value through this same range, so they too stay where they are. The wrapper has
    the framework's start, end, interval and skew, which the host, the window's controls and the
    saved state read.
*/
template <typename FrameworkParameter>
class NaNProofParameter : public FrameworkParameter
{
public:
    template <typename... Args>
    explicit NaNProofParameter (Args&&... args)
        : FrameworkParameter (std::forward<Args> (args)...),
          range (makeRange())
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override   { return range; }

private:
    const juce::NormalisableRange<float>& frameworkRange() const noexcept
    {
        return FrameworkParameter::getNormalisableRange();
    }

    juce::NormalisableRange<float> makeRange() const
    {
        const auto& framework = frameworkRange();

        juce::NormalisableRange<float> wrapped { framework.start, framework.end,
            [this] (float, float, float proportion)
            {
                return std::isnan (proportion) ? presentPlainValue (*this) : frameworkRange().convertFrom0to1 (proportion);
            },
            [this] (float, float, float plain)   { return frameworkRange().convertTo0to1 (plain); },
            [this] (float, float, float plain)   { return frameworkRange().snapToLegalValue (plain); } };

        wrapped.interval = framework.interval;
        wrapped.skew = framework.skew;
        wrapped.symmetricSkew = framework.symmetricSkew;
        return wrapped;
    }

    juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NaNProofParameter)
};

using NaNProofFloat  = NaNProofParameter<juce::AudioParameterFloat>;
using NaNProofChoice = NaNProofParameter<juce::AudioParameterChoice>;
using NaNProofInt    = NaNProofParameter<juce::AudioParameterInt>;

/** A switch that keeps its value when given a NaN, and goes to off or on for an infinity.

    The framework's switch stores the host's value as it comes, without asking its range, and
    then calls valueChanged: that is the first moment its own code can look. A value that is not
    finite is replaced there, before the framework notifies anyone, so the parameter state, which
    reads the value in that notification, and so the engine, never see it. Readers of the switch
    itself on another thread could catch it during that call alone. Its range is wrapped as the
    other parameters' are, for the listeners that convert the host's value themselves.
*/
class NaNProofSwitch : public NaNProofParameter<juce::AudioParameterBool>
{
public:
    using NaNProofParameter::NaNProofParameter;

protected:
    void valueChanged (bool) override
    {
        // The framework's own getValue and setValue, which this class leaves as they are: the
        // stored value itself, and a plain store.
        auto& asParameter = static_cast<juce::AudioProcessorParameter&> (*this);
        const auto stored = asParameter.getValue();

        if (std::isfinite (stored))
            lastFinite = stored;
        else
            asParameter.setValue (std::isnan (stored) ? lastFinite.load() : (stored > 0.0f ? 1.0f : 0.0f));
    }

private:
    std::atomic<float> lastFinite { get() ? 1.0f : 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NaNProofSwitch)
};
