#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its message loop. The test programs run no dispatch loop of their
// own, so the tests that wait for window-system events or asynchronous callbacks drive it by hand.
#if JUCE_MAJOR_VERSION >= 8
namespace detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
using detail::dispatchNextMessageOnSystemQueue;
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

/** Runs the message loop until the condition holds, or gives up after a generous while: long
    enough for a slow machine or a sanitizer build, short enough that a missing event fails. */
template <typename Condition>
bool pumpMessagesUntil (Condition condition)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 10000;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUpAt)
            return false;

        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (2);
    }

    return true;
}

/** Lets the message thread handle what falls due (repaints, timers, attachment updates) for a while. */
inline void pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

/** Delivers the messages already waiting, without waiting for more. */
inline void pumpPendingMessages()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}
