/*
 * Draws the voice orbit panel and turns mouse presses, drags and wheel turns into voice holds and
 * position changes on the processor. The geometry is computed from the view's size alone: Panel
 * gives the rounded panel, orbitAreaForSize the area inside it, projectVoice maps a voice's x, y,
 * z to a screen point, and positionUnderPoint inverts that at a fixed depth. A press picks the
 * nearest active orb within pickRadius and grabs its voice. From then on draggedVoiceIndex and
 * draggedDepth carry the hold through drags and wheel turns until mouseUp or the destructor
 * releases it. A timer repaints about thirty times a second, so voices that move on their own are
 * redrawn without any notification.
 */
#include "VoiceSpaceView.h"

#include "EditorPalette.h"
#include "QuorvaleAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// About 30 repaints per second.
constexpr int repaintIntervalMs = 33;
// Depth change per unit of wheel deltaY; mouseWheelMove clamps the sum to -1..1.
constexpr float wheelDepthStep = 0.35f;
// Hue advance per MIDI note number, wrapped by fmod: note 60 gives 3.42, so hue 0.42.
constexpr float noteHueStep = 0.057f;

/** The rounded panel, inset 10 px into the view, and the height of its header strip. */
struct Panel
{
    // Both sides shrink by 20 px but never below zero, and the header is at most 38 px. A 200 x 30
    // view gives bounds of 180 x 10 and a 10 px header, never a negative size.
    explicit Panel (float width, float height)
        : bounds (10.0f, 10.0f, std::max (width - 20.0f, 0.0f), std::max (height - 20.0f, 0.0f)),
          titleHeight (std::min (bounds.getHeight(), 38.0f))
    {
    }

    juce::Rectangle<float> header() const   { return bounds.withHeight (titleHeight); }

    juce::Rectangle<float> bounds;
    float titleHeight;
};

// At z = 0 and x = 1, perspective gives about 0.85, so the orb sits about 0.29 of the shorter side
// from the centre. That is inside the sphere paintSphere draws, whose radius is 0.36 of each side.
float projectionScale (juce::Rectangle<float> orbitArea)
{
    return 0.34f * std::min (orbitArea.getWidth(), orbitArea.getHeight());
}

// For z in -1..1 the factor runs from 1/1.46 (about 0.68) at the far end to 1/0.90 (about 1.11) at
// the near end. The denominator reaches zero only near z = 4.2.
float perspective (float z)
{
    return 1.0f / (1.18f - 0.28f * z);
}

