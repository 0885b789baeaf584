#include "KeyboardFocusReturn.h"

#include <utility>

KeyboardFocusReturn::KeyboardFocusReturn (juce::Component& windowToWatch, juce::Component& keyboardToFocus)
    : window (windowToWatch), keyboard (keyboardToFocus)
{
    window.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardFocusReturn::~KeyboardFocusReturn()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeMouseListener (this);
}

bool KeyboardFocusReturn::isInAValueBox (const juce::Component* component) const
{
    // A knob's value box is a label inside the knob.
    return component != nullptr && window.isParentOf (component)
        && component->findParentComponentOfClass<juce::Slider>() != nullptr;
}

// Both are seen on the press itself: focus reports come later, when the message loop gets to
// them, and a quick user's next click may already have moved the focus on by then.
void KeyboardFocusReturn::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == &keyboard || keyboard.isParentOf (event.eventComponent))
        keyboardChosen = true;

    if (isInAValueBox (event.eventComponent))
        enteringValue = true;
}

void KeyboardFocusReturn::globalFocusChanged (juce::Component* focused)
{
    if (focused == &keyboard)
        keyboardChosen = true;

    // The box types into a text editor of its own; once that has gone, the focus may stay on the
    // box itself or move anywhere else, depending on the framework's version.
    if (dynamic_cast<juce::TextEditor*> (focused) != nullptr && isInAValueBox (focused))
    {
        enteringValue = true;
        return;
    }

    if (std::exchange (enteringValue, false) && keyboardChosen && focused != &keyboard && keyboard.isShowing())
        keyboard.grabKeyboardFocus();
}
