// The processor under the treatment a strict host and a busy user give it: every sample rate and
// block size, random notes and automation, odd block lengths, layout and rate changes, and the
// message thread saving state, opening the editor and grabbing voices while blocks render.

#include "MessageLoop.h"
#include "TestSupport.h"
#include "TortureHost.h"

#include <array>
#include <atomic>
#include <thread>
#include <tuple>

namespace
{
constexpr int numInstrumentParameters = 66;

void setOutputChannels (juce::AudioProcessor& processor, int numChannels)
{
    auto layout = processor.getBusesLayout();
    layout.outputBuses.getReference (0) = numChannels == 1 ? juce::AudioChannelSet::mono()
                                                           : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    ASSERT_EQ (processor.getTotalNumOutputChannels(), numChannels);
}

/** Runs a test once with a mono and once with a stereo output, each time on a fresh processor
    that a host has prepared, and checks that every block it rendered was clean. */
template <typename Test>
void withMonoAndStereoHosts (juce::int64 seed, double sampleRate, int blockSize, Test&& test)
{
    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        QuorvaleAudioProcessor processor;
        setOutputChannels (processor, numChannels);
        TortureHost host (processor, numInstrumentParameters, seed + numChannels);
        host.prepare (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (numChannels, blockSize);

        test (processor, host, buffer);
        EXPECT_TRUE (rendersCleanly (host.report));
    }
}

/** Long enough for notes, releases and the pattern generators to happen, short enough that the
    whole grid runs in seconds: a fifth of a second, but at least four blocks. */
int samplesToRender (double sampleRate, int blockSize)
{
    return juce::jmax ((int) (sampleRate * 0.2), 4 * blockSize);
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void setRandomValues (juce::AudioProcessor& processor, juce::int64 seed)
{
    juce::Random random (seed);

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

/** Runs a host's audio thread while the test's own thread works: first a fixed number of blocks
    with the host's random notes and automation, the same stream on every machine, then quiet
    blocks until stopped, so that the two threads overlap however fast either of them runs, and
    what the audio plays never depends on how long the other thread took. */
class BackgroundRenderer
{
public:
    BackgroundRenderer (TortureHost& host, int numChannels, int blockSize, int eventfulBlocks)
        : buffer (numChannels, blockSize),
          numEventfulBlocks (eventfulBlocks),
          thread ([this, &host, blockSize]
                  {
                      while (! stopRequested)
                      {
                          if (blocksRendered == numEventfulBlocks)
                          {
                              host.setRandomNotesEnabled (false);
                              host.setAutomationEnabled (false);
                          }

                          host.renderBlock (buffer, blockSize);
                          ++blocksRendered;
                      }
                  })
    {
    }

    ~BackgroundRenderer() { stop(); }

    /** Stops once the whole stream has played. */
    void stop()
    {
        while (blocksRendered.load() < numEventfulBlocks)
            std::this_thread::yield();

        stopRequested = true;

        if (thread.joinable())
            thread.join();
    }

    /** Waits until the audio thread has rendered count more blocks. */
    void waitForBlocks (int count) const
    {
        const auto target = blocksRendered.load() + count;

        while (blocksRendered.load() < target && ! stopRequested)
            std::this_thread::yield();
    }

private:
    juce::AudioBuffer<float> buffer;
    const int numEventfulBlocks;
    std::atomic<bool> stopRequested { false };
    std::atomic<int> blocksRendered { 0 };
    std::thread thread;
};
} // namespace

//==============================================================================
using RateBlockAndChannels = std::tuple<double, int, int>;

class EveryRateAndBlockSize : public ::testing::TestWithParam<RateBlockAndChannels> {};

TEST_P (EveryRateAndBlockSize, RandomNotesAndAutomationRenderCleanly)
{
    const auto [sampleRate, blockSize, numChannels] = GetParam();

    QuorvaleAudioProcessor processor;
    setOutputChannels (processor, numChannels);
    TortureHost host (processor, numInstrumentParameters, (juce::int64) sampleRate * 10007 + blockSize * 3 + numChannels);
    host.prepare (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    host.render (buffer, samplesToRender (sampleRate, blockSize), blockSize);

    EXPECT_TRUE (rendersCleanly (host.report));
}

namespace
{
std::string nameOf (const ::testing::TestParamInfo<RateBlockAndChannels>& info)
{
    const auto& [rate, block, channels] = info.param;
    return std::to_string ((int) rate) + "Hz_" + std::to_string (block) + "_samples_" + (channels == 1 ? "mono" : "stereo");
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Host, EveryRateAndBlockSize,
                          ::testing::Combine (::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                                              ::testing::Values (1, 17, 64, 512, 4096),
                                              ::testing::Values (1, 2)),
                          nameOf);

//==============================================================================
TEST (Host, BlocksLongerThanThePreparedSizeRenderCleanly)
{
    withMonoAndStereoHosts (21, 48000.0, 512, [] (QuorvaleAudioProcessor&, TortureHost& host, juce::AudioBuffer<float>& buffer)
    {
        host.render (buffer, 48000 / 10, 512);

        // A longer block may grow what follows the block length once; the same length again may not.
        for (const auto longBlock : { 2048, 5000 })
        {
            host.allowAllocationInNextBlock();
            for (int i = 0; i < 8; ++i)
                host.renderBlock (buffer, longBlock);
        }

        host.render (buffer, 48000 / 10, 512);
    });
}

TEST (Host, PreparingForANewRateWithoutReleasingRendersCleanly)
{
    struct Setting { double sampleRate; int blockSize; };
    const Setting settings[] = { { 44100.0, 512 }, { 96000.0, 256 }, { 22050.0, 4096 }, { 192000.0, 64 },
                                 { 48000.0, 17 }, { 44100.0, 512 } };

    QuorvaleAudioProcessor processor;
    TortureHost host (processor, numInstrumentParameters, 31);
    juce::AudioBuffer<float> buffer (2, 4096);

    // The notes of one setting still sound when the next prepareToPlay arrives.
    for (const auto& setting : settings)
    {
        host.prepare (setting.sampleRate, setting.blockSize);
        host.render (buffer, samplesToRender (setting.sampleRate, setting.blockSize) / 2, setting.blockSize);
    }

    EXPECT_TRUE (rendersCleanly (host.report));
}

TEST (Host, BlocksOfZeroSamplesAmongOthersRenderCleanly)
{
    withMonoAndStereoHosts (41, 48000.0, 64, [] (QuorvaleAudioProcessor&, TortureHost& host, juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < 400; ++i)
        {
            host.renderBlock (buffer, 64);

            // Some hosts flush events with empty blocks.
            if (i % 3 == 0)
                host.sendAtNextBlock (juce::MidiMessage::noteOn (1 + i % 16, 36 + i % 48, (juce::uint8) 100));
            if (i % 5 == 0)
                host.sendAtNextBlock (juce::MidiMessage::noteOff (1 + (i + 7) % 16, 36 + (i + 7) % 48));

            host.renderBlock (buffer, 0);

            if (i % 7 == 0)
                host.renderBlock (buffer, 0);
        }
    });
}

TEST (Host, AKeyboardThatStartsListeningMidRunCostsTheAudioThreadNoAllocation)
{
    QuorvaleAudioProcessor processor;
    TortureHost host (processor, numInstrumentParameters, 47);
    host.prepare (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    host.render (buffer, 4800, 256);

    // As when the editor opens on a running instrument: its keyboard starts listening to the
    // state that every block updates with the notes that arrive.
    juce::MidiKeyboardComponent keyboard (processor.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard);

    // The host's notes come first, so the audio thread is the first to tell the keyboard of one;
    // then the keyboard plays too.
    for (int i = 0; i < 40; ++i)
    {
        host.sendAtNextBlock (juce::MidiMessage::noteOn (1 + i % 16, 36 + i, (juce::uint8) 100));
        host.renderBlock (buffer, 256);
        processor.keyboardState.noteOn (1, 48 + i % 17, 0.8f);
        host.renderBlock (buffer, 256);
        processor.keyboardState.noteOff (1, 48 + i % 17, 0.0f);
        host.renderBlock (buffer, 256);
    }

    EXPECT_TRUE (rendersCleanly (host.report));
}

TEST (Host, ResetsBetweenBlocksAllocateNothingAndRenderCleanly)
{
    withMonoAndStereoHosts (51, 44100.0, 256, [] (QuorvaleAudioProcessor& processor, TortureHost& host,
                                                   juce::AudioBuffer<float>& buffer)
    {
        long resetAllocations = 0;

        // Hosts reset when they stop, before a bounce and after a jump, some on their audio thread.
        for (int i = 0; i < 40; ++i)
        {
            host.render (buffer, 256 * (1 + i % 7), 256);

            AllocationCounter::ScopedCount count;
            processor.reset();
            resetAllocations += count.getCount();
        }

        EXPECT_EQ (resetAllocations, 0);
    });
}

TEST (Host, BypassedBlocksAmongOthersAllocateNothingAndAreSilent)
{
    withMonoAndStereoHosts (61, 48000.0, 256, [] (QuorvaleAudioProcessor& processor, TortureHost& host,
                                                   juce::AudioBuffer<float>& buffer)
    {
        // A host's bypass switched on and off while notes, pedals and automation go on, the
        // on-screen keyboard playing too.
        for (int i = 0; i < 60; ++i)
        {
            host.setBypassed (i % 2 == 1);
            processor.keyboardState.noteOn (1, 48 + i % 12, 0.8f);
            host.render (buffer, 256 * (1 + i % 5), 256);
            processor.keyboardState.noteOff (1, 48 + i % 12, 0.0f);
            host.renderBlock (buffer, i % 3 == 0 ? 0 : 100);
        }
    });
}

/*  Keys, both pedals and All Notes Off crowded onto a few channels, the patterns' switches moving
    with the rest of the automation: the synthesiser and its voices must agree on every key and
    pedal after every message, which the framework checks with an assertion of its own whenever a
    key comes up. */
TEST (Host, KeysPedalsAndAllNotesOffKeepTheSynthesiserAndItsVoicesInAgreement)
{
    for (const auto seed : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (seed);
        QuorvaleAudioProcessor processor;
        TortureHost host (processor, numInstrumentParameters, seed);
        host.setRandomNotesEnabled (false);
        host.prepare (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::Random random (seed);

        for (int block = 0; block < 3000; ++block)
        {
            const auto channel = std::array<int, 3> { 1, 2, 16 }[(size_t) random.nextInt (3)];
            const auto note = 60 + random.nextInt (4);

            switch (random.nextInt (8))
            {
                case 0:  host.sendAtNextBlock (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100)); break;
                case 1:  host.sendAtNextBlock (juce::MidiMessage::noteOff (channel, note)); break;
                case 2:  host.sendAtNextBlock (juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0)); break;
                case 3:  host.sendAtNextBlock (juce::MidiMessage::controllerEvent (channel, 66, random.nextBool() ? 127 : 0)); break;
                case 4:  host.sendAtNextBlock (random.nextBool() ? juce::MidiMessage::allNotesOff (channel)
                                                                 : juce::MidiMessage::allSoundOff (channel)); break;
                default: break;
            }

            host.renderBlock (buffer, 64);
        }

        EXPECT_TRUE (rendersCleanly (host.report));
    }
}

TEST (Host, EveryParameterTextRoundTripsThroughValueForText)
{
    QuorvaleAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), numInstrumentParameters);

    for (auto* parameter : parameters)
        for (const auto value : textCheckValues (parameter->getParameterIndex()))
        {
            const auto failure = textRoundTripFailure (*parameter, value);
            EXPECT_TRUE (failure.isEmpty()) << parameter->getName (100) << ": " << failure;
        }
}

//==============================================================================
// The tests below run two threads at once; the thread-sanitizer run picks them by their suite name.

TEST (CrossThread, StateSavedAndRestoredWhileRenderingComesBackByteForByte)
{
    QuorvaleAudioProcessor processor;
    std::vector<juce::MemoryBlock> states { stateOf (processor) };

    for (const auto seed : { 101, 102 })
    {
        setRandomValues (processor, seed);
        states.push_back (stateOf (processor));
    }

    TortureHost host (processor, numInstrumentParameters, 51);
    host.prepare (48000.0, 256);

    {
        BackgroundRenderer renderer (host, 2, 256, 2000);
        renderer.waitForBlocks (1);

        for (int i = 0; i < 300; ++i)
        {
            const auto saved = stateOf (processor);
            EXPECT_GT (saved.getSize(), 9u);

            const auto& toRestore = i % 4 == 3 ? saved : states[(size_t) i % states.size()];
            processor.setStateInformation (toRestore.getData(), (int) toRestore.getSize());
            EXPECT_GE (processor.getTailLengthSeconds(), 0.0);

            if (i % 50 == 0)
                renderer.waitForBlocks (1);
        }
    }

    EXPECT_TRUE (rendersCleanly (host.report));

    // With the audio thread stopped, every state comes back as it went in, here and in a fresh processor.
    for (const auto& state : states)
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (stateOf (processor), state);

        QuorvaleAudioProcessor fresh;
        fresh.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (stateOf (fresh), state);
    }
}

