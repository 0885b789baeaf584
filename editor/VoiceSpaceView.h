#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class QuorvaleAudioProcessor;

/** The "VOICE ORBIT" view: the sounding voices as orbs the user can grab and move.

    Pressing on an orb holds its voice; dragging moves it left-right and up-down, the wheel moves it
    nearer or farther while it is held, and letting go hands it back to its own orbit.
*/
class VoiceSpaceView : public juce::Component,
                       public juce::Timer
{
public:
    explicit VoiceSpaceView (QuorvaleAudioProcessor* processorToUse);
    ~VoiceSpaceView() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    void timerCallback() override;

    //==============================================================================
    // The view's geometry depends on nothing but its size, so it is kept in pure functions.

    /** The area the orbs move in, for a view of the given size: the panel below its header, inset. */
    static juce::Rectangle<float> orbitAreaForSize (float width, float height);

    /** The screen point of a voice at (x, y, z). A nearer voice spreads wider and sits lower. */
    static juce::Point<float> projectVoice (float x, float y, float z, juce::Rectangle<float> orbitArea);

    /** The x and y that projectVoice places under the given point at depth z, pulled onto the unit
        circle when they lie beyond it. Empty for an area without width or height, where no such
        position exists. */
    static std::optional<juce::Point<float>> positionUnderPoint (juce::Point<float> point, float z,
                                                                 juce::Rectangle<float> orbitArea);

    /** Where the view writes its texts, for a view of the given size. The side markers stand at
        the two ends of the hint line above the box, clear of the title. */
    struct TextAreas
    {
        juce::Rectangle<float> title, left, right, hint, count;
    };

    static TextAreas textAreasForSize (float width, float height);

    /** Pointer distances from an orb's centre below this pick the orb. */
    static constexpr float pickRadius = 24.0f;

private:
    juce::Rectangle<float> getOrbitArea() const;
    void setVoicePositionFromMouse (juce::Point<float> mousePosition);

    void paintBox (juce::Graphics&, juce::Rectangle<float> orbitArea) const;
    void paintSphere (juce::Graphics&, juce::Rectangle<float> orbitArea) const;
    int paintOrbs (juce::Graphics&, juce::Rectangle<float> orbitArea) const;

    QuorvaleAudioProcessor* processor;
    int draggedVoiceIndex = -1;
    float draggedDepth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceSpaceView)
};
