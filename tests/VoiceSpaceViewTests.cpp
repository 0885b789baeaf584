/*
 * Checks the voice orbit view in three layers. First come its static geometry helpers: the orbit
 * area, the text areas, projecting a voice position onto a point, and the reverse picking of a
 * position at a given depth. Next is the live view on a prepared processor, driven by synthetic
 * presses, drags, releases and wheel steps. Last come audio rendered while a voice is held, and
 * painting into an image. The fixture owns the processor rig, a parent component and the view, and
 * it holds the view through a pointer so a test can destroy it mid-gesture.
 */
#include "SyntheticMouse.h"
#include "TestSupport.h"

#include "EditorPalette.h"
#include "VoiceSpaceView.h"

#include <cmath>
#include <memory>

namespace
{
using Point = juce::Point<float>;
using Rect = juce::Rectangle<float>;

//==============================================================================
// Geometry

struct AreaCase
{
    // One view size with the orbit area and centre expected for it. In the first row the area
    // starts 32 px in and 62 px down, leaving 32 px on the right and 24 px below: 613 - 64 = 549
    // wide, 590 - 86 = 504 high, so the centre is (32 + 274.5, 62 + 252) = (306.5, 314).
    int width, height;
    Rect expectedArea;
    Point expectedCentre;
};

// The view's bounds in the editor window at 1320 x 1160, 1100 x 1040 and 1700 x 1350, then sizes
// too small for the header and the insets.
const AreaCase areaCases[] {
    { 613, 590, { 32.0f, 62.0f, 549.0f, 504.0f }, { 306.5f, 314.0f } },
    { 507, 470, { 32.0f, 62.0f, 443.0f, 384.0f }, { 253.5f, 254.0f } },
    { 795, 780, { 32.0f, 62.0f, 731.0f, 694.0f }, { 397.5f, 409.0f } },
    { 60, 50,   { 32.0f, 54.0f, 0.0f, 0.0f },     { 32.0f, 54.0f } },
    { 0, 0,     { 32.0f, 24.0f, 0.0f, 0.0f },     { 32.0f, 24.0f } },
};

/** Where a text drawn with drawText leaves ink. */
Rect inkOf (const juce::String& text, const juce::Font& font, Rect area, juce::Justification justification)
{
    // Lays the text out as one line curtailed to the area's width at the origin, then justifies
    // the glyphs into the area. The path bounds are therefore the inked rectangle, not the area
    // itself, and an empty result means nothing would be drawn.
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    juce::Path shapes;
    glyphs.createPath (shapes);
    return shapes.getBounds();
}

// For each window size, lays out the five texts with the fonts and justifications given here. It
// checks that every ink rectangle is non-empty, lies inside a panel inset 10 px from the view's
// edges, and meets no other text.
TEST (VoiceSpaceViewGeometry, NoTextOverlapsAnotherAndEveryOneStaysOnThePanel)
{
    // The view's sizes in the window at its smallest, opening and largest size.
    for (auto [width, height] : { std::pair { 507, 470 }, std::pair { 613, 590 }, std::pair { 795, 780 } })
    {
        const auto areas = VoiceSpaceView::textAreasForSize ((float) width, (float) height);
        const auto plain = makeFont (11.0f);
        // The order matters: the LEFT and RIGHT checks at the end read entries 1 and 2.
        const std::pair<const char*, Rect> texts[] {
            { "title", inkOf ("VOICE ORBIT", makeFont (15.0f, juce::Font::bold), areas.title, juce::Justification::centredLeft) },
            { "left",  inkOf ("LEFT", plain, areas.left, juce::Justification::centredLeft) },
            { "right", inkOf ("RIGHT", plain, areas.right, juce::Justification::centredRight) },
            { "hint",  inkOf ("DRAG ORB: X/Y   WHEEL WHILE HELD: DEPTH", plain, areas.hint, juce::Justification::centred) },
            { "count", inkOf ("16 / 16 VOICES", plain, areas.count, juce::Justification::bottomRight) },
        };
        // The panel sits 10 px in from each edge, e.g. 10, 10, 593 x 570 at 613 x 590.
        const Rect panel (10.0f, 10.0f, (float) width - 20.0f, (float) height - 20.0f);
        const auto size = juce::String (width) + " x " + juce::String (height);

        for (size_t i = 0; i < std::size (texts); ++i)
        {
            EXPECT_FALSE (texts[i].second.isEmpty()) << texts[i].first << " at " << size;
            EXPECT_TRUE (panel.contains (texts[i].second)) << texts[i].first << " at " << size;

            // j starts after i, so each pair of texts is compared once.
            for (size_t j = i + 1; j < std::size (texts); ++j)
                EXPECT_FALSE (texts[i].second.intersects (texts[j].second))
                    << texts[i].first << " overlaps " << texts[j].first << " at " << size;
        }

        // LEFT and RIGHT mark the two sides of the orbit area.
        const auto area = VoiceSpaceView::orbitAreaForSize ((float) width, (float) height);
        // The LEFT ink centre must fall within the first tenth of the orbit width and RIGHT's
        // within the last tenth. At 613 x 590 that means left of 32 + 54.9 = 86.9 and right of 581
        // - 54.9 = 526.1.
        EXPECT_LT (texts[1].second.getCentreX(), area.getX() + 0.1f * area.getWidth()) << size;
        EXPECT_GT (texts[2].second.getCentreX(), area.getRight() - 0.1f * area.getWidth()) << size;
    }
}

TEST (VoiceSpaceViewGeometry, OrbitAreaAndCentreFollowTheViewSize)
{
    for (const auto& c : areaCases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // Rectangles and points are compared exactly. The last two rows show that a view too small
        // for the insets gives an empty area, not a negative one, at a position that still moves
        // with the size.
        const auto area = VoiceSpaceView::orbitAreaForSize ((float) c.width, (float) c.height);
        EXPECT_EQ (area, c.expectedArea);
        EXPECT_EQ (area.getCentre(), c.expectedCentre);
    }
}

TEST (VoiceSpaceViewGeometry, ProjectsKnownPoints)
{
    // The opening size: scale s = 0.34 * 504 = 171.36.
    const auto area = VoiceSpaceView::orbitAreaForSize (613.0f, 590.0f);

    // The table fits px = cx + x*s/d and py = cy - y*s/d + 0.14*s*z, with d = 1.18 - 0.28*z. For
    // (1, 0, 0), 171.36 / 1.18 = 145.22 gives 451.72. For (0.5, -0.25, 0.5), d = 1.04 gives 306.5
    // + 82.38 and 314 + 41.19 + 12.00 = 367.19.
    struct Case { float x, y, z; Point expected; };
    const Case cases[] {
        { 0.0f, 0.0f, 0.0f,     { 306.5f, 314.0f } },
        { 1.0f, 0.0f, 0.0f,     { 451.720339f, 314.0f } },
        { 0.0f, 1.0f, 0.0f,     { 306.5f, 168.779661f } },
        { 0.0f, 0.0f, 1.0f,     { 306.5f, 337.9904f } },         // nearer sits lower
        { -1.0f, -1.0f, -1.0f,  { 189.130137f, 407.379463f } },
        { 0.5f, -0.25f, 0.5f,   { 388.884615f, 367.187508f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y) + ", " + juce::String (c.z));
        const auto p = VoiceSpaceView::projectVoice (c.x, c.y, c.z, area);
        // The 1e-3 px tolerance absorbs float rounding in the perspective division.
        EXPECT_NEAR (p.x, c.expected.x, 1.0e-3f);
        EXPECT_NEAR (p.y, c.expected.y, 1.0e-3f);
    }
}

// Round trip: project a voice, then pick the position under that point at the same depth. Every
// grid point lies inside the unit circle (hypot (0.7, 0.7) is about 0.99), so it must come back
// unclamped to within 1e-5.
TEST (VoiceSpaceViewGeometry, PointUnderAProjectedVoiceGivesItsPositionBack)
{
    for (const auto& size : { Point { 613.0f, 590.0f }, Point { 507.0f, 470.0f }, Point { 795.0f, 780.0f } })
    {
        const auto area = VoiceSpaceView::orbitAreaForSize (size.x, size.y);

        for (float z : { -1.0f, -0.3f, 0.0f, 0.35f, 1.0f })
            for (float x : { -0.7f, -0.2f, 0.0f, 0.45f, 0.7f })
                for (float y : { -0.7f, 0.0f, 0.1f, 0.7f })
                {
                    const auto position = VoiceSpaceView::positionUnderPoint (VoiceSpaceView::projectVoice (x, y, z, area), z, area);
                    ASSERT_TRUE (position.has_value());
                    EXPECT_NEAR (position->x, x, 1.0e-5f);
                    EXPECT_NEAR (position->y, y, 1.0e-5f);
                }
    }
}

TEST (VoiceSpaceViewGeometry, PointsBeyondTheRadiusLandOnTheUnitCircleTowardsThePointer)
{
    const auto area = VoiceSpaceView::orbitAreaForSize (613.0f, 590.0f);

    for (float z : { -1.0f, 0.0f, 0.6f, 1.0f })
    {
        // The point where x = y = 0 sits at this depth, and the length of a unit step from it.
        const auto origin = VoiceSpaceView::projectVoice (0.0f, 0.0f, z, area);
        // k is the pixel length of one unit of x at this depth. An offset of (dx*k, -dy*k) from
        // the origin therefore asks for position (dx, dy); y is subtracted because screen y grows
        // downward while position y grows upward.
        const auto k = VoiceSpaceView::projectVoice (1.0f, 0.0f, z, area).x - origin.x;

        struct Case { float dx, dy, expectedX, expectedY; };
        // (3, 4) has length 5 and comes back as (3/5, 4/5). (0.6, -0.79) has length about 0.991
        // and is kept unchanged.
        const Case cases[] {
            { 3.0f, 4.0f, 0.6f, 0.8f },        // 5 unit steps out, up and right
            { -12.0f, 0.0f, -1.0f, 0.0f },
            { 0.0f, -1.01f, 0.0f, -1.0f },     // just beyond
            { 0.6f, -0.79f, 0.6f, -0.79f },    // just inside: followed exactly
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("z " + juce::String (z) + ", step " + juce::String (c.dx) + ", " + juce::String (c.dy));
            const auto position = VoiceSpaceView::positionUnderPoint ({ origin.x + c.dx * k, origin.y - c.dy * k }, z, area);
            ASSERT_TRUE (position.has_value());
            EXPECT_NEAR (position->x, c.expectedX, 1.0e-5f);
            EXPECT_NEAR (position->y, c.expectedY, 1.0e-5f);
            // Whatever the pointer, the result must never lie outside the unit circle beyond float
            // error.
            EXPECT_LE (std::hypot (position->x, position->y), 1.0f + 1.0e-6f);
        }
    }
}

// An area with zero width, zero height or both has no scale to invert, so picking returns nothing
// at every depth. The zero-size drag test below relies on this.
TEST (VoiceSpaceViewGeometry, AnAreaWithoutSizeGivesNoPosition)
{
    for (const auto& area : { Rect { 32.0f, 24.0f, 0.0f, 0.0f }, Rect { 32.0f, 62.0f, 549.0f, 0.0f }, Rect { 32.0f, 62.0f, 0.0f, 300.0f } })
        for (float z : { -1.0f, 0.0f, 1.0f })
            EXPECT_FALSE (VoiceSpaceView::positionUnderPoint ({ 40.0f, 70.0f }, z, area).has_value());
}

//==============================================================================
// The view on a prepared processor, driven by synthetic mouse events.

/** Records the wheel events that reach it, standing behind the view as the editor window does. */
struct WheelRecordingParent : juce::Component
{
    // The tests call the view's wheel handler directly, so a count above zero here means the view
    // passed the event on to its parent, as juce::Component's default wheel handling does.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override   { ++wheelEvents; }
    int wheelEvents = 0;
};

float rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    // RMS over the whole last block of one channel; the pan test compares channel 0 against
    // channel 1.
    return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
}

class VoiceSpaceViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The parent is larger than the view, so the view keeps its full 613 x 590. That opening
        // size is the one whose area and projections the tables above use.
        parent.setSize (700, 700);
        parent.addAndMakeVisible (*view);
        view->setBounds (0, 0, 613, 590);
    }

    /** Starts the notes with one rendered block and returns the voice each one sounds on. */
    std::vector<int> startNotes (std::initializer_list<int> notes)
    {
        juce::MidiBuffer midi;
        for (int note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);

        // All note-ons sit at sample 0 of a single 512-sample block on channel 1. The returned
        // indices follow the order of the given notes, so callers can index them by position.
        rig.process (512, midi);

        std::vector<int> voices;
        for (int note : notes)
            voices.push_back (voiceOfNote (note));
        return voices;
    }

    int voiceOfNote (int note) const
    {
        // Only active voices count. If none sounds the note, a non-fatal failure is recorded and
        // -1 is returned.
        for (const auto& voice : rig.processor.getVoiceSnapshots())
            if (voice.active && voice.note == note)
                return voice.voiceIndex;

        ADD_FAILURE() << "no voice sounds note " << note;
        return -1;
    }

    VoiceSnapshot snapshotOf (int voiceIndex) const
    {
        // Uses the voice index as the position in the snapshot list; at() throws if it is out of
        // range.
        return rig.processor.getVoiceSnapshots().at ((size_t) voiceIndex);
    }

    // Recomputed from the view's current size on each call, so it follows setBounds and setSize in
    // the tests.
    Rect area() const                   { return VoiceSpaceView::orbitAreaForSize ((float) view->getWidth(), (float) view->getHeight()); }
    Point orbCentre (int voiceIndex) const
    {
        const auto voice = snapshotOf (voiceIndex);
        return VoiceSpaceView::projectVoice (voice.x, voice.y, voice.z, area());
    }

    void press (Point position, juce::ModifierKeys buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        // Calls the handler directly rather than routing through a window, since the parent is
        // never put on the desktop.
        view->mouseDown (syntheticMouseEvent (*view, position, buttons));
    }

    // Drag and release always carry the left button; only the press varies in the button test.
    void drag (Point position)      { view->mouseDrag (syntheticMouseEvent (*view, position, juce::ModifierKeys::leftButtonModifier)); }
    void release (Point position)   { view->mouseUp (syntheticMouseEvent (*view, position, juce::ModifierKeys::leftButtonModifier)); }
    void wheel (float deltaY, float deltaX = 0.0f)
    {
        // The event position does not matter here. wheelMovement takes x before y, the reverse
        // order of this helper's parameters.
        view->mouseWheelMove (syntheticMouseEvent (*view, {}, juce::ModifierKeys::leftButtonModifier), wheelMovement (deltaX, deltaY));
    }

    std::vector<int> heldVoices() const
    {
        // Collects held voices in snapshot order, so a single grab compares equal to a one-element
        // vector.
        std::vector<int> held;
        for (const auto& voice : rig.processor.getVoiceSnapshots())
            if (voice.held)
                held.push_back (voice.voiceIndex);
        return held;
    }

    bool cursorIs (juce::MouseCursor::StandardCursorType type) const   { return view->getMouseCursor() == type; }

    // Declared in this order so the view is destroyed first, while the processor it points at and
    // its parent still exist. The unique_ptr also lets tests destroy the view early.
    PreparedProcessor rig;
    WheelRecordingParent parent;
    std::unique_ptr<VoiceSpaceView> view = std::make_unique<VoiceSpaceView> (&rig.processor);
};

