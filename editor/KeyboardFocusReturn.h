#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the computer keys with the on-screen keyboard while the mouse uses the window's
    controls, so the keys play notes without another click on the keyboard.

    A knob, switch or button that the mouse uses leaves the keyboard focus where it is, so a note
    held on a computer key sounds on while a knob turns. An open list's popup, a value being typed
    into a knob's box, a file dialog and a message box take the keys while they are open (each is
    modal then), and the keyboard has them back once that has closed. Opening a list ends the
    notes the keyboard holds.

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
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The framework reports focus changes a moment after they happen, on the message thread.
    void globalFocusChanged (juce::Component* focused) override;

    bool isInAValueBox (const juce::Component* component) const;
    static bool isInAList (const juce::Component* component);

    /** Gives the keyboard the keys back after the mouse has used a control, or once whatever
        holds them then (a popup, a dialog, a value box being typed into) has closed. */
    void returnKeysSoon();
    void returnKeysOnceNothingHoldsThem();
    void returnKeys();

    juce::Component& window;
    juce::Component& keyboard;
    bool keyboardChosen = false;
    bool enteringValue = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KeyboardFocusReturn)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusReturn)
};