TEST (CrossThread, EditorOpenedAndClosedWhileRenderingLeavesTheAudioClean)
{
    QuorvaleAudioProcessor processor;
    TortureHost host (processor, numInstrumentParameters, 61);
    host.prepare (48000.0, 256);

    {
        BackgroundRenderer renderer (host, 2, 256, 2000);

        for (int round = 0; round < 4; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (processor.getActiveEditor(), editor.get());

            // Without a window manager the framework's X11 code fails on a window of a program that
            // is no framework application, so the editor stays off the desktop; its timers run and
            // the snapshot below paints it. The standalone smoke test shows it in a real window.
            editor->setVisible (true);
            pumpMessagesFor (150);

            const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
            EXPECT_EQ (snapshot.getWidth(), editor->getWidth());

            // As a host does: the processor lets go of its editor before the editor goes.
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            EXPECT_EQ (processor.getActiveEditor(), nullptr);
            renderer.waitForBlocks (1);
        }
    }

    EXPECT_TRUE (rendersCleanly (host.report));
}

TEST (CrossThread, VoicesGrabbedMovedAndLetGoWhileRenderingLeaveNoNoteHanging)
{
    QuorvaleAudioProcessor processor;
    setPlain (processor, "sustain", 0.7f);
    setPlain (processor, "release", 0.05f);

    TortureHost host (processor, numInstrumentParameters, 71);
    host.setAutomationEnabled (false);
    host.prepare (48000.0, 128);

    {
        BackgroundRenderer renderer (host, 2, 128, 4000);
        juce::Random random (72);

        // The calls the voice-orbit view and the on-screen keyboard make, at a rate no mouse reaches.
        for (int i = 0; i < 3000; ++i)
        {
            const auto voice = random.nextInt ({ -1, 17 });
            processor.grabVoice (voice);
            processor.setVoicePosition (voice, random.nextFloat() * 2.0f - 1.0f, random.nextFloat() * 2.0f - 1.0f,
                                        random.nextFloat() * 2.4f - 1.2f);

            EXPECT_EQ (processor.getVoiceSnapshots().size(), 16u);
            EXPECT_GE (processor.getTransportState().bpm, 1.0);

            const auto note = 48 + random.nextInt (17);
            if (random.nextBool())
                processor.keyboardState.noteOn (1, note, 0.8f);
            else
                processor.keyboardState.noteOff (1, note, 0.0f);

            // Most holds end at once, some outlast a few blocks.
            if (random.nextInt (4) != 0)
                processor.releaseVoice (voice);

            if (i % 100 == 0)
                renderer.waitForBlocks (1);
        }

        for (int voice = 0; voice < 16; ++voice)
            processor.releaseVoice (voice);

        processor.keyboardState.allNotesOff (0);
        renderer.waitForBlocks (2);
    }

    // Every note-off has arrived and every hold is gone: a second, twenty releases long, ends every voice.
    host.setRandomNotesEnabled (false);
    juce::AudioBuffer<float> buffer (2, 128);
    host.releaseEverything (buffer);
    host.render (buffer, 48000, 128);

    for (const auto& snapshot : processor.getVoiceSnapshots())
        EXPECT_FALSE (snapshot.active) << "voice " << snapshot.voiceIndex << " still plays note " << snapshot.note;

    EXPECT_TRUE (rendersCleanly (host.report));
}

//==============================================================================
TEST (AllocationCounter, CountsTheAllocationsOfItsOwnThreadOnly)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the sanitizer runtime owns the allocator";

    AllocationCounter::ScopedCount count;

    std::unique_ptr<std::vector<int>> madeWithNew (new std::vector<int> (100));
    juce::HeapBlock<float> madeWithMalloc (256);
    madeWithMalloc[100] = 1.0f;
    madeWithMalloc.realloc (1 << 16);
    const auto here = count.getCount();
    EXPECT_GE (here, 3);

    std::vector<std::unique_ptr<int>> madeElsewhere;
    madeElsewhere.reserve (100);
    std::thread ([&madeElsewhere] { for (int i = 0; i < 100; ++i) madeElsewhere.push_back (std::make_unique<int> (i)); }).join();

    // Starting the thread costs this thread an allocation or two; the hundred over there are not ours.
    EXPECT_LT (count.getCount() - here, 10);
    EXPECT_EQ (madeWithNew->size() + madeElsewhere.size(), 200u);
    EXPECT_EQ (madeWithMalloc[100], 1.0f);
}