TEST_F (VoiceSpaceViewTest, StartsIdleNotOpaqueAndRepaintsEvery33Ms)
{
    // Not opaque because the panel's rounded corners leave transparent pixels. The 33 ms timer
    // repaints about 30 times a second.
    EXPECT_FALSE (view->isOpaque());
    EXPECT_TRUE (view->isTimerRunning());
    EXPECT_EQ (view->getTimerInterval(), 33);
    EXPECT_TRUE (heldVoices().empty());
}

TEST_F (VoiceSpaceViewTest, PressGrabsOnlyStrictlyWithin24PxOfTheOrbCentre)
{
    // Distances of 23.9 and 24.0 px on both axes pin down the grab radius: strictly less than 24
    // grabs, exactly 24 does not.
    struct Case { float dx, dy; bool grabs; };
    const Case cases[] {
        { 23.9f, 0.0f, true },
        { 24.0f, 0.0f, false },
        { 0.0f, -23.9f, true },
        { 0.0f, 24.0f, false },
        { 0.0f, 0.0f, true },
    };

    const auto voice = startNotes ({ 60 })[0];
    rig.processor.setVoicePosition (voice, 0.0f, 0.0f, 0.0f);   // its centre is exactly (306.5, 314)
    const auto centre = orbCentre (voice);
    ASSERT_EQ (centre, (Point { 306.5f, 314.0f }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.dx) + ", " + juce::String (c.dy));
        // Reset before each case, because a successful grab moves the orb under the pointer and
        // would shift the centre for the next case.
        rig.processor.setVoicePosition (voice, 0.0f, 0.0f, 0.0f);
        const Point at { centre.x + c.dx, centre.y + c.dy };
        press (at);

        EXPECT_EQ (snapshotOf (voice).held, c.grabs);
        EXPECT_EQ (cursorIs (juce::MouseCursor::DraggingHandCursor), c.grabs);

        if (c.grabs)
        {
            // The orb's centre jumps under the pointer.
            const auto moved = orbCentre (voice);
            EXPECT_NEAR (moved.x, at.x, 1.0e-3f);
            EXPECT_NEAR (moved.y, at.y, 1.0e-3f);
        }

        // Release ends the hold and restores the normal cursor whether or not the press grabbed.
        release (at);
        EXPECT_FALSE (snapshotOf (voice).held);
        EXPECT_TRUE (cursorIs (juce::MouseCursor::NormalCursor));
    }
}

