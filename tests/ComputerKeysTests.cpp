#include "IgnoredXErrors.h"
#include "MessageLoop.h"
#include "TestSupport.h"

#include "QuorvaleAudioProcessorEditor.h"

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <typeinfo>
#include <utility>
#include <vector>

// The computer keys as a musician meets them: the window on the virtual display, the real X
// keyboard and mouse of the X server's test extension (driven through xdotool), and the server's
// own key auto-repeat. Events that a test sends to the window itself are never auto-repeated, and
// they skip the server's focus and pointer handling, where the faults shown here live.
//
// Every step waits for the state that makes the next one meaningful (the window has seen a button
// go down, a list is open and has lit the item under the pointer, a dialog has the keys), never
// for a while that a slow machine might not give it: a wait gives up only after the message
// loop's hang guard, and then says what the window was doing.

/** The few controls these tests use, by member name. */
struct QuorvaleAudioProcessorEditorTestAccess
{
    static juce::Component& control (QuorvaleAudioProcessorEditor& e, const juce::String& name)
    {
        const std::map<juce::String, juce::Component*> controls {
            { "keyboardComponent", &e.keyboardComponent }, { "cutoffKnob", &e.cutoffKnob },
            { "resonanceKnob", &e.resonanceKnob }, { "arpEnabledButton", &e.arpEnabledButton },
            { "holdEnabledButton", &e.holdEnabledButton }, { "seqEnabledButton", &e.seqEnabledButton },
            { "presetBox", &e.presetBox }, { "seqRootBox", &e.seqRootBox }, { "delayDivisionBox", &e.delayDivisionBox },
            { "arpPatternBox", &e.arpPatternBox }, { "randomButton", &e.randomButton }, { "loadButton", &e.loadButton },
            { "stepButtons[4]", &e.stepButtons[4] },
        };

        return *controls.at (name);
    }
};

namespace
{
using Editor = QuorvaleAudioProcessorEditor;
using Access = QuorvaleAudioProcessorEditorTestAccess;

/** Runs one of the X tools to its end, while the message loop goes on as it does while a user
    acts (a program that stops reading its events can miss keys a tool sends meanwhile); true
    when the tool succeeded. */
bool runTool (const juce::StringArray& command, juce::String* output = nullptr)
{
    juce::ChildProcess process;

    if (! process.start (command))
        return false;

    const auto start = juce::Time::getMillisecondCounter();

    while (process.isRunning())
    {
        if (juce::Time::getMillisecondCounter() - start > hangGuardMilliseconds)
        {
            ADD_FAILURE() << command.joinIntoString (" ") << " has not ended after the hang guard's while";
            process.kill();
            return false;
        }

        pumpMessagesOnce();
    }

    // The output waits in the pipe, far below its size.
    if (output != nullptr)
        *output = process.readAllProcessOutput();

    return process.getExitCode() == 0;
}

bool xdotool (const juce::String& arguments)
{
    return runTool (juce::StringArray::fromTokens ("xdotool " + arguments, false));
}

/** Why the display cannot show the whole window in true colour, or nothing when it can. The
    tests reach for the keyboard at the window's bottom edge, and the framework shows no window on
    a display of fewer colours; a plain `xvfb-run` may give a screen too small for either. */
juce::String displayShortcoming (juce::Rectangle<int> window)
{
    juce::String root;

    if (! runTool ({ "xwininfo", "-root" }, &root))
        return "xwininfo could not describe the display";

    const auto depth = root.fromFirstOccurrenceOf ("Depth:", false, false).trim().getIntValue();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    if (depth >= 24 && area.getWidth() >= window.getWidth() && area.getHeight() >= window.getHeight())
        return {};

    return "the window (" + juce::String (window.getWidth()) + " x " + juce::String (window.getHeight())
         + ") needs a display at least as large, in 24-bit colour; this one is " + juce::String (area.getWidth())
         + " x " + juce::String (area.getHeight()) + " at " + juce::String (depth)
         + " bits (scripts/test.sh runs the tests under xvfb-run -s \"-screen 0 1920x1400x24\")";
}

/** The window of an open popup list, or nothing. The framework names its menu windows "menu",
    and gives them one child for each item, in the list's order. */
juce::Component* openMenu()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->getName() == "menu" && window->isShowing())
            return window;

    return nullptr;
}

