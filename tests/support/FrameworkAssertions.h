#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/** Counts the framework's failed assertions, on any thread, while it lives.

    The test trees build the framework with its assertions logged (JUCE_LOG_ASSERTIONS), so each
    one is written to the current logger: this one, from construction to destruction. Everything
    logged also goes to the debug output, as it would with no logger.
*/
class FrameworkAssertions : public juce::Logger
{
public:
    FrameworkAssertions() : previous (juce::Logger::getCurrentLogger())   { juce::Logger::setCurrentLogger (this); }
    ~FrameworkAssertions() override                                        { juce::Logger::setCurrentLogger (previous); }

    int count() const noexcept   { return numAssertions; }

    /** The first assertion's file and line, or nothing. */
    juce::String first() const
    {
        const std::scoped_lock lock (firstLock);
        return firstAssertion;
    }

    void logMessage (const juce::String& message) override
    {
        juce::Logger::outputDebugString (message);

        // The framework has already built its message on the heap; one more copy costs nothing new.
        if (message.startsWith ("JUCE Assertion failure") && numAssertions++ == 0)
        {
            const std::scoped_lock lock (firstLock);
            firstAssertion = message;
        }
    }

private:
    juce::Logger* previous;
    std::atomic<int> numAssertions { 0 };
    mutable std::mutex firstLock;
    juce::String firstAssertion;

    JUCE_DECLARE_NON_COPYABLE (FrameworkAssertions)
};