TEST_F (VoiceSpaceViewTest, NearestActiveOrbWinsAndEqualDistancesPickTheLowerIndex)
{
    const auto voices = startNotes ({ 60, 64, 67 });
    // low and high are ordered by voice index, not by note, because the processor decides which
    // index each note gets.
    const auto low = std::min (voices[0], voices[1]);
    const auto high = std::max (voices[0], voices[1]);
    const auto third = voices[2];
    const auto origin = VoiceSpaceView::projectVoice (0.0f, 0.0f, 0.0f, area());

    struct Case
    {
        const char* name;
        float lowX, lowZ, highX, highZ;
        float thirdX;          // the third voice stands far off unless it is the nearest
        bool pressOnLowOrb;    // else the press is at the point where x = y = z = 0
        bool highExpected, thirdExpected;
    };
    // The third voice's x is 0.8, well away from the press, except in the last case. There x =
    // 0.02 puts it nearer the origin than the others at 0.08 and 0.06.
    const Case cases[] {
        // Mirror images about the press: the lower index wins, whichever side it is on.
        { "mirrored", -0.05f, 0.0f, 0.05f, 0.0f, 0.8f, false, false, false },
        { "mirrored, swapped sides", 0.05f, 0.0f, -0.05f, 0.0f, 0.8f, false, false, false },
        // One orb exactly over the other: the higher index is drawn on top, the lower one is grabbed.
        { "same place", 0.0f, -1.0f, 0.0f, -1.0f, 0.8f, true, false, false },
        // A strictly nearer orb wins whatever its index.
        { "higher index nearer", 0.08f, 0.0f, 0.05f, 0.0f, 0.8f, false, true, false },
        { "third nearest", 0.08f, 0.0f, 0.06f, 0.0f, 0.02f, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.processor.setVoicePosition (low, c.lowX, 0.0f, c.lowZ);
        rig.processor.setVoicePosition (high, c.highX, 0.0f, c.highZ);
        rig.processor.setVoicePosition (third, c.thirdX, 0.0f, 0.0f);

        // The press lands either on the lower voice's orb or on the projected origin, which lies
        // midway between mirrored orbs.
        const auto at = c.pressOnLowOrb ? orbCentre (low) : origin;
        const auto a = orbCentre (low), b = orbCentre (high);
        if (! c.highExpected && ! c.thirdExpected)
        {
            // For the tie cases, the two float distances must be exactly equal, so the tie-break
            // itself decides rather than a rounding difference.
            ASSERT_EQ (std::hypot (at.x - a.x, at.y - a.y), std::hypot (at.x - b.x, at.y - b.y));
        }

        press (at);
        const auto expected = c.thirdExpected ? third : (c.highExpected ? high : low);
        EXPECT_EQ (heldVoices(), std::vector<int> { expected });
        release (at);
    }
}

TEST_F (VoiceSpaceViewTest, AnyMouseButtonGrabs)
{
    const auto voice = startNotes ({ 62 })[0];

    for (auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                         juce::ModifierKeys::middleButtonModifier })
    {
        SCOPED_TRACE (button);
        // Each button starts from the same position, since the previous grab may have moved the
        // orb.
        rig.processor.setVoicePosition (voice, -0.3f, 0.4f, 0.2f);
        const auto centre = orbCentre (voice);

        press (centre, juce::ModifierKeys (button));
        EXPECT_TRUE (snapshotOf (voice).held);
        EXPECT_TRUE (cursorIs (juce::MouseCursor::DraggingHandCursor));
        release (centre);
    }
}