juce::Rectangle<float> circleAround (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

//==============================================================================
VoiceSpaceView::VoiceSpaceView (QuorvaleAudioProcessor* processorToUse)
    : processor (processorToUse)
{
    setOpaque (false);
    startTimer (repaintIntervalMs);
}

VoiceSpaceView::~VoiceSpaceView()
{
    // An editor closed in the middle of a drag would otherwise leave its voice held, with every
    // note-off deferred until some later view grabbed and released it.
    if (draggedVoiceIndex >= 0)
        processor->releaseVoice (draggedVoiceIndex);
}

void VoiceSpaceView::timerCallback()
{
    repaint();
}

//==============================================================================
juce::Rectangle<float> VoiceSpaceView::orbitAreaForSize (float width, float height)
{
    const Panel panel (width, height);
    const auto& p = panel.bounds;

    // Insets of 22 px on the left and right, and 14 px above and below, sit under the header; each
    // size is clamped to zero.
    return { p.getX() + 22.0f,
             p.getY() + panel.titleHeight + 14.0f,
             std::max (p.getWidth() - 44.0f, 0.0f),
             std::max (p.getHeight() - panel.titleHeight - 28.0f, 0.0f) };
}

VoiceSpaceView::TextAreas VoiceSpaceView::textAreasForSize (float width, float height)
{
    const Panel panel (width, height);
    const auto area = orbitAreaForSize (width, height);
    const auto topStrip = area.withHeight (std::min (area.getHeight(), 18.0f));
    const auto sideWidth = std::min (area.getWidth(), 70.0f);

    // The title is the header less 14 px each side. Left and right are up to 70 px at the ends of
    // an 18 px strip along the top of the orbit area. The hint spans that whole strip, and the
    // count takes the bottom 20 px.
    return { panel.header().reduced (14.0f, 0.0f),
             topStrip.withWidth (sideWidth),
             topStrip.withLeft (topStrip.getRight() - sideWidth),
             topStrip,
             area.withTop (area.getBottom() - std::min (area.getHeight(), 20.0f)) };
}

juce::Point<float> VoiceSpaceView::projectVoice (float x, float y, float z, juce::Rectangle<float> orbitArea)
{
    const auto s = projectionScale (orbitArea);
    const auto p = perspective (z);
    const auto centre = orbitArea.getCentre();

    // Screen y runs down, so y is subtracted, and the 0.14 s z term pushes nearer voices lower.
    // For a 300 x 200 area, s = 68: voice (1, 0, 1) has p = 1.11 and lands at about (225.6,
    // 109.5).
    return { centre.x + s * x * p,
             centre.y - s * y * p + 0.14f * s * z };
}

// Solves both of projectVoice's equations for x and y with z held fixed.
std::optional<juce::Point<float>> VoiceSpaceView::positionUnderPoint (juce::Point<float> point, float z,
                                                                      juce::Rectangle<float> orbitArea)
{
    const auto s = projectionScale (orbitArea);
    const auto k = s * perspective (z);

    // The negated test also rejects NaN; k is zero when the area has no width or height.
    if (! (k > 0.0f))
        return std::nullopt;

    const auto centre = orbitArea.getCentre();
    auto x = (point.x - centre.x) / k;
    auto y = (centre.y + 0.14f * s * z - point.y) / k;

    const auto length = std::sqrt (x * x + y * y);

    // A point far enough out can overflow the squares, making length infinite.
    if (! std::isfinite (length))
        return std::nullopt;

    // Points beyond the unit circle are scaled back onto it, keeping their direction: (3, 4)
    // becomes (0.6, 0.8).
    if (length > 1.0f)
    {
        x /= length;
        y /= length;
    }

    return juce::Point<float> { x, y };
}

juce::Rectangle<float> VoiceSpaceView::getOrbitArea() const
{
    return orbitAreaForSize ((float) getWidth(), (float) getHeight());
}

void VoiceSpaceView::setVoicePositionFromMouse (juce::Point<float> mousePosition)
{
    // Depth stays at draggedDepth, so a drag changes only x and y; a failed inversion leaves the
    // voice where it was.
    if (auto position = positionUnderPoint (mousePosition, draggedDepth, getOrbitArea()))
        processor->setVoicePosition (draggedVoiceIndex, position->x, position->y, draggedDepth);
}

//==============================================================================
void VoiceSpaceView::mouseDown (const juce::MouseEvent& event)
{
    const auto area = getOrbitArea();
    // Starting at pickRadius means an orb 24 px or more from the pointer is never picked.
    auto bestDistance = pickRadius;
    int pickedIndex = -1;
    float pickedDepth = 0.0f;

    // In voice order, and only a strictly nearer orb replaces the best, so ties go to the lower index.
    for (const auto& voice : processor->getVoiceSnapshots())
    {
        if (! voice.active)
            continue;

        const auto centre = projectVoice (voice.x, voice.y, voice.z, area);
        const auto distance = std::hypot (event.position.x - centre.x, event.position.y - centre.y);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            pickedIndex = voice.voiceIndex;
            pickedDepth = voice.z;
        }
    }

    // grabVoice may refuse. Then draggedVoiceIndex stays -1, so drags and wheel turns do nothing.
    if (pickedIndex < 0 || ! processor->grabVoice (pickedIndex))
        return;

    draggedVoiceIndex = pickedIndex;
    draggedDepth = pickedDepth;
    // The voice moves under the pointer at once, so the orb jumps to the press point.
    setVoicePositionFromMouse (event.position);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void VoiceSpaceView::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedVoiceIndex >= 0)
        setVoicePositionFromMouse (event.position);
}

