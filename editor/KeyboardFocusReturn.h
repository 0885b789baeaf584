#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands the keyboard focus back to the on-screen keyboard once a value typed into a knob's box
    is entered or dropped (Return, Escape or a click elsewhere), so the computer keys play notes
    again without another click on the keyboard.

    Only in a window where the user has given the keyboard the focus before, by clicking it: a
    window the user has not played from the computer keys keeps its hands off them, and the
    window never takes the focus by itself.
*/
class KeyboardFocusReturn : private juce::MouseListener,
                            private juce::FocusChangeListener
{
public:
    KeyboardFocusReturn (juce::Component& window, juce::Component& keyboard);
    ~KeyboardFocusReturn() override;

private:
    void mouseDown (const juce::MouseEvent&) override;

    // The framework reports focus changes a moment after they happen, on the message thread.
    void globalFocusChanged (juce::Component* focused) override;

    bool isInAValueBox (const juce::Component* component) const;

    juce::Component& window;
    juce::Component& keyboard;
    bool keyboardChosen = false;
    bool enteringValue = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusReturn)
};