/** Whether a menu has lit this item, as it does for the item under the pointer. */
bool isLit (juce::Component& item)
{
    auto* handler = item.getAccessibilityHandler();
    return handler != nullptr && handler->getCurrentState().isFocused();
}

juce::String describe (const juce::Component* component)
{
    if (component == nullptr)
        return "nothing";

    return juce::String (typeid (*component).name()) + " \"" + component->getName() + "\"";
}

/** What the window is doing, for a test that waited in vain: what is modal and what has the keys,
    which of the program's windows the display has given the focus, an open list and its lit
    items, where the pointer is and what the window believes of the buttons and Escape. */
juce::String windowState()
{
    juce::String state;
    state << "modal: " << describe (juce::Component::getCurrentlyModalComponent())
          << "; keys at: " << describe (juce::Component::getCurrentlyFocusedComponent())
          << "; program in front: " << (juce::Process::isForegroundProcess() ? "yes" : "no");

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        state << "; window " << describe (&peer->getComponent()) << " at " << peer->getBounds().toString()
              << (peer->isFocused() ? " has the display's focus" : "");
    }

    if (auto* menu = openMenu())
    {
        state << "; open list with " << menu->getNumChildComponents() << " items, lit:";

        for (int i = 0; i < menu->getNumChildComponents(); ++i)
            if (isLit (*menu->getChildComponent (i)))
                state << " " << i;
    }

    state << "; pointer at " << juce::Desktop::getMousePosition().toString()
          << (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ? ", a button down" : ", no button down")
          << (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey) ? ", Escape down" : "");
    return state;
}

/** Runs the message loop until the condition holds. It waits as long as that takes: if the hang
    guard ends the wait, the test fails, told what it waited for and what the window was doing. */
template <typename Condition>
bool runUntil (const char* what, Condition condition)
{
    if (pumpMessagesUntil (condition))
        return true;

    ADD_FAILURE() << "waited in vain for " << what << "; " << windowState();
    return false;
}

/** The display's key auto-repeat, on at a desktop's usual pace (after 660 ms, 25 a second) or off,
    for as long as it lives; then the setting that was there before. */
class ScopedKeyRepeat
{
public:
    explicit ScopedKeyRepeat (bool shouldRepeat)
    {
        juce::String settings;

        if (! runTool ({ "xset", "q" }, &settings))
            return;

        wasOn = settings.contains ("auto repeat:  on");
        delay = settings.fromFirstOccurrenceOf ("auto repeat delay:", false, false).trim().getIntValue();
        rate = settings.fromFirstOccurrenceOf ("repeat rate:", false, false).trim().getIntValue();
        isSet = shouldRepeat ? runTool ({ "xset", "r", "on" }) && runTool ({ "xset", "r", "rate", "660", "25" })
                             : runTool ({ "xset", "r", "off" });
    }

    ~ScopedKeyRepeat()
    {
        if (delay > 0 && rate > 0)
            runTool ({ "xset", "r", "rate", juce::String (delay), juce::String (rate) });

        runTool ({ "xset", "r", wasOn ? "on" : "off" });
    }

    bool isSet = false;

private:
    bool wasOn = true;
    int delay = 0, rate = 0;
};

struct NoteEvent
{
    bool on;
    int note;

    bool operator== (const NoteEvent& other) const   { return on == other.on && note == other.note; }
};

[[maybe_unused]] std::ostream& operator<< (std::ostream& out, const NoteEvent& e)
{
    return out << (e.on ? "on " : "off ") << e.note;
}

NoteEvent on (int note)    { return { true, note }; }
NoteEvent off (int note)   { return { false, note }; }

/** Every note-on and note-off that reaches the processor's keyboard state. */
struct NoteRecorder : public juce::MidiKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override    { events.push_back (on (note)); }
    void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override   { events.push_back (off (note)); }

    std::vector<NoteEvent> events;
};

