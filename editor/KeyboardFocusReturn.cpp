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

bool KeyboardFocusReturn::isInAList (const juce::Component* component)
{
    return dynamic_cast<const juce::ComboBox*> (component) != nullptr
        || (component != nullptr && component->findParentComponentOfClass<juce::ComboBox>() != nullptr);
}

// A press gives the keyboard focus to the control under it before any listener hears of the
// press; but the framework always tells of the mouse coming over a control first, before every
// press, so the control is told then to leave the focus where it is. Lists take it (see mouseDown).
void KeyboardFocusReturn::mouseEnter (const juce::MouseEvent& event)
{
    auto* component = event.eventComponent;

    if (keyboardChosen && component != &keyboard && ! isInAList (component))
        component->setMouseClickGrabsKeyboardFocus (false);
}

// Both are seen on the press itself: focus reports come later, when the message loop gets to
// them, and a quick user's next click may already have moved the focus on by then.
void KeyboardFocusReturn::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == &keyboard || keyboard.isParentOf (event.eventComponent))
        keyboardChosen = true;

    if (isInAValueBox (event.eventComponent))
        enteringValue = true;

    // A list takes the focus as it is pressed, which ends the notes the keyboard holds: a key let
    // go while the list's popup is open reaches only the popup, and its note would hang. The
    // keyboard has the focus back once the popup is open, and the popup, being modal, still gets
    // the keys it uses. Not before: the list opens its popup a moment after the press, and a held
    // key that the display repeats meanwhile would reach the keyboard and start its note again,
    // to hang the same way. The list asked for its popup before this listener heard of the press,
    // so this comes after it.
    if (keyboardChosen && isInAList (event.eventComponent) && ! keyboard.hasKeyboardFocus (false))
        juce::MessageManager::callAsync ([self = juce::WeakReference<KeyboardFocusReturn> (this)]
                                         {
                                             if (self != nullptr && self->keyboard.isShowing()
                                                 && ! self->keyboard.hasKeyboardFocus (false))
                                                 self->keyboard.grabKeyboardFocus();
                                         });
}

void KeyboardFocusReturn::mouseUp (const juce::MouseEvent& event)
{
    if (keyboardChosen && event.eventComponent != &keyboard && ! keyboard.isParentOf (event.eventComponent))
        returnKeysSoon();
}

// Later, once the message loop has handled what is under way: a list's popup opens a moment after
// the press, and a closing popup's own callbacks run after any of ours and may move the focus
// (JUCE 8's list gives it to itself then).
void KeyboardFocusReturn::returnKeysSoon()
{
    juce::MessageManager::callAsync ([self = juce::WeakReference<KeyboardFocusReturn> (this)]
                                     {
                                         if (self != nullptr)
                                             self->returnKeysOnceNothingHoldsThem();
                                     });
}

void KeyboardFocusReturn::returnKeysOnceNothingHoldsThem()
{
    // A list's popup, a value box being typed into, a file dialog and a message box are each
    // modal while they are open, and one may open another as it closes.
    if (auto* holder = juce::Component::getCurrentlyModalComponent())
    {
        juce::ModalComponentManager::getInstance()->attachCallback (holder, juce::ModalCallbackFunction::create (
            [self = juce::WeakReference<KeyboardFocusReturn> (this)] (int)
            {
                if (self != nullptr)
                    self->returnKeysSoon();
            }));
        return;
    }

    returnKeys();
}

void KeyboardFocusReturn::returnKeys()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == &keyboard || ! keyboard.isShowing())
        return;

    // Focus in another of the program's windows stays there.
    if (focused != nullptr && focused != &window && ! window.isParentOf (focused))
        return;

    // A popup that was clicked took the system's focus from the window and gave it to no one as it
    // closed (the framework hands it back only to a control that still had the focus then). With
    // nothing focused, the window takes the focus back only if the program still has it: else the
    // user has gone to another program meanwhile.
    if (focused == nullptr && ! juce::Process::isForegroundProcess())
        return;

    keyboard.grabKeyboardFocus();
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