TEST_F (VoiceSpaceViewTest, SilentVoicesAreNeverPicked)
{
    // Voices that never sounded all stand at the centre; pressing there must grab none of them.
    press (VoiceSpaceView::projectVoice (0.0f, 0.0f, 0.0f, area()));
    // No note has started, so no voice is active, and a press on the shared centre must grab
    // nothing and leave the cursor unchanged.
    EXPECT_TRUE (heldVoices().empty());
    EXPECT_TRUE (cursorIs (juce::MouseCursor::NormalCursor));
}

TEST_F (VoiceSpaceViewTest, PressOnEmptySpaceChangesNothingAndReleaseStillSetsTheNormalCursor)
{
    const auto voice = startNotes ({ 60 })[0];
    rig.processor.setVoicePosition (voice, 0.5f, 0.5f, 0.5f);
    const auto before = snapshotOf (voice);
    // A non-default cursor set beforehand shows whether the missed press touched the cursor.
    view->setMouseCursor (juce::MouseCursor::CrosshairCursor);

    const auto empty = VoiceSpaceView::projectVoice (-0.6f, -0.6f, 0.0f, area());
    press (empty);
    EXPECT_TRUE (heldVoices().empty());
    EXPECT_TRUE (cursorIs (juce::MouseCursor::CrosshairCursor));

    // Dragging over the orb after a missed press must not pick it up. The position compares
    // exactly because nothing wrote to it.
    drag (orbCentre (voice));
    const auto after = snapshotOf (voice);
    EXPECT_EQ (after.x, before.x);
    EXPECT_EQ (after.y, before.y);
    EXPECT_EQ (after.z, before.z);

    // Release resets the cursor to normal even when nothing was grabbed.
    release (empty);
    EXPECT_TRUE (cursorIs (juce::MouseCursor::NormalCursor));
}

TEST_F (VoiceSpaceViewTest, DragMovesTheHeldVoiceAtItsDepthAndKeepsItOnTheUnitCircle)
{
    const auto voice = startNotes ({ 60 })[0];
    rig.processor.setVoicePosition (voice, 0.2f, 0.1f, 0.5f);
    press (orbCentre (voice));

    struct Case { float pointerX, pointerY, expectedX, expectedY; };
    const Case cases[] {
        { -0.4f, 0.3f, -0.4f, 0.3f },
        { 0.7f, -0.6f, 0.7f, -0.6f },
        { 1.8f, 2.4f, 0.6f, 0.8f },   // beyond the circle: pulled back towards the pointer
        { 0.0f, -3.0f, 0.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        // The pointer where a voice at (pointerX, pointerY) would appear at the held depth.
        drag (VoiceSpaceView::projectVoice (c.pointerX, c.pointerY, 0.5f, area()));
        // (1.8, 2.4) has length 3 and becomes (0.6, 0.8), and (0, -3) becomes (0, -1). z stays at
        // 0.5 because dragging only moves x and y.
        const auto moved = snapshotOf (voice);
        EXPECT_NEAR (moved.x, c.expectedX, 1.0e-4f);
        EXPECT_NEAR (moved.y, c.expectedY, 1.0e-4f);
        EXPECT_FLOAT_EQ (moved.z, 0.5f);
        EXPECT_TRUE (moved.held);
    }

    release ({});
    EXPECT_FALSE (snapshotOf (voice).held);
}

TEST_F (VoiceSpaceViewTest, ZeroSizedViewNeverWritesANonFinitePosition)
{
    const auto voice = startNotes ({ 60 })[0];
    rig.processor.setVoicePosition (voice, 0.25f, -0.5f, 0.0f);
    // At 0 x 0 the area is the empty rectangle at (32, 24) from the table, so every orb projects
    // onto that one point.
    view->setBounds (0, 0, 0, 0);

    // Every orb projects onto the area's one point, so a press there picks the voice.
    press (area().getCentre());
    ASSERT_TRUE (snapshotOf (voice).held);
    // The drag cannot invert an empty area, so the position must stay exactly as set rather than
    // turning infinite or NaN.
    drag ({ 100.0f, 100.0f });

    const auto after = snapshotOf (voice);
    EXPECT_EQ (after.x, 0.25f);
    EXPECT_EQ (after.y, -0.5f);
    release ({});
}

TEST_F (VoiceSpaceViewTest, WheelMovesTheHeldVoiceInDepthBy035PerStepUpToEitherEnd)
{
    const auto voice = startNotes ({ 60 })[0];
    rig.processor.setVoicePosition (voice, -0.2f, 0.3f, 0.0f);
    const auto centre = orbCentre (voice);
    press (centre);

    struct Step { float deltaY, deltaX, expectedZ; };
    // Each step adds 0.35 times deltaY and clamps to [-1, 1]. So 0.7 + 0.35 stops at 1, then 1 -
    // 0.35 = 0.65, 0.65 - 0.7 = -0.05, -0.05 - 1.4 clamps to -1, and -1 + 0.175 = -0.825.
    const Step steps[] {
        { 1.0f, 0.0f, 0.35f },
        { 1.0f, 5.0f, 0.7f },     // the horizontal delta is ignored
        { 1.0f, 0.0f, 1.0f },
        { 1.0f, 0.0f, 1.0f },     // stops at the near end ...
        { -1.0f, 0.0f, 0.65f },   // ... and the depth itself stopped there, not only the voice
        { -2.0f, 0.0f, -0.05f },
        { -4.0f, 0.0f, -1.0f },
        { 0.5f, 0.0f, -0.825f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.deltaY) + " " + juce::String (step.deltaX));
        wheel (step.deltaY, step.deltaX);
        const auto moved = snapshotOf (voice);
        EXPECT_NEAR (moved.z, step.expectedZ, 1.0e-5f);
        // The wheel changes depth only; x and y must stay where they were set.
        EXPECT_NEAR (moved.x, -0.2f, 1.0e-5f);
        EXPECT_NEAR (moved.y, 0.3f, 1.0e-5f);
    }

    // A drag after the wheel places the voice at the new depth.
    drag (VoiceSpaceView::projectVoice (0.1f, 0.1f, -0.825f, area()));
    // The drag keeps the depth the wheel left and moves x to the pointer.
    EXPECT_NEAR (snapshotOf (voice).z, -0.825f, 1.0e-5f);
    EXPECT_NEAR (snapshotOf (voice).x, 0.1f, 1.0e-4f);

    // A wheel event the view consumes must not also reach the parent.
    EXPECT_EQ (parent.wheelEvents, 0);
    release (centre);
}