/** The key presses, repeats included, that reach a component. */
struct KeyPressCounter : public juce::KeyListener
{
    bool keyPressed (const juce::KeyPress&, juce::Component*) override
    {
        ++presses;
        return false;
    }

    int presses = 0;
};

/** The window on the display with the X input focus, played through the real keyboard and mouse. */
struct RealKeysAndMouse : public ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display";

        ASSERT_TRUE (xdotool ("version")) << "needs xdotool";
        ASSERT_TRUE (openWindow());
    }

    void TearDown() override
    {
        // A test that stopped half-way must not leave a key or button down on the shared display.
        xdotool ("keyup a s d");
        xdotool ("mouseup 1");
        closeWindow();
    }

    /** Opens the window as the standalone program does, and gives it the input focus: with no
        window manager on the display, nothing else would. */
    bool openWindow()
    {
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));

        if (editor == nullptr)
            return false;

        if (const auto shortcoming = displayShortcoming (editor->getLocalBounds()); shortcoming.isNotEmpty())
        {
            ADD_FAILURE() << shortcoming;
            return false;
        }

        editor->setVisible (true);
        editor->addToDesktop (0);
        processor.keyboardState.addListener (&notes);
        keyboard().addKeyListener (&pressesAtKeyboard);

        const auto window = juce::String ((juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());

        // The framework must have handled the focus event too: an open list closes when it
        // believes the program is not in front.
        return xdotool ("windowmap --sync " + window) && xdotool ("windowfocus --sync " + window)
            && runUntil ("the window to have the display's focus",
                         [this] { return editor->getPeer()->isFocused() && juce::Process::isForegroundProcess(); });
    }

    void closeWindow()
    {
        if (editor == nullptr)
            return;

        keyboard().removeKeyListener (&pressesAtKeyboard);
        processor.keyboardState.removeListener (&notes);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::Component& control (const juce::String& name)   { return Access::control (*editor, name); }
    juce::Component& keyboard()                            { return control ("keyboardComponent"); }

    /** Moves the pointer over a point of a component, and waits until the window knows it. */
    bool moveTo (juce::Component& target, juce::Point<int> local)
    {
        return movePointer (target.localPointToGlobal (local))
            && runUntil ("the window to see the pointer over the control", [&target] { return isUnderMouse (target); });
    }

    /** Moves the pointer to a point of the screen, in the framework's coordinates. xdotool waits
        until the pointer has moved, so a pointer already there is left alone. */
    static bool movePointer (juce::Point<int> screenPoint)
    {
        if (juce::Desktop::getMousePosition() == screenPoint)
            return true;

        const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screenPoint);
        return xdotool ("mousemove --sync " + juce::String (physical.x) + " " + juce::String (physical.y));
    }

    static bool isUnderMouse (juce::Component& target)
    {
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        return under == &target || target.isParentOf (under);
    }

    bool moveToCentre (juce::Component& target)   { return moveTo (target, target.getLocalBounds().getCentre()); }

    /** A click of the left button, as a musician clicks: onto a control, press, and let go once
        the window has seen the button down and a little later, as a finger does. An open list
        looks at the buttons twenty times a second; a press shorter than that, on a machine too
        busy to read its events at once, can pass it by unseen, which no player's press does. */
    bool click (juce::Component& target)
    {
        return moveToCentre (target) && pressAndRelease();
    }

    static bool pressAndRelease()
    {
        if (! xdotool ("mousedown 1")
            || ! runUntil ("the window to see the button down", [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }))
            return false;

        holdFor (75);

        return xdotool ("mouseup 1")
            && runUntil ("the window to see the button up", [] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
    }

    /** Presses a key and lets it go once the window has seen it go down, as a player's key stays
        down far longer than a busy machine takes to read it. The window handles a key in the
        same turn of its loop as it notes it down or up, so once it has seen the key go up, it has
        done all the key does. A tap that takes longer than the display's repeat delay repeats:
        the tests that tap keys turn the repeat off (see ControlsKeepTheKeys). */
    static bool tapKey (const juce::String& key, int keyCode)
    {
        return xdotool ("keydown " + key)
            && runUntil ("the window to see the key down", [keyCode] { return juce::KeyPress::isKeyCurrentlyDown (keyCode); })
            && xdotool ("keyup " + key)
            && runUntil ("the window to see the key up", [keyCode] { return ! juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    }

    /** Clicks the keyboard, which then has the keys, and forgets the note the click played. */
    bool clickKeyboard()
    {
        notes.events.clear();

        if (! click (keyboard()) || ! runUntil ("the keyboard to take the keys", [this] { return keyboard().hasKeyboardFocus (false); }))
            return false;

        const auto played = runUntil ("the click's note to sound and end", [this] { return notes.events.size() >= 2 && ! anyNoteOn(); });
        notes.events.clear();
        return played;
    }

    bool anyNoteOn()
    {
        for (int note = 0; note < 128; ++note)
            if (processor.keyboardState.isNoteOnForChannels (0xffff, note))
                return true;

        return false;
    }

    bool hasEvent (NoteEvent event) const
    {
        return std::find (notes.events.begin(), notes.events.end(), event) != notes.events.end();
    }

    /** Presses a note's computer key and lets it go; true when its note sounded. */
    bool keyPlays (const juce::String& key, int note)
    {
        notes.events.clear();
        xdotool ("keydown " + key);
        const auto sounded = runUntil ("the key's note to sound", [&] { return hasEvent (on (note)); });
        xdotool ("keyup " + key);
        return runUntil ("the key's note to end", [&] { return ! anyNoteOn(); }) && sounded;
    }

    /** Lets the window run for at least this while, as it does while the user holds keys or a
        button down. */
    static void holdFor (int milliseconds)
    {
        pumpMessagesFor (milliseconds);
    }

    IgnoredXErrors ignoredXErrors;
    QuorvaleAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    NoteRecorder notes;
    KeyPressCounter pressesAtKeyboard;
};

//==============================================================================
// A held key plays one note, whatever the display's key auto-repeat

struct HeldKeys : public RealKeysAndMouse
{
    void SetUp() override
    {
        RealKeysAndMouse::SetUp();

        if (! IsSkipped() && ! HasFatalFailure())
        {
            ASSERT_TRUE (keyRepeat.isSet) << "needs xset";
        }
    }

    ScopedKeyRepeat keyRepeat { true };
};

TEST_F (HeldKeys, AKeyHeldDownPlaysOneNoteUntilItIsLetGo)
{
    struct Case
    {
        const char* what;
        const char* keys;    // xdotool's commands, with "hold" where the keys stay down until they repeat
        std::vector<NoteEvent> expected;
        bool held;
    };

    const Case cases[] {
        { "S held",                       "keydown s | hold | keyup s",                 { on (50), off (50) }, true },
        { "S pressed twice, 12 ms apart", "keydown s keyup s keydown s keyup s",        { on (50), off (50), on (50), off (50) }, false },
        { "A and D held together",        "keydown a keydown d | hold | keyup a keyup d", { on (48), on (52), off (48), off (52) }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (clickKeyboard());
        pressesAtKeyboard.presses = 0;

        for (auto& step : juce::StringArray::fromTokens (c.keys, "|", {}))
        {
            // Held for a while and then until the display has repeated them many times over, each
            // repeat reaching the keyboard: a busy machine may take longer over that, never less.
            if (step.trim() == "hold")
            {
                holdFor (2000);
                ASSERT_TRUE (runUntil ("the display's repeats of the held keys", [this] { return pressesAtKeyboard.presses > 10; }));
            }
            else
            {
                ASSERT_TRUE (xdotool (step.trim()));
            }
        }

        EXPECT_TRUE (runUntil ("the notes to end", [&] { return notes.events.size() >= c.expected.size() && ! anyNoteOn(); }));
        pumpPendingMessages();
        EXPECT_EQ (notes.events, c.expected);

        // The display repeated the held key many times over, and each repeat reached the keyboard.
        if (c.held)
        {
            EXPECT_GT (pressesAtKeyboard.presses, 10);
        }
    }
}

//==============================================================================
// The keys keep playing after the mouse has used a control

/** A knob's value as its dial shows it. */
double valueOf (juce::Component& knob)   { return dynamic_cast<juce::Slider&> (knob).getValue(); }

/** The controls, used with the display's key auto-repeat off. A player's tap of Escape, Down or
    Return ends long before the display would repeat it; a test's tap on a busy machine may not,
    and a repeated Down would pass over the item it was to light. With the repeat off, a tap is one
    press however long it lasts. The tests that hold a key turn the repeat on while they do. */
struct ControlsKeepTheKeys : public RealKeysAndMouse
{
    void SetUp() override
    {
        RealKeysAndMouse::SetUp();

        if (! IsSkipped() && ! HasFatalFailure())
        {
            ASSERT_TRUE (keyRepeat.isSet) << "needs xset";
        }
    }

    bool dragKnob (juce::Component& knob)
    {
        const auto before = valueOf (knob);
        const auto centre = knob.getLocalBounds().getCentre();

        return moveTo (knob, centre) && xdotool ("mousedown 1")
            && runUntil ("the window to see the button down", [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); })
            && movePointer (knob.localPointToGlobal (centre.translated (0, -40)))
            && runUntil ("the knob to turn", [&] { return ! isExactly (valueOf (knob), before); })
            && xdotool ("mouseup 1")
            && runUntil ("the window to see the button up", [] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
    }

    bool turnKnobWithWheel (juce::Component& knob)
    {
        const auto before = valueOf (knob);
        return moveToCentre (knob) && xdotool ("click 4")
            && runUntil ("the knob to turn", [&] { return ! isExactly (valueOf (knob), before); });
    }

    bool tick (juce::Component& toggle)
    {
        auto& button = dynamic_cast<juce::Button&> (toggle);
        const auto before = button.getToggleState();
        return click (toggle) && runUntil ("the switch to change", [&] { return button.getToggleState() != before; });
    }

    /** Clicks a list and waits for its popup. The list opens it a moment after the press. */
    bool openList (juce::ComboBox& box)
    {
        return click (box) && runUntil ("the list's popup to open", [&box] { return box.isPopupActive() && openMenu() != nullptr; });
    }

    /** Whether the list has closed its popup and acted on the choice made in it, if any. */
    static bool hasClosed (juce::ComboBox& box)
    {
        return ! box.isPopupActive();
    }

    /** Moves the pointer onto a menu's item, so that the menu sees it move there: a menu may take
        a click only on an item the pointer has moved to. */
    static bool moveOnto (juce::Component& item)
    {
        const auto centre = item.localPointToGlobal (item.getLocalBounds().getCentre());

        if (juce::Desktop::getMousePosition() == centre && ! movePointer (centre.translated (3, 0)))
            return false;

        return movePointer (centre);
    }

    /** Opens a list and clicks the item after the one chosen now, as a player does: onto the item,
        and a click once the popup has lit it. A popup takes no click in its first quarter second
        (the framework's guard against the release of the press that opened it), so the click
        waits until the popup has been open longer than that: counted from when the test saw it
        open, which is after it was made, however slow the machine. */
    bool chooseNextItem (juce::Component& list)
    {
        auto& box = dynamic_cast<juce::ComboBox&> (list);
        const auto next = (box.getSelectedItemIndex() + 1) % box.getNumItems();
        const auto nextId = box.getItemId (next);

        // A list that closes without a choice is opened again, as a player would; whether it
        // chose is known once the box has heard back from its popup.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! openList (box))
                return false;

            const auto seenOpenAt = juce::Time::getMillisecondCounter();
            auto* menu = openMenu();

            if (next >= menu->getNumChildComponents())
                return false;

            // The popup goes away with its items if it closes, whenever that is.
            juce::Component::SafePointer<juce::Component> item (menu->getChildComponent (next));

            if (! moveOnto (*item)
                || ! runUntil ("the list to light the item under the pointer", [&item] { return item == nullptr || isLit (*item); })
                || ! runUntil ("the list to be past its first quarter second",
                               [&item, seenOpenAt] { return item == nullptr || juce::Time::getMillisecondCounter() - seenOpenAt > 300; }))
                return false;

            if (item != nullptr && ! pressAndRelease())
                return false;

            if (! runUntil ("the list to close", [&box] { return hasClosed (box); }))
                return false;

            if (box.getSelectedId() == nextId)
                return true;
        }

        ADD_FAILURE() << "the list closed three times without choosing the item clicked";
        return false;
    }

    /** Presses Escape and waits for what it closes to close. The window has done all a key does
        once it has seen it go up (see tapKey): so if what was open is still open then, Escape is
        pressed again, as a player would press it again. */
    template <typename Closed>
    static bool escapeUntil (Closed closed)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (tapKey ("Escape", juce::KeyPress::escapeKey) && closed())
                return true;

        ADD_FAILURE() << "three times Escape closed nothing; " << windowState();
        return false;
    }

    bool dismissList (juce::Component& list)
    {
        auto& box = dynamic_cast<juce::ComboBox&> (list);
        const auto before = box.getSelectedId();
        return openList (box) && escapeUntil ([] { return openMenu() == nullptr; })
            && runUntil ("the list to close", [&box] { return hasClosed (box); }) && box.getSelectedId() == before;
    }

    bool press (juce::Component& button)
    {
        auto& clicked = dynamic_cast<juce::Button&> (button);
        bool wasClicked = false;
        auto previous = std::exchange (clicked.onClick, {});
        clicked.onClick = [&] { wasClicked = true; if (previous) previous(); };

        const auto done = click (button) && runUntil ("the button's click", [&] { return wasClicked; });
        clicked.onClick = std::move (previous);
        return done;
    }

    /** Opens the load dialog and cancels it with Escape, once the dialog is open and has the keys
        (until it has, Escape would reach whatever had them before). */
    bool cancelTheLoadDialog()
    {
        auto dialogHasTheKeys = []
        {
            auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return dialog != nullptr && dialog->isShowing() && dialog->hasKeyboardFocus (true);
        };

        return press (control ("loadButton")) && runUntil ("the load dialog to open and take the keys", dialogHasTheKeys)
            && escapeUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    }

    ScopedKeyRepeat keyRepeat { false };
};

TEST_F (ControlsKeepTheKeys, TheComputerKeysPlayAfterTheMouseUsesAnyControl)
{
    struct Case
    {
        const char* what;
        std::function<bool()> use;
        bool opensAFileDialog = false;
    };

    const Case cases[] {
        { "a knob dragged",                [&] { return dragKnob (control ("cutoffKnob")); } },
        { "a knob turned with the wheel",  [&] { return turnKnobWithWheel (control ("resonanceKnob")); } },
        { "ARP ticked",                    [&] { return tick (control ("arpEnabledButton")); } },
        { "HOLD ticked",                   [&] { return tick (control ("holdEnabledButton")); } },
        { "SEQ ticked",                    [&] { return tick (control ("seqEnabledButton")); } },
        { "a preset chosen",               [&] { return chooseNextItem (control ("presetBox")); } },
        { "the preset box dropped",        [&] { return dismissList (control ("presetBox")); } },
        { "ROOT chosen",                   [&] { return chooseNextItem (control ("seqRootBox")); } },
        { "ROOT dropped",                  [&] { return dismissList (control ("seqRootBox")); } },
        { "DIVISION chosen",               [&] { return chooseNextItem (control ("delayDivisionBox")); } },
        { "DIVISION dropped",              [&] { return dismissList (control ("delayDivisionBox")); } },
        { "PATTERN chosen",                [&] { return chooseNextItem (control ("arpPatternBox")); } },
        { "PATTERN dropped",               [&] { return dismissList (control ("arpPatternBox")); } },
        { "RANDOMIZE",                     [&] { return press (control ("randomButton")); } },
        { "a step button",                 [&] { return press (control ("stepButtons[4]")); } },
        { "LOAD's dialog cancelled",       [&] { return cancelTheLoadDialog(); }, true },
    };

    // Each in a window of its own, so a row shows its own fault and no other's.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A desktop's own file chooser would open outside the framework, in another program.
        if (c.opensAFileDialog && juce::FileChooser::isPlatformDialogAvailable())
            continue;

        closeWindow();
        ASSERT_TRUE (openWindow());
        ASSERT_TRUE (clickKeyboard());
        EXPECT_TRUE (c.use());
        EXPECT_TRUE (keyPlays ("a", 48));
    }
}