void VoiceSpaceView::mouseUp (const juce::MouseEvent&)
{
    if (draggedVoiceIndex >= 0)
        processor->releaseVoice (draggedVoiceIndex);

    // Reset even when nothing was held, which ends any drag state.
    draggedVoiceIndex = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void VoiceSpaceView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Never handed to the parent: the wheel must not scroll whatever lies behind the view.
    if (draggedVoiceIndex < 0)
        return;

    // Depth 0.9 with deltaY 0.5 gives 1.075, which is clamped to 1.
    draggedDepth = juce::jlimit (-1.0f, 1.0f, draggedDepth + wheelDepthStep * wheel.deltaY);

    // Writes the voice's current x and y from the snapshot with the new depth; if the held voice
    // is not in the snapshots, nothing is written.
    for (const auto& voice : processor->getVoiceSnapshots())
        if (voice.voiceIndex == draggedVoiceIndex)
            processor->setVoicePosition (draggedVoiceIndex, voice.x, voice.y, draggedDepth);
}

//==============================================================================
void VoiceSpaceView::paint (juce::Graphics& g)
{
    using namespace EditorPalette;

    const Panel panel ((float) getWidth(), (float) getHeight());
    const auto& p = panel.bounds;
    const auto area = getOrbitArea();
    const auto texts = textAreasForSize ((float) getWidth(), (float) getHeight());

    g.setColour (panelColour);
    g.fillRoundedRectangle (p, 14.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (p, 14.0f, 1.0f);

    g.setColour (textColour);
    g.setFont (makeFont (15.0f, juce::Font::bold));
    g.drawText ("VOICE ORBIT", texts.title, juce::Justification::centredLeft, true);

    g.setColour (mutedColour);
    g.setFont (makeFont (11.0f));
    g.drawText ("LEFT", texts.left, juce::Justification::centredLeft, true);
    g.drawText ("RIGHT", texts.right, juce::Justification::centredRight, true);

    // Box, then sphere, then orbs, so each is drawn over the one before.
    paintBox (g, area);
    paintSphere (g, area);
    const auto count = paintOrbs (g, area);

    g.setColour (mutedColour);
    g.setFont (makeFont (11.0f));
    g.drawText (juce::String (count) + " / 16 VOICES", texts.count, juce::Justification::bottomRight, true);

    g.setColour (mutedColour.withAlpha ((juce::uint8) 0xcc));
    g.drawText ("DRAG ORB: X/Y   WHEEL WHILE HELD: DEPTH", texts.hint, juce::Justification::centred, true);
}

void VoiceSpaceView::paintBox (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // A back face pushed up and a front face pulled down give the box its depth.
    const juce::Rectangle<float> back (area.getX() + 24.0f, area.getY() + 14.0f,
                                       std::max (area.getWidth() - 48.0f, 0.0f),
                                       std::max (area.getHeight() - 48.0f, 0.0f));
    const juce::Rectangle<float> front (area.getX() + 7.0f, area.getY() + 19.0f,
                                        std::max (area.getWidth() - 14.0f, 0.0f),
                                        std::max (area.getHeight() - 14.0f, 0.0f));

    g.setColour (EditorPalette::outlineColour.withAlpha ((juce::uint8) 0xcc));
    g.drawRect (back, 1.0f);
    g.drawRect (front, 1.0f);

    // The four connecting edges join matching corners of the back and front faces.
    g.drawLine ({ back.getTopLeft(), front.getTopLeft() });
    g.drawLine ({ back.getTopRight(), front.getTopRight() });
    g.drawLine ({ back.getBottomLeft(), front.getBottomLeft() });
    g.drawLine ({ back.getBottomRight(), front.getBottomRight() });
}

void VoiceSpaceView::paintSphere (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // Inset by 14% on each side, the sphere fills 72% of the orbit area's width and height.
    const juce::Rectangle<float> sphere (area.getX() + 0.14f * w, area.getY() + 0.14f * h,
                                         std::max (w - 0.28f * w, 0.0f), std::max (h - 0.28f * h, 0.0f));

    g.setColour (EditorPalette::accentColour.withAlpha ((juce::uint8) 0x1f));
    g.fillEllipse (sphere);

    g.setColour (EditorPalette::accentColour.withAlpha ((juce::uint8) 0x47));
    g.drawEllipse (sphere, 1.2f);
    // The two flattened ellipses, at 28% of one axis, draw an equator and a meridian.
    g.drawEllipse (sphere.withSizeKeepingCentre (sphere.getWidth(), 0.28f * sphere.getHeight()), 1.0f);
    g.drawEllipse (sphere.withSizeKeepingCentre (0.28f * sphere.getWidth(), sphere.getHeight()), 1.0f);

    const auto centre = area.getCentre();
    g.drawLine (centre.x, area.getY(), centre.x, area.getBottom());
    g.drawLine (area.getX(), centre.y, area.getRight(), centre.y);
}

int VoiceSpaceView::paintOrbs (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // Sorting this local copy leaves the processor's order untouched; mouseDown picks in the
    // unsorted order.
    auto voices = processor->getVoiceSnapshots();

    // Far to near; at equal depth voice order stays, so the higher index lands on top.
    std::stable_sort (voices.begin(), voices.end(),
                      [] (const auto& a, const auto& b) { return a.z < b.z; });

    int count = 0;

    for (const auto& voice : voices)
    {
        if (! voice.active)
            continue;

        ++count;

        const auto centre = projectVoice (voice.x, voice.y, voice.z, area);
        // Nearer and louder orbs are bigger: z = -1 at level 0 gives 7 px, and z = 1 at level 1
        // gives 20 px.
        const auto radius = 7.0f + 4.0f * (voice.z + 1.0f) + 5.0f * voice.level;
        // Opacity runs from 0.55 at z = -1 to 1.0 at z = 1.
        const auto alpha = 0.55f + 0.45f * (voice.z + 1.0f) / 2.0f;
        const auto hue = std::fmod ((float) voice.note * noteHueStep, 1.0f);
        const auto colour = juce::Colour::fromHSV (hue, 0.58f, 0.98f, alpha);

        // The halo's fixed alpha replaces the depth alpha; the core, drawn later at 0.45 of the
        // radius, uses the depth alpha.
        g.setColour (colour.withAlpha ((juce::uint8) 0x2e));
        g.fillEllipse (circleAround (centre, radius));

        // Held voices get a ring 4 px outside the halo.
        if (voice.held)
        {
            g.setColour (EditorPalette::textColour.withAlpha ((juce::uint8) 0xe6));
            g.drawEllipse (circleAround (centre, radius + 4.0f), 2.0f);
        }

        g.setColour (colour);
        g.fillEllipse (circleAround (centre, 0.45f * radius));

        g.setColour (EditorPalette::textColour.withAlpha ((juce::uint8) 0xd9));
        g.setFont (makeFont (9.0f, juce::Font::bold));
        // The note name starts half a radius below the centre, in a 36 px box, with middle C
        // numbered in octave 3.
        g.drawText (juce::MidiMessage::getMidiNoteName (voice.note, true, true, 3),
                    juce::Rectangle<float> (centre.x - 18.0f, centre.y + radius / 2.0f, 36.0f, 14.0f),
                    juce::Justification::centred, true);
    }

    // Only active voices are counted, which is the number paint prints against 16.
    return count;
}