TEST_F (VoiceSpaceViewTest, WheelWithNothingHeldDoesNothingAndIsNotPassedOn)
{
    const auto voices = startNotes ({ 60, 64 });
    rig.processor.setVoicePosition (voices[0], 0.1f, 0.2f, 0.3f);
    rig.processor.setVoicePosition (voices[1], -0.1f, -0.2f, -0.3f);
    // Taken before any wheel step. Voice 1 is never touched, so its depth must match this exactly
    // at the end.
    const auto before = rig.processor.getVoiceSnapshots();

    wheel (1.0f);
    wheel (-3.0f);

    // After a grab has ended, the wheel is idle again.
    press (orbCentre (voices[0]));
    release ({});
    // The press snaps the orb under the pointer, which may change its position in the last bits.
    // Voice 0 is therefore compared with its state after the release, not before.
    const auto afterRelease = rig.processor.getVoiceSnapshots();
    wheel (1.0f);

    const auto after = rig.processor.getVoiceSnapshots();
    EXPECT_EQ (after[(size_t) voices[1]].z, before[(size_t) voices[1]].z);
    EXPECT_EQ (after[(size_t) voices[0]].z, afterRelease[(size_t) voices[0]].z);
    EXPECT_EQ (after[(size_t) voices[0]].x, afterRelease[(size_t) voices[0]].x);
    EXPECT_EQ (parent.wheelEvents, 0);
}

TEST_F (VoiceSpaceViewTest, DestroyingTheViewMidDragReleasesTheVoice)
{
    const auto voice = startNotes ({ 60 })[0];
    press (orbCentre (voice));
    ASSERT_TRUE (snapshotOf (voice).held);

    // Resetting the pointer runs the view's destructor mid-gesture, after which the voice must no
    // longer be held.
    view.reset();
    EXPECT_FALSE (snapshotOf (voice).held);
}

//==============================================================================
// Audio through the grabbed voice. These need voices that render sound; with silent voices there is
// nothing to listen to, and they skip.

class VoiceSpaceViewAudioTest : public VoiceSpaceViewTest
{
protected:
    void SetUp() override
    {
        // Effect mixes at 0 leave only the dry voice, so each channel's level reflects pan alone.
        // A 0.01 s release lets a released note fall silent within a few blocks.
        VoiceSpaceViewTest::SetUp();
        for (auto* id : { "chorusMix", "delayMix", "reverbMix" })
            setPlain (rig.processor, id, 0.0f);
        setPlain (rig.processor, "release", 0.01f);
    }

    bool lastBlockIsSilent() const
    {
        // An exactly zero peak on channel 0 marks voices that render nothing, and the audio tests
        // then skip.
        return isExactly (rig.buffer.getMagnitude (0, rig.buffer.getNumSamples()), 0.0f);
    }

    void renderBlocks (int count, juce::MidiBuffer midi = {})
    {
        // The MIDI goes into the first block only; later blocks are rendered with no events.
        for (int i = 0; i < count; ++i)
            rig.process (512, i == 0 ? midi : juce::MidiBuffer {});
    }
};

