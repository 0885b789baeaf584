#pragma once

#include <array>

/** A generated note-off, due at a musical position. */
struct PendingNoteOff
{
    double ppq = 0.0;
    int channel = 0;
    int note = 0;
};

/** Where the musical positions of the block being rewritten fall among its samples. */
struct BlockSamples
{
    double ppq = 0.0;              // the position of the first sample
    double beatsPerSample = 0.0;
    int numSamples = 0;

    double endPpq() const;

    /** The nearest sample to a position, limited to the block. */
    int sampleAt (double beats) const;
};

/** A key that went down or up inside the block being rewritten. */
struct RecordedNoteEvent
{
    int samplePosition = 0;
    int channel = 1;
    int note = 0;
    bool noteOn = false;
};

/** Beyond this many beats from zero a position is a broken host's, not music: the grid's steps can
    no longer be told apart there. */
inline constexpr double largestGridPosition = 1.0e12;

/** Step length in beats for the rate choices 1/8, 1/16 and 1/32. */
inline constexpr std::array<double, 3> stepLengthBeats { 0.5, 0.25, 0.125 };

/** Semitone offsets of step values 1 to 12 for Minor, Major, Pentatonic and Chromatic.
    The step panel names its steps from this same table. */
inline constexpr std::array<std::array<int, 12>, 4> scaleIntervals {{
    { 0, 2, 3, 5, 7, 8, 10, 12, 14, 15, 17, 19 },
    { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19 },
    { 0, 3, 5, 7, 10, 12, 15, 17, 19, 22, 24, 27 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
}};

/** The step length of a rate choice, the index limited to the three rates. */
inline double getStepLengthBeats (int rateIndex)
{
    return stepLengthBeats[(size_t) (rateIndex < 0 ? 0 : (rateIndex > 2 ? 2 : rateIndex))];
}
