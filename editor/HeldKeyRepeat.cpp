// The framework's X11 classes and the X headers are only seen by a file that asks for them first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "HeldKeyRepeat.h"

void HeldKeyRepeat::reportRepeatsAsPressesOnly()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    // The framework loads libX11 when it runs instead of linking it, and so does this: the library
    // is loaded already, and the function comes from the same copy the framework uses.
    juce::DynamicLibrary x11;

    if (! x11.open ("libX11.so.6") && ! x11.open ("libX11.so"))
        return;

    using SetDetectableAutoRepeat = Bool (*) (::Display*, Bool detectable, Bool* supported);
    const auto setDetectableAutoRepeat = reinterpret_cast<SetDetectableAutoRepeat> (x11.getFunction ("XkbSetDetectableAutoRepeat"));

    if (setDetectableAutoRepeat == nullptr)
        return;

    // A server without it sends repeats as before, and the framework's own check is all there is.
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    Bool supported = False;
    setDetectableAutoRepeat (display, True, &supported);
   #endif
}