TEST_F (VoiceSpaceViewAudioTest, PanFollowsTheDraggedVoice)
{
    const auto voice = startNotes ({ 57 })[0];
    if (lastBlockIsSilent())
        GTEST_SKIP() << "the voices render no sound yet";

    press (orbCentre (voice));
    ASSERT_TRUE (snapshotOf (voice).held);
    const auto z = snapshotOf (voice).z;
    // The origin at the held depth gives the screen height where the voice's y is 0.
    const auto origin = VoiceSpaceView::projectVoice (0.0f, 0.0f, z, area());

    struct Case { const char* name; float pointerX; float expectedX; };
    const Case cases[] {
        { "far left", area().getX() - 200.0f, -1.0f },
        { "far right", area().getRight() + 200.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 200 px beyond either side at the origin's height asks for a position far outside the
        // circle, which clamps to x = -1 or 1 with y = 0.
        drag ({ c.pointerX, origin.y });
        ASSERT_FLOAT_EQ (snapshotOf (voice).x, c.expectedX);

        // A few blocks let the effects' mix ramps settle; the held voice stays put meanwhile.
        renderBlocks (8);
        EXPECT_FLOAT_EQ (snapshotOf (voice).x, c.expectedX);

        // Channel 0 is the left side. The near channel must carry sound, and the far one less than
        // a thousandth of it.
        const auto near = rms (rig.buffer, c.expectedX < 0 ? 0 : 1);
        const auto far = rms (rig.buffer, c.expectedX < 0 ? 1 : 0);
        EXPECT_GT (near, 0.0f);
        EXPECT_LT (far, 1.0e-3f * near);
    }

    release ({});
}

class VoiceSpaceViewHandOverTest : public VoiceSpaceViewAudioTest,
                                   public ::testing::WithParamInterface<bool>
{
};

TEST_P (VoiceSpaceViewHandOverTest, NoteOffWaitsForTheHoldAndThenReleasesTheVoice)
{
    const auto letGoByDestroyingTheView = GetParam();
    const auto voice = startNotes ({ 64 })[0];
    if (lastBlockIsSilent())
        GTEST_SKIP() << "the voices render no sound yet";

    press (orbCentre (voice));
    ASSERT_TRUE (snapshotOf (voice).held);

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
    // The note-off arrives while the orb is held. After twenty blocks, far longer than the release
    // time, the voice must still be active and sounding.
    renderBlocks (20, noteOff);   // 0.2 s, twenty times the release time

    EXPECT_TRUE (snapshotOf (voice).active);
    EXPECT_GT (rms (rig.buffer, 0), 0.0f);

    // The parameter chooses how the hold ends: a mouse-up or destroying the view.
    if (letGoByDestroyingTheView)
        view.reset();
    else
        release ({});

    EXPECT_FALSE (snapshotOf (voice).held);
    // Four more blocks let the short release run out, after which the voice is inactive with level
    // 0 and the block is near silent.
    renderBlocks (4);

    const auto after = snapshotOf (voice);
    EXPECT_FALSE (after.active);
    EXPECT_EQ (after.level, 0.0f);
    EXPECT_LT (rig.buffer.getMagnitude (0, rig.buffer.getNumSamples()), 1.0e-4f);
}

std::string letGoName (const ::testing::TestParamInfo<bool>& param)
{
    // Gives the two instances readable names in place of 0 and 1.
    return param.param ? "ViewDestroyed" : "MouseUp";
}

INSTANTIATE_TEST_SUITE_P (LetGo, VoiceSpaceViewHandOverTest, ::testing::Values (false, true), letGoName);

//==============================================================================
// Painting into an image.

juce::Image paintView (VoiceSpaceView& view)
{
    // Cleared to transparent, so any pixel the view does not paint keeps alpha 0. paint is called
    // directly on the image's context.
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}

void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // The tolerance is in 0 to 255 units per channel; 0 demands an exact match.
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
}

// Flooring maps a fractional point to the pixel square that contains it, including negative
// coordinates.
juce::Colour pixel (const juce::Image& image, Point p)
{
    // The pixel whose square contains the point.
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
}

juce::Colour orbColour (int note, float z)
{
    // The colour the tests expect for an orb. The hue moves 0.057 per note, wrapped into [0, 1),
    // so note 60 gives 3.42, which wraps to 0.42. Alpha runs from 0.55 at z = -1 to 1.0 at z = 1,
    // so only the nearest orbs are opaque.
    return juce::Colour::fromHSV (std::fmod ((float) note * 0.057f, 1.0f), 0.58f, 0.98f, 0.55f + 0.45f * (z + 1.0f) / 2.0f);
}

TEST_F (VoiceSpaceViewTest, PaintsThePanelInsideItsRoundedCornersOnly)
{
    for (const auto& size : { Point { 613.0f, 590.0f }, Point { 507.0f, 470.0f }, Point { 795.0f, 780.0f } })
    {
        view->setSize ((int) size.x, (int) size.y);
        const auto image = paintView (*view);
        const auto w = size.x, h = size.y;

        // Points 18 px in from the lower corners lie on the panel fill and must match it exactly.
        for (auto corner : { Point { 18.0f, h - 18.0f }, Point { w - 18.0f, h - 18.0f } })
            expectColourNear (pixel (image, corner), juce::Colour (0xff121a27), 0);

        // Points within 2 px of the view's edges lie outside the 10 px inset. (11, 11) lies inside
        // the inset's corner square but outside its rounding. All of them must stay transparent.
        for (auto outside : { Point { 1.0f, 1.0f }, Point { w - 2.0f, 1.0f }, Point { 1.0f, h - 2.0f }, Point { w - 2.0f, h - 2.0f }, Point { 11.0f, 11.0f } })
            EXPECT_EQ (pixel (image, outside).getAlpha(), 0);
    }
}