TEST_F (ControlsKeepTheKeys, ANoteHeldWhileTheMouseUsesControlsSoundsUntilItsKeyIsLetGo)
{
    // The key is held, and the display repeats it, all the while the mouse uses the controls.
    ScopedKeyRepeat repeating { true };
    ASSERT_TRUE (repeating.isSet);

    ASSERT_TRUE (clickKeyboard());
    ASSERT_TRUE (xdotool ("keydown a"));
    ASSERT_TRUE (runUntil ("the key's note to sound", [this] { return hasEvent (on (48)); }));
    ASSERT_TRUE (runUntil ("the display to repeat the held key", [this] { return pressesAtKeyboard.presses > 1; }));

    EXPECT_TRUE (dragKnob (control ("cutoffKnob")));
    EXPECT_TRUE (turnKnobWithWheel (control ("resonanceKnob")));
    EXPECT_TRUE (tick (control ("seqEnabledButton")));
    EXPECT_TRUE (press (control ("stepButtons[4]")));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 48));

    ASSERT_TRUE (xdotool ("keyup a"));
    EXPECT_TRUE (runUntil ("the key's note to end", [this] { return ! anyNoteOn(); }));
    EXPECT_EQ (notes.events, (std::vector<NoteEvent> { on (48), off (48) }));
}

