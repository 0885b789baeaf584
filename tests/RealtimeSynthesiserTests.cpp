/*
 * Checks that RealtimeSynthesiser assigns and steals voices exactly as juce::Synthesiser does.
 * Both get the same number of probe voices and the same random MIDI, block after block, and after
 * each block every voice's note and released flag must match. The probe voice makes no sound but
 * keeps a release tail for a few render calls. Stealing therefore meets voices that are keyed,
 * held by the sustain pedal and still releasing.
 */
#include "RealtimeSynthesiser.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
/** A silent voice whose release lasts a few render calls, so that stealing meets keyed,
    sustained and releasing voices. */
class ProbeVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    // Clearing the countdown matters when a voice still in its tail is given a new note, because
    // the tail would otherwise end the new note a few calls later.
    void startNote (int, float, juce::SynthesiserSound*, int) override { releaseCallsLeft = 0; }
    using juce::SynthesiserVoice::renderNextBlock;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void stopNote (float, bool allowTailOff) override
    {
        // With tail-off the voice stays active for three more render calls before clearCurrentNote
        // frees it. Without tail-off it is freed at once.
        if (allowTailOff)
            releaseCallsLeft = 3;
        else
            clearCurrentNote();
    }

    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override
    {
        // The countdown runs only while a release is pending. For example, after stopNote (…,
        // true) sets 3, the third render call takes it to 0 and frees the voice.
        if (releaseCallsLeft > 0 && --releaseCallsLeft == 0)
            clearCurrentNote();
    }

private:
    int releaseCallsLeft = 0;
};

class AnySound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override    { return true; }
    bool appliesToChannel (int) override { return true; }
};

template <typename SynthesiserType>
std::unique_ptr<SynthesiserType> makeSynthesiser (int numVoices)
{
    auto synth = std::make_unique<SynthesiserType>();
    synth->setCurrentPlaybackSampleRate (48000.0);

    for (int i = 0; i < numVoices; ++i)
        synth->addVoice (new ProbeVoice());

    synth->addSound (new AnySound());
    return synth;
}
} // namespace

TEST (RealtimeSynthesiser, StealsTheSameVoicesAsTheFrameworksSynthesiser)
{
    // SCOPED_TRACE tags every failure with the voice count, because the same block numbers repeat
    // for each count.
    for (const auto numVoices : { 1, 2, 5, 16 })
    {
        SCOPED_TRACE (numVoices);
        auto reference = makeSynthesiser<juce::Synthesiser> (numVoices);
        auto realtime = makeSynthesiser<RealtimeSynthesiser> (numVoices);
        juce::AudioBuffer<float> buffer (2, 64);
        // Seeding with the voice count makes every run replay the same MIDI, so a failing block
        // can be reproduced.
        juce::Random random (numVoices);
        int steals = 0;

        for (int block = 0; block < 2000; ++block)
        {
            juce::MidiBuffer midi;

            // Each block gets 0 to 4 events at random sample times. They are spread over two
            // channels and notes 40 to 63. About 60% are note-ons, 30% note-offs and 10% sustain
            // pedal (controller 64) on or off.
            for (int event = random.nextInt (5); --event >= 0;)
            {
                const auto channel = 1 + random.nextInt (2);
                const auto note = 40 + random.nextInt (24);
                const auto kind = random.nextInt (10);
                const auto time = random.nextInt (64);

                if (kind < 6)
                    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), time);
                else if (kind < 9)
                    midi.addEvent (juce::MidiMessage::noteOff (channel, note), time);
                else
                    midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0), time);
            }

            // The state is sampled before rendering. A block that brings events while every
            // reference voice is busy is counted as a likely steal, so the count is only an
            // estimate.
            bool allBusy = true;
            for (int i = 0; i < numVoices; ++i)
                allBusy = allBusy && reference->getVoice (i)->isVoiceActive();

            if (allBusy && ! midi.isEmpty())
                ++steals;

            // Both synthesisers write into the same silent buffer, so only voice state is
            // compared, not audio.
            reference->renderNextBlock (buffer, midi, 0, 64);
            realtime->renderNextBlock (buffer, midi, 0, 64);

            for (int i = 0; i < numVoices; ++i)
            {
                const auto* expected = reference->getVoice (i);
                const auto* actual = realtime->getVoice (i);
                // ASSERT stops the test at the first block where a voice differs, so later
                // mismatches are not cascades of it.
                ASSERT_EQ (actual->getCurrentlyPlayingNote(), expected->getCurrentlyPlayingNote())
                    << "block " << block << ", voice " << i;
                ASSERT_EQ (actual->isPlayingButReleased(), expected->isPlayingButReleased())
                    << "block " << block << ", voice " << i;
            }
        }

        // The comparison means something only if the voices ran out often.
        EXPECT_GT (steals, 100);
    }
}
