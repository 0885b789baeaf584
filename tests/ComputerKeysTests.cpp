#include "IgnoredXErrors.h"
#include "MessageLoop.h"
#include "TestSupport.h"

#include "QuorvaleAudioProcessorEditor.h"

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

// The computer keys as a musician meets them: the window on the virtual display, the real X
// keyboard and mouse of the X server's test extension (driven through xdotool), and the server's
// own key auto-repeat. Events that a test sends to the window itself are never auto-repeated, and
// they skip the server's focus and pointer handling, where the faults shown here live.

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

    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;

    while (process.isRunning())
    {
        if (juce::Time::getMillisecondCounter() > giveUpAt)
            return false;

        pumpMessagesFor (1);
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

/** Runs the message loop as the program's own loop runs it, waiting for each next event, until the
    condition holds; false if it has not within the time. The window's 50 ms timer wakes the loop
    when nothing else comes. */
template <typename Condition>
bool runUntil (Condition condition, int milliseconds)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUpAt)
            return false;

        juce::dispatchNextMessageOnSystemQueue (false);
    }

    return true;
}

/** The display's key auto-repeat on, at a desktop's usual pace (after 660 ms, 25 a second), for
    as long as it lives; then the setting that was there before. */
class ScopedKeyRepeat
{
public:
    ScopedKeyRepeat()
    {
        juce::String settings;

        if (! runTool ({ "xset", "q" }, &settings))
            return;

        wasOn = settings.contains ("auto repeat:  on");
        delay = settings.fromFirstOccurrenceOf ("auto repeat delay:", false, false).trim().getIntValue();
        rate = settings.fromFirstOccurrenceOf ("repeat rate:", false, false).trim().getIntValue();
        isOn = runTool ({ "xset", "r", "on" }) && runTool ({ "xset", "r", "rate", "660", "25" });
    }

    ~ScopedKeyRepeat()
    {
        if (delay > 0 && rate > 0)
            runTool ({ "xset", "r", "rate", juce::String (delay), juce::String (rate) });

        runTool ({ "xset", "r", wasOn ? "on" : "off" });
    }

    bool isOn = false;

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

        editor->setVisible (true);
        editor->addToDesktop (0);
        processor.keyboardState.addListener (&notes);
        keyboard().addKeyListener (&pressesAtKeyboard);

        const auto window = juce::String ((juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());

        return xdotool ("windowmap --sync " + window) && xdotool ("windowfocus --sync " + window)
            && runUntil ([this] { return editor->getPeer()->isFocused(); }, 10000);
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
            && runUntil ([&target] { return isUnderMouse (target); }, 10000);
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
        return xdotool ("mousedown 1")
            && runUntil ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 10000)
            && holdFor (75)
            && xdotool ("mouseup 1")
            && runUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 10000);
    }

    /** Presses a key and lets it go once the window has seen it go down, as a player's key stays
        down far longer than a busy machine takes to read it. */
    static bool tapKey (const juce::String& key, int keyCode)
    {
        return xdotool ("keydown " + key) && runUntil ([keyCode] { return juce::KeyPress::isKeyCurrentlyDown (keyCode); }, 10000)
            && xdotool ("keyup " + key) && runUntil ([keyCode] { return ! juce::KeyPress::isKeyCurrentlyDown (keyCode); }, 10000);
    }

    /** Clicks the keyboard, which then has the keys, and forgets the note the click played. */
    bool clickKeyboard()
    {
        notes.events.clear();

        if (! click (keyboard()) || ! runUntil ([this] { return keyboard().hasKeyboardFocus (false); }, 10000))
            return false;

        const auto played = runUntil ([this] { return notes.events.size() >= 2 && ! anyNoteOn(); }, 10000);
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
        const auto sounded = runUntil ([&] { return hasEvent (on (note)); }, 5000);
        xdotool ("keyup " + key);
        runUntil ([&] { return ! anyNoteOn(); }, 5000);
        return sounded;
    }

    /** Lets the window run, as it does while the user holds keys or a button down. */
    static bool holdFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        return runUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 1000);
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
            ASSERT_TRUE (keyRepeat.isOn) << "needs xset";
        }
    }

    ScopedKeyRepeat keyRepeat;
};