TEST_F (ControlsKeepTheKeys, AnOpenListTakesTheKeysAndEndsTheHeldNotesUntilItCloses)
{
    auto& list = dynamic_cast<juce::ComboBox&> (control ("seqRootBox"));
    const auto next = list.getItemId ((list.getSelectedItemIndex() + 1) % list.getNumItems());
    ASSERT_TRUE (clickKeyboard());

    // A key held as the list opens, and repeated by the display: its note ends then, as the key
    // will be let go in the popup, and no repeat starts it again.
    {
        ScopedKeyRepeat repeating { true };
        ASSERT_TRUE (repeating.isSet);

        ASSERT_TRUE (xdotool ("keydown a"));
        ASSERT_TRUE (runUntil ("the key's note to sound", [this] { return hasEvent (on (48)); }));
        ASSERT_TRUE (runUntil ("the display to repeat the held key", [this] { return pressesAtKeyboard.presses > 1; }));
        ASSERT_TRUE (openList (list));
        EXPECT_TRUE (runUntil ("the held key's note to end", [this] { return ! anyNoteOn(); }));
        ASSERT_TRUE (xdotool ("keyup a"));
    }

    // While it is open, the keys choose in the popup and play nothing.
    EXPECT_TRUE (tapKey ("d", 'd'));
    EXPECT_TRUE (tapKey ("Down", juce::KeyPress::downKey));
    EXPECT_TRUE (tapKey ("Return", juce::KeyPress::returnKey));
    EXPECT_TRUE (runUntil ("the list to close", [&list] { return ControlsKeepTheKeys::hasClosed (list); }));
    EXPECT_EQ (list.getSelectedId(), next);
    EXPECT_EQ (notes.events, (std::vector<NoteEvent> { on (48), off (48) }));

    EXPECT_TRUE (keyPlays ("a", 48));
}

TEST_F (ControlsKeepTheKeys, AWindowWhoseKeyboardWasNeverClickedKeepsItsHandsOffTheKeys)
{
    EXPECT_TRUE (dragKnob (control ("cutoffKnob")));
    EXPECT_TRUE (tick (control ("arpEnabledButton")));
    EXPECT_TRUE (press (control ("randomButton")));

    EXPECT_TRUE (tapKey ("a", 'a'));
    pumpPendingMessages();
    EXPECT_TRUE (notes.events.empty());
    EXPECT_FALSE (keyboard().hasKeyboardFocus (false));
}
} // namespace
