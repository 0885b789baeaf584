#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** While it lives, X protocol errors are ignored instead of ending the program.

    With no window manager on the display, the framework's window code asks for the manager's
    window properties by atoms that do not exist, and the X library's own handler ends the program
    on the error that follows. The framework's standalone programs install a handler that lets such
    errors pass; a test program must do that itself. libX11 is loaded at run time, as the framework
    loads it.
*/
class IgnoredXErrors
{
public:
    IgnoredXErrors()
    {
        if (std::getenv ("DISPLAY") != nullptr && library.open ("libX11.so.6"))
            setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (library.getFunction ("XSetErrorHandler"));

        if (setErrorHandler != nullptr)
            previousHandler = setErrorHandler ([] (void*, void*) { return 0; });
    }

    ~IgnoredXErrors()
    {
        if (setErrorHandler != nullptr)
            setErrorHandler (previousHandler);
    }

    /** False without a display to talk to, or without the X library. */
    bool isActive() const   { return setErrorHandler != nullptr; }

private:
    using ErrorHandler = int (*) (void* display, void* errorEvent);

    juce::DynamicLibrary library;
    ErrorHandler (*setErrorHandler) (ErrorHandler) = nullptr;
    ErrorHandler previousHandler = nullptr;

    JUCE_DECLARE_NON_COPYABLE (IgnoredXErrors)
};