TEST_F (HeldKeys, AKeyHeldDownPlaysOneNoteUntilItIsLetGo)
{
    struct Case
    {
        const char* what;
        const char* keys;    // xdotool's commands, with "hold" where the keys stay down for 2 s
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
            if (step.trim() == "hold")
                holdFor (2000);
            else
                ASSERT_TRUE (xdotool (step.trim()));
        }

        EXPECT_TRUE (runUntil ([&] { return notes.events.size() >= c.expected.size() && ! anyNoteOn(); }, 10000));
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

struct ControlsKeepTheKeys : public RealKeysAndMouse
{
    bool dragKnob (juce::Component& knob)
    {
        const auto before = valueOf (knob);
        const auto centre = knob.getLocalBounds().getCentre();

        return moveTo (knob, centre) && xdotool ("mousedown 1")
            && runUntil ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 10000)
            && movePointer (knob.localPointToGlobal (centre.translated (0, -40)))
            && runUntil ([&] { return ! isExactly (valueOf (knob), before); }, 10000)
            && xdotool ("mouseup 1")
            && runUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 10000);
    }

    bool turnKnobWithWheel (juce::Component& knob)
    {
        const auto before = valueOf (knob);
        return moveToCentre (knob) && xdotool ("click 4") && runUntil ([&] { return ! isExactly (valueOf (knob), before); }, 10000);
    }

    bool tick (juce::Component& toggle)
    {
        auto& button = dynamic_cast<juce::Button&> (toggle);
        const auto before = button.getToggleState();
        return click (toggle) && runUntil ([&] { return button.getToggleState() != before; }, 10000);
    }

    bool openList (juce::Component& box)
    {
        return click (box) && runUntil ([] { return openMenu() != nullptr; }, 10000);
    }

    /** Opens a list and clicks the item after the one chosen now. */
    bool chooseNextItem (juce::Component& list)
    {
        auto& box = dynamic_cast<juce::ComboBox&> (list);
        const auto next = (box.getSelectedItemIndex() + 1) % box.getNumItems();
        const auto nextId = box.getItemId (next);

        // A menu takes a click on the item it has lit under the pointer, and none in its first
        // quarter second (the framework's guard against the release of the press that opened it),
        // so the click is repeated until it is taken; and a list that closed without a choice (a
        // busy machine can make the framework think the program lost the focus) is opened again,
        // as a player would.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (openMenu() == nullptr && ! openList (box))
                return false;

            auto* menu = openMenu();

            if (menu == nullptr || next >= menu->getNumChildComponents())
                return false;

            // The menu goes away with its items when it closes, whenever that is.
            juce::Component::SafePointer<juce::Component> item (menu->getChildComponent (next));

            if (! movePointer (item->localPointToGlobal (item->getLocalBounds().getCentre()))
                || ! runUntil ([&item] { return item == nullptr || isLit (*item); }, 10000))
                return false;

            if (item != nullptr && ! pressAndRelease())
                return false;

            if (runUntil ([&] { return box.getSelectedId() == nextId && openMenu() == nullptr; }, 1000))
                return true;
        }

        return false;
    }

    /** Whether a menu has lit this item, as it does for the item under the pointer. */
    static bool isLit (juce::Component& item)
    {
        auto* handler = item.getAccessibilityHandler();
        return handler != nullptr && handler->getCurrentState().isFocused();
    }

    /** Presses Escape until what it closes has closed, as a player presses it again when a dialog
        that has only just opened takes no keys yet. */
    template <typename Closed>
    static bool escapeUntil (Closed closed)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (tapKey ("Escape", juce::KeyPress::escapeKey) && runUntil (closed, 2000))
                return true;

        return false;
    }

    bool dismissList (juce::Component& list)
    {
        auto& box = dynamic_cast<juce::ComboBox&> (list);
        const auto before = box.getSelectedId();
        return openList (box) && escapeUntil ([] { return openMenu() == nullptr; }) && box.getSelectedId() == before;
    }

    bool press (juce::Component& button)
    {
        auto& clicked = dynamic_cast<juce::Button&> (button);
        bool wasClicked = false;
        auto previous = std::exchange (clicked.onClick, {});
        clicked.onClick = [&] { wasClicked = true; if (previous) previous(); };

        const auto done = click (button) && runUntil ([&] { return wasClicked; }, 10000);
        clicked.onClick = std::move (previous);
        return done;
    }

    bool cancelTheLoadDialog()
    {
        auto dialogIsOpen = [] { return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()) != nullptr; };

        return press (control ("loadButton")) && runUntil (dialogIsOpen, 10000)
            && escapeUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    }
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
    ASSERT_TRUE (clickKeyboard());
    ASSERT_TRUE (xdotool ("keydown a"));
    ASSERT_TRUE (runUntil ([this] { return hasEvent (on (48)); }, 10000));

    EXPECT_TRUE (dragKnob (control ("cutoffKnob")));
    EXPECT_TRUE (turnKnobWithWheel (control ("resonanceKnob")));
    EXPECT_TRUE (tick (control ("seqEnabledButton")));
    EXPECT_TRUE (press (control ("stepButtons[4]")));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 48));

    ASSERT_TRUE (xdotool ("keyup a"));
    EXPECT_TRUE (runUntil ([this] { return ! anyNoteOn(); }, 10000));
    EXPECT_EQ (notes.events, (std::vector<NoteEvent> { on (48), off (48) }));
}

TEST_F (ControlsKeepTheKeys, AnOpenListTakesTheKeysAndEndsTheHeldNotesUntilItCloses)
{
    auto& list = dynamic_cast<juce::ComboBox&> (control ("seqRootBox"));
    const auto next = list.getItemId ((list.getSelectedItemIndex() + 1) % list.getNumItems());
    ASSERT_TRUE (clickKeyboard());

    // A key held as the list opens: its note ends then, as the key will be let go in the popup.
    ASSERT_TRUE (xdotool ("keydown a"));
    ASSERT_TRUE (runUntil ([this] { return hasEvent (on (48)); }, 10000));
    ASSERT_TRUE (openList (list));
    EXPECT_TRUE (runUntil ([this] { return ! anyNoteOn(); }, 10000));
    ASSERT_TRUE (xdotool ("keyup a"));

    // While it is open, the keys choose in the popup and play nothing.
    EXPECT_TRUE (tapKey ("d", 'd'));
    EXPECT_TRUE (tapKey ("Down", juce::KeyPress::downKey));
    EXPECT_TRUE (tapKey ("Return", juce::KeyPress::returnKey));
    EXPECT_TRUE (runUntil ([&] { return openMenu() == nullptr && list.getSelectedId() == next; }, 10000));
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
