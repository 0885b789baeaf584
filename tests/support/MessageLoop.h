#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// The framework's own steps of its message loop. The test programs run no dispatch loop of their
// own, so the tests that wait for window-system events or asynchronous callbacks drive it by hand.
#if __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
 #include <juce_events/native/juce_EventLoopInternal_linux.h>
#elif __has_include(<juce_events/native/juce_linux_EventLoopInternal.h>)
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
using detail::dispatchNextMessageOnSystemQueue;
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

/** How long a wait goes on before the test calls it a hang. A wait ends as soon as what it waits
    for has happened, so this is never reached by a slow machine or a sanitizer build, only by an
    event that never comes: then the test fails after this while, instead of never ending. */
constexpr juce::uint32 hangGuardMilliseconds = 60000;

/** Hands the display's events that the X library has already read to the window code.

    The framework reads its display connection only when poll() says the socket has data. But
    whenever it asks the display something and waits for the answer (where the pointer is, who
    has the focus, whether a repaint is done), the X library reads every event that has arrived
    meanwhile into a queue of its own, and the socket is empty again: those events wait there
    until something else comes from the display. A desktop sends something all the time, the
    test's display does not, so a button or key let go can sit unseen while the test waits for
    it. Calling each registered callback does what poll() would have done: the display's callback
    handles every event the library holds, and the message queue's reads only what is there. */
inline void deliverEventsAlreadyRead()
{
   #if JUCE_LINUX || JUCE_BSD
    for (auto descriptor : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor);
   #endif
}

/** Delivers everything that is waiting now, then sleeps a moment if there was nothing. */
inline void pumpMessagesOnce()
{
    auto delivered = false;

    while (juce::dispatchNextMessageOnSystemQueue (true))
        delivered = true;

    deliverEventsAlreadyRead();

    if (! delivered)
        juce::Thread::sleep (1);
}

/** Runs the message loop until the condition holds; false only if it has not after the hang
    guard's while. */
template <typename Condition>
bool pumpMessagesUntil (Condition condition)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > hangGuardMilliseconds)
            return false;

        pumpMessagesOnce();
    }

    return true;
}

/** Lets the message thread handle what falls due (repaints, timers, attachment updates) for at
    least this while. */
inline void pumpMessagesFor (int milliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();

    do
        pumpMessagesOnce();
    while (juce::Time::getMillisecondCounter() - start < (juce::uint32) milliseconds);
}

/** Delivers the messages and display events already waiting, without waiting for more. */
inline void pumpPendingMessages()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}

    deliverEventsAlreadyRead();
}