TEST_F (VoiceSpaceViewTest, PaintsOrbsAtTheirProjectedCentresWithTheirRadiusAndColour)
{
    // Painted before any note sounds, so it holds the background each orb is composited over.
    const auto emptyImage = paintView (*view);

    const auto voices = startNotes ({ 60, 67, 71 });

    struct Orb { int note; float x, y, z; bool held; };
    const Orb orbs[] {
        { 60, -0.5f, 0.35f, 1.0f, false },   // near: opaque core
        { 67, 0.5f, -0.35f, -1.0f, false },  // far: faint core
        { 71, 0.45f, 0.45f, 0.2f, true },
    };

    for (size_t i = 0; i < std::size (orbs); ++i)
        rig.processor.setVoicePosition (voices[i], orbs[i].x, orbs[i].y, orbs[i].z);

    // grabVoice marks the third voice held without a mouse so its ring can be checked; the voice
    // is released at the end.
    rig.processor.grabVoice (voices[2]);
    const auto image = paintView (*view);

    for (size_t i = 0; i < std::size (orbs); ++i)
    {
        const auto& orb = orbs[i];
        SCOPED_TRACE (orb.note);
        const auto voice = snapshotOf (voices[i]);
        ASSERT_EQ (voice.held, orb.held);

        const auto centre = VoiceSpaceView::projectVoice (orb.x, orb.y, orb.z, area());
        // The radius grows 4 px per unit of depth and 5 px per unit of level: 15 at z = 1 with
        // level 0, 7 at z = -1.
        const auto radius = 7.0f + 4.0f * (orb.z + 1.0f) + 5.0f * voice.level;
        const auto colour = orbColour (orb.note, orb.z);
        const auto halo = colour.withAlpha ((juce::uint8) 0x2e);

        // Sample points along +x. The centre shows halo then core. Just beyond 0.45 of the radius
        // shows only halo, as does 2 px inside the radius, and 2 px outside shows nothing.
        const auto core = centre;
        const auto justOutsideCore = centre + Point { 0.45f * radius + 1.2f, 0.0f };
        const auto insideHalo = centre + Point { radius - 2.0f, 0.0f };
        const auto outsideHalo = centre + Point { radius + 2.0f, 0.0f };

        expectColourNear (pixel (image, core), pixel (emptyImage, core).overlaidWith (halo).overlaidWith (colour), 3);
        expectColourNear (pixel (image, justOutsideCore), pixel (emptyImage, justOutsideCore).overlaidWith (halo), 3);
        expectColourNear (pixel (image, insideHalo), pixel (emptyImage, insideHalo).overlaidWith (halo), 3);
        expectColourNear (pixel (image, outsideHalo), pixel (emptyImage, outsideHalo), 0);

        // 4 px beyond the radius, only a held orb draws its ring, which must raise brightness by
        // more than 0.4.
        const auto onRing = centre + Point { radius + 4.0f, 0.0f };
        if (orb.held)
            EXPECT_GT (pixel (image, onRing).getBrightness(), pixel (emptyImage, onRing).getBrightness() + 0.4f);
        else
            expectColourNear (pixel (image, onRing), pixel (emptyImage, onRing), 0);
    }

    rig.processor.releaseVoice (voices[2]);
}

TEST_F (VoiceSpaceViewTest, PaintsNearerOrbsOverFartherOnesAndEqualDepthsInVoiceOrder)
{
    const auto voices = startNotes ({ 60, 66 });
    const auto low = std::min (voices[0], voices[1]);
    const auto high = std::max (voices[0], voices[1]);
    // At equal depth the higher index is painted later and ends up on top; otherwise the nearer
    // orb is on top.
    struct Case { const char* name; float lowZ, highZ; bool lowOnTop; };
    const Case cases[] {
        { "equal depth", 1.0f, 1.0f, false },
        { "lower index nearer", 1.0f, 0.9f, true },
        { "higher index nearer", 0.9f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.processor.setVoicePosition (low, 0.1f, 0.2f, c.lowZ);
        rig.processor.setVoicePosition (high, 0.1f, 0.2f, c.highZ);
        const auto image = paintView (*view);

        // The orb on top stands at z 1, so its core is opaque and hides the other orb there.
        const auto centre = VoiceSpaceView::projectVoice (0.1f, 0.2f, 1.0f, area());
        // Samples at the z = 1 orb's projected centre. Alpha 1 there means its core fully hides
        // whatever lies below, so the pixel matches that orb's colour alone.
        expectColourNear (pixel (image, centre), orbColour (snapshotOf (c.lowOnTop ? low : high).note, 1.0f), 3);
    }
}
} // namespace
