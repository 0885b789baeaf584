#include "TortureHost.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
/** The built VST3 bundle, found and instantiated through the framework's VST3 hosting. */
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
       #if JUCE_MAJOR_VERSION >= 8
        formatManager.addFormat (std::make_unique<juce::VST3PluginFormat>());
       #else
        formatManager.addFormat (new juce::VST3PluginFormat());
       #endif

        auto* format = formatManager.getFormat (0);
        format->findAllTypesForFile (descriptions, QUORVALE_VST3_PATH);
        ASSERT_EQ (descriptions.size(), 1) << "no plug-in found in " << QUORVALE_VST3_PATH;

        juce::String error;
        instance = formatManager.createPluginInstance (*descriptions[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
    }

    void setOutputChannels (int numChannels)
    {
        instance->enableAllBuses();
        auto layout = instance->getBusesLayout();
        layout.outputBuses.getReference (0) = numChannels == 1 ? juce::AudioChannelSet::mono()
                                                               : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (instance->setBusesLayout (layout));
        ASSERT_EQ (instance->getTotalNumOutputChannels(), numChannels);
    }

    juce::MemoryBlock stateOf()
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }

    juce::AudioProcessorParameter* parameterNamed (const juce::String& name)
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    /** Sets a parameter as a host's text field does. */
    void setText (const juce::String& name, const juce::String& text)
    {
        auto* parameter = parameterNamed (name);
        ASSERT_NE (parameter, nullptr) << name.toStdString();
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    juce::AudioPluginFormatManager formatManager;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The hosted plug-in lists the framework's bypass and MIDI controller parameters after its own.
constexpr int numInstrumentParameters = 66;
} // namespace

TEST_F (HostedPlugin, DescribesItselfAsTheVintorInstrument)
{
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name, "quorvale beta");
    EXPECT_EQ (description.manufacturerName, "Vintor");
    EXPECT_EQ (description.version, "0.7.0");
    EXPECT_EQ (description.category, "Instrument|Synth");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");

    // The channels are what the created component's buses report to the host. The scan above
    // may read the bundle's moduleinfo.json instead, which JUCE 8 writes without channel counts.
    const auto created = instance->getPluginDescription();
    EXPECT_EQ (created.numInputChannels, 0);
    EXPECT_EQ (created.numOutputChannels, 2);
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (HostedPlugin, ListsTheSixtySixParametersFirstInOrder)
{
    const char* expectedNames[] = {
        "Waveform", "Oscillator 2 Waveform", "Oscillator Mix", "Oscillator 2 Detune", "Noise Level",
        "Attack", "Decay", "Sustain", "Release", "Cutoff", "Resonance", "Filter Envelope", "Drive",
        "Orbit Spread", "Orbit Depth", "Orbit Motion", "Output", "Filter Type", "Filter Key Tracking",
        "Chorus Mix", "Chorus Rate", "Chorus Depth", "Delay Mix", "Delay Time", "Delay Feedback",
        "Delay Sync", "Delay Division", "Reverb Mix", "Reverb Size", "Reverb Damping",
        "LFO Shape", "LFO Rate", "LFO Sync", "LFO Division",
        "LFO Destination 1", "LFO Amount 1", "LFO Destination 2", "LFO Amount 2", "LFO Destination 3", "LFO Amount 3",
        "Arpeggiator", "Hold", "Arpeggiator Pattern", "Arpeggiator Rate", "Arpeggiator Octaves", "Arpeggiator Gate",
        "Sequencer", "Sequencer Root", "Sequencer Scale", "Sequencer Rate",
        "Sequencer Step 1", "Sequencer Step 2", "Sequencer Step 3", "Sequencer Step 4", "Sequencer Step 5",
        "Sequencer Step 6", "Sequencer Step 7", "Sequencer Step 8", "Sequencer Step 9", "Sequencer Step 10",
        "Sequencer Step 11", "Sequencer Step 12", "Sequencer Step 13", "Sequencer Step 14", "Sequencer Step 15",
        "Sequencer Step 16",
    };

    const auto& parameters = instance->getParameters();
    ASSERT_GT (parameters.size(), 66);

    for (int i = 0; i < 66; ++i)
        EXPECT_EQ (parameters[i]->getName (100), expectedNames[i]) << "index " << i;
}

TEST_F (HostedPlugin, ProcessesANoteOnWithoutFailing)
{
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    double peak = 0.0;

    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        buffer.clear();
        instance->processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                ASSERT_TRUE (std::isfinite (sample));
                peak = std::max (peak, (double) std::abs (sample));
            }
    }

    instance->releaseResources();
    EXPECT_GT (peak, 0.0) << "the note made no sound";
}

//==============================================================================
// The host torture of the in-process tests, through the VST3 module: the framework's hosting on one
// side and its VST3 client on the other, so parameters, MIDI and state cross the real VST3
// interfaces. The framework's hosting allocates on its own side of processBlock now and then (its
// channel-pointer lists), and a count cannot tell the two sides apart, so these tests leave
// allocations to the in-process suite, which holds the plug-in's side to none.

class HostedEveryRateAndBlockSize : public HostedPlugin,
                                    public ::testing::WithParamInterface<std::tuple<double, int>> {};

TEST_P (HostedEveryRateAndBlockSize, RandomNotesAndAutomationRenderCleanly)
{
    const auto [sampleRate, blockSize] = GetParam();
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));

    TortureHost host (*instance, numInstrumentParameters, (juce::int64) sampleRate * 7 + blockSize);
    host.setCountingAllocations (false);
    host.prepare (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    host.render (buffer, juce::jmax ((int) (sampleRate * 0.1), 4 * blockSize), blockSize);
    instance->releaseResources();

    EXPECT_TRUE (rendersCleanly (host.report));
}

std::string hostedNameOf (const ::testing::TestParamInfo<std::tuple<double, int>>& info)
{
    return std::to_string ((int) std::get<0> (info.param)) + "Hz_" + std::to_string (std::get<1> (info.param)) + "_samples";
}

INSTANTIATE_TEST_SUITE_P (Vst3, HostedEveryRateAndBlockSize,
                          ::testing::Combine (::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                                              ::testing::Values (1, 17, 64, 512, 4096)),
                          hostedNameOf);

TEST_F (HostedPlugin, MonoOutputRendersCleanly)
{
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (1));

    TortureHost host (*instance, numInstrumentParameters, 97);
    host.setCountingAllocations (false);
    host.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (1, 512);
    host.render (buffer, 48000, 512);
    instance->releaseResources();

    EXPECT_TRUE (rendersCleanly (host.report));
    EXPECT_GT (host.report.peak, 0.0);
}

TEST_F (HostedPlugin, EmptyAndReRatedBlocksRenderCleanly)
{
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));

    TortureHost host (*instance, numInstrumentParameters, 81);
    host.setCountingAllocations (false);
    juce::AudioBuffer<float> buffer (2, 512);

    host.prepare (48000.0, 512);
    host.render (buffer, 4800, 512);

    // No block longer than the prepared size here: VST3 forbids it (maxSamplesPerBlock), and the
    // framework's VST3 hosting and client corrupt their own heap buffers when given one. The
    // in-process suite gives the processor such blocks.

    for (int i = 0; i < 50; ++i)
    {
        host.sendAtNextBlock (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90));
        host.renderBlock (buffer, 0);
        host.renderBlock (buffer, 64);
    }

    // A new rate and block size, without releaseResources in between.
    host.prepare (96000.0, 128);
    host.render (buffer, 9600, 128);
    instance->releaseResources();

    EXPECT_TRUE (rendersCleanly (host.report));
}

/** The plug-in's own state block as the host's stream carries it: the framework's hosting wraps
    the component's stream, base64-encoded, in an XML element of its own. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

juce::MemoryBlock hostStateAround (const juce::MemoryBlock& componentState)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    return hostState;
}

TEST_F (HostedPlugin, LoadsAPatchSavedOutsideTheHostAndGivesTheSameBytesBack)
{
    // Written by the in-process build of the same code, which the standalone program runs; the
    // state tests hold that build to these exact bytes.
    juce::MemoryBlock patch;
    ASSERT_TRUE (juce::File (QUORVALE_SOURCE_DIR "/tests/data/glass-planet-sequence.qrvpatch").loadFileAsData (patch));

    const auto defaults = componentStateOf (stateOf());
    const auto hostState = hostStateAround (patch);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());

    const auto& parameters = instance->getParameters();
    EXPECT_EQ (parameters[9]->getName (100), "Cutoff");
    EXPECT_EQ (parameters[9]->getCurrentValueAsText(), juce::String ("7600"));

    // The module appends the framework's private data behind the block in the host's stream.
    const auto saved = componentStateOf (stateOf());
    ASSERT_GE (saved.getSize(), patch.getSize());
    EXPECT_EQ (juce::MemoryBlock (saved.getData(), patch.getSize()), patch);
    EXPECT_NE (juce::MemoryBlock (defaults.getData(), juce::jmin (defaults.getSize(), patch.getSize())), patch);
}

TEST_F (HostedPlugin, StateSavedAndRestoredWhileRenderingComesBackByteForByte)
{
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));
    const auto defaults = stateOf();

    juce::Random random (91);
    for (int i = 0; i < numInstrumentParameters; ++i)
        instance->getParameters()[i]->setValueNotifyingHost (random.nextFloat());

    const auto randomised = stateOf();
    TortureHost host (*instance, numInstrumentParameters, 92);
    host.setCountingAllocations (false);
    host.prepare (48000.0, 256);

    std::atomic<bool> stop { false };
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (! stop)
            host.renderBlock (buffer, 256);
    });

    for (int i = 0; i < 100; ++i)
    {
        const auto saved = stateOf();
        const auto& toRestore = i % 3 == 0 ? saved : (i % 3 == 1 ? defaults : randomised);
        instance->setStateInformation (toRestore.getData(), (int) toRestore.getSize());
        juce::Thread::sleep (1);
    }

    stop = true;
    audioThread.join();
    instance->releaseResources();
    EXPECT_TRUE (rendersCleanly (host.report));

    for (const auto* state : { &defaults, &randomised })
    {
        instance->setStateInformation (state->getData(), (int) state->getSize());
        EXPECT_EQ (stateOf(), *state);
    }
}

TEST_F (HostedPlugin, EveryParameterTextRoundTripsThroughTheHostsTextToValueCall)
{
    const auto& parameters = instance->getParameters();
    ASSERT_GT (parameters.size(), numInstrumentParameters);

    for (int i = 0; i < numInstrumentParameters; ++i)
        for (const auto value : textCheckValues (i))
        {
            const auto failure = textRoundTripFailure (*parameters[i], value);
            EXPECT_TRUE (failure.isEmpty()) << parameters[i]->getName (100) << ": " << failure;
        }
}

//==============================================================================
namespace
{
/** A host's transport at 120 BPM that moves on with every block while it plays, in a loop if asked. */
class Transport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / 48000.0);
        info.setPpqPosition (loopBeats > 0.0 ? std::fmod ((double) samplePosition / 24000.0, loopBeats)
                                              : (double) samplePosition / 24000.0);
        info.setIsPlaying (playing);
        return info;
    }

    void advance (int numSamples)
    {
        if (playing)
            samplePosition += numSamples;
    }

    bool playing = true;
    double loopBeats = 0.0;   // a loop from beat 0 of this many beats; 0 for none

private:
    juce::int64 samplePosition = 0;
};

struct BypassCase
{
    const char* name;
    std::vector<const char*> switchesOn;   // parameter names
    bool transportStopsWhileBypassed;
};

void PrintTo (const BypassCase& c, std::ostream* os)   { *os << c.name; }

/** A table case's name as a test name: its letters, its spaces as '_'. */
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ").replaceCharacter (' ', '_').toStdString();
}
} // namespace

class HostedBypass : public HostedPlugin, public ::testing::WithParamInterface<BypassCase> {};

TEST_P (HostedBypass, AKeyLetGoWhileTheHostBypassesTheInstrumentIsSilentOnceTheBypassEnds)
{
    // A key goes down; the host bypasses the instrument; the key goes up; the bypass ends. The
    // release is the default 0.4 s.
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the host found no bypass parameter";

    for (const auto* name : c.switchesOn)
    {
        auto* parameter = parameterNamed (name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (1.0f);
    }

    Transport transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 512);

    constexpr int blockSize = 512;
    const auto blockAt = [] (double seconds) { return (int) (seconds * 48000.0 / blockSize); };
    juce::AudioBuffer<float> buffer (2, blockSize);
    float peakBefore = 0.0f, peakWhileBypassed = 0.0f, peakAfterRelease = 0.0f;

    for (int block = 0; block < blockAt (4.0); ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        if (block == blockAt (0.75))
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
        if (block == blockAt (0.5))
            bypass->setValueNotifyingHost (1.0f);
        if (block == blockAt (0.8) && c.transportStopsWhileBypassed)
            transport.playing = false;
        if (block == blockAt (1.0))
            bypass->setValueNotifyingHost (0.0f);

        buffer.clear();
        instance->processBlock (buffer, midi);
        transport.advance (blockSize);

        const auto peak = buffer.getMagnitude (0, blockSize);

        if (block < blockAt (0.5))
            peakBefore = std::max (peakBefore, peak);
        else if (block < blockAt (1.0))
            peakWhileBypassed = std::max (peakWhileBypassed, peak);
        else if (block >= blockAt (1.0 + 0.4))
            peakAfterRelease = std::max (peakAfterRelease, peak);
    }

    instance->releaseResources();
    instance->setPlayHead (nullptr);

    EXPECT_GT (peakBefore, 0.01f);
    EXPECT_EQ (peakWhileBypassed, 0.0f);
    EXPECT_EQ (peakAfterRelease, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Vst3, HostedBypass,
                          ::testing::Values (BypassCase { "a note", {}, false },
                                             BypassCase { "the arpeggiator", { "Arpeggiator" }, false },
                                             BypassCase { "hold", { "Hold" }, false },
                                             BypassCase { "the arpeggiator with hold", { "Arpeggiator", "Hold" }, false },
                                             BypassCase { "the sequencer, the transport stopping", { "Sequencer" }, true },
                                             BypassCase { "all three, the transport stopping", { "Arpeggiator", "Sequencer", "Hold" }, true }),
                          caseName<BypassCase>);

TEST_F (HostedPlugin, TypedTextReachesTheParameterThroughTheHostsTextEntry)
{
    const auto& parameters = instance->getParameters();
    auto& attack = *parameters[5];
    auto& cutoff = *parameters[9];
    auto& output = *parameters[16];
    auto& delayTime = *parameters[23];
    ASSERT_EQ (output.getName (100), "Output");
    ASSERT_EQ (delayTime.getName (100), "Delay Time");

    // A host turns typed text into a value through the plug-in, then shows that value's own text.
    // A new instance holds the defaults: -8 dB, 4000 Hz, 375 ms and 0.02 s.
    const struct { juce::AudioProcessorParameter& parameter; const char* typed; const char* shown; } cases[] {
        { output,    "oops",     "-8.0" },
        { output,    "",         "-8.0" },
        { output,    "-12,5 dB", "-12.5" },
        { cutoff,    "2 kHz",    "2000" },
        { cutoff,    "5 ms",     "4000" },
        { delayTime, "0.5 s",    "500" },
        { attack,    "50 ms",    "0.050" },
        { attack,    "50 Hz",    "0.020" },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.parameter.getText (c.parameter.getValueForText (c.typed), 128), juce::String (c.shown))
            << c.parameter.getName (100) << " typed \"" << c.typed << "\"";
}

// A host may send a value that is not a number, or an infinite one, through its edit controller
// and its parameter queues alike. Neither may reach the sound: the output stays finite while
// notes play, and once the value is sane again new notes sound as they did before.

class HostedNonFiniteValue : public HostedPlugin,
                             public ::testing::WithParamInterface<float>
{
protected:
    /** One block with the given MIDI; fails on any sample that is not finite, else gives the peak. */
    float renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer midi = {})
    {
        buffer.clear();
        instance->processBlock (buffer, midi);

        auto peak = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                EXPECT_TRUE (std::isfinite (sample)) << "channel " << channel << ", sample " << i;

                if (! std::isfinite (sample))
                    return std::numeric_limits<float>::quiet_NaN();

                peak = juce::jmax (peak, std::abs (sample));
            }
        }

        return peak;
    }

    /** The chord played, held for some blocks and let go; gives its peak. */
    float playChord (juce::AudioBuffer<float>& buffer, const std::function<void()>& whileHeld = [] {})
    {
        juce::MidiBuffer on, off;

        for (auto note : { 48, 60, 67 })
        {
            on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }

        auto peak = renderBlock (buffer, on);
        whileHeld();

        for (int block = 0; block < 6; ++block)
            peak = juce::jmax (peak, renderBlock (buffer));

        renderBlock (buffer, off);

        for (int block = 0; block < 4; ++block)
            renderBlock (buffer);

        return peak;
    }
};

TEST_P (HostedNonFiniteValue, NeverReachesTheSoundOfAnyParameter)
{
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);

    const auto usualPeak = playChord (buffer);
    ASSERT_GT (usualPeak, 0.01f);

    const auto& parameters = instance->getParameters();

    for (int i = 0; i < numInstrumentParameters; ++i)
    {
        auto* parameter = parameters[i];
        SCOPED_TRACE (parameter->getName (100).toStdString());
        const auto sane = parameter->getValue();

        // Set while the chord sounds: the value reaches the edit controller at once and the
        // processor through the next block's parameter queue.
        playChord (buffer, [&] { parameter->setValue (GetParam()); });
        parameter->setValue (sane);

        EXPECT_GT (playChord (buffer), 0.5f * usualPeak) << "new notes sound as usual";

        if (HasFailure())
            break;
    }

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Vst3, HostedNonFiniteValue,
                          ::testing::Values (std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity()),
                          [] (const ::testing::TestParamInfo<float>& valueInfo)
                          {
                              return std::isnan (valueInfo.param) ? std::string ("NotANumber")
                                                             : std::string (valueInfo.param > 0 ? "PlusInfinity" : "MinusInfinity");
                          });

TEST_F (HostedPlugin, AStalledHostPositionStartsTheSequencersNoteOnce)
{
    // The host says it plays but reports the same position, a step of the sequencer, block after
    // block for a second. The module sends no MIDI out, so the sound tells: with an attack of 1 s
    // and sustain at full, a note started once climbs through its attack for the whole second,
    // while a note started again in every block never gets past the level of its first block.
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));

    ASSERT_NO_FATAL_FAILURE (setText ("Sequencer", "1"));
    ASSERT_NO_FATAL_FAILURE (setText ("Sequencer Step 1", "1"));
    ASSERT_NO_FATAL_FAILURE (setText ("Attack", "1 s"));
    ASSERT_NO_FATAL_FAILURE (setText ("Sustain", "1"));
    ASSERT_NO_FATAL_FAILURE (setText ("Release", "0.01 s"));

    Transport stalled;   // never advanced
    instance->setPlayHead (&stalled);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<float> peaks;

    for (int block = 0; block < 48000 / 512; ++block)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        instance->processBlock (buffer, midi);
        peaks.push_back (buffer.getMagnitude (0, 512));
    }

    instance->releaseResources();
    instance->setPlayHead (nullptr);

    ASSERT_GT (peaks.front(), 0.0f) << "the step at the position did not sound";
    EXPECT_GT (peaks.back(), 10.0f * peaks.front()) << "first block " << peaks.front() << ", last " << peaks.back();
}

//==============================================================================
// A released note ends in its release time, and the pedals hold what the player's feet hold,
// whatever the host sends meanwhile: its automation of Release at every block, its loop, and
// the pedals pressed and lifted between chords.

struct NoteEndCase
{
    const char* name;
    std::vector<std::pair<double, juce::MidiMessage>> midi;   // seconds, message
    std::vector<std::pair<const char*, const char*>> settings;
    bool releaseMovedEveryBlock;           // between 0.05 and 0.5 s, at 0.5 Hz
    double loopBeats;                      // the host's loop; 0 for none
    std::vector<double> soundingAt;        // seconds at which the output is not silent
    double silentFrom;                     // seconds from which it is silent to the end, 4 s
};

void PrintTo (const NoteEndCase& c, std::ostream* os)   { *os << c.name; }

class HostedNoteEnds : public HostedPlugin, public ::testing::WithParamInterface<NoteEndCase> {};

TEST_P (HostedNoteEnds, SoundWhileHeldAndEndInTheReleaseTime)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (setOutputChannels (2));

    for (const auto& [name, text] : c.settings)
        ASSERT_NO_FATAL_FAILURE (setText (name, text));

    auto* release = parameterNamed ("Release");
    ASSERT_NE (release, nullptr);

    Transport transport;
    transport.loopBeats = c.loopBeats;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 480);

    constexpr int blockSize = 480;   // 10 ms
    const auto blockAt = [] (double seconds) { return (int) std::lround (seconds * 100.0); };
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < blockAt (4.0); ++block)
    {
        const auto seconds = block * 0.01;

        if (c.releaseMovedEveryBlock)
            release->setValueNotifyingHost (release->getValueForText (juce::String (0.05 + 0.45 * (0.5 + 0.5 * std::sin (juce::MathConstants<double>::pi * seconds)))));

        juce::MidiBuffer midi;
        for (const auto& [at, message] : c.midi)
            if (blockAt (at) == block)
                midi.addEvent (message, 0);

        buffer.clear();
        instance->processBlock (buffer, midi);
        transport.advance (blockSize);
        const auto peak = buffer.getMagnitude (0, blockSize);

        for (const auto at : c.soundingAt)
        {
            if (blockAt (at) == block)
            {
                EXPECT_GT (peak, 0.0f) << "silent at " << at << " s";
            }
        }

        if (block >= blockAt (c.silentFrom))
        {
            ASSERT_EQ (peak, 0.0f) << "still sounding at " << seconds << " s";
        }
    }

    instance->releaseResources();
    instance->setPlayHead (nullptr);
}

namespace
{
std::vector<std::pair<double, juce::MidiMessage>> chord (double onSeconds, double offSeconds, std::vector<std::pair<double, juce::MidiMessage>> more = {})
{
    for (const auto note : { 48, 55, 64 })
    {
        more.emplace_back (onSeconds, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        more.emplace_back (offSeconds, juce::MidiMessage::noteOff (1, note));
    }

    return more;
}

std::vector<std::pair<double, juce::MidiMessage>> pedalPumpedEveryHalfSecond (double from, double to)
{
    std::vector<std::pair<double, juce::MidiMessage>> events;

    for (auto t = from; t < to; t += 0.5)
    {
        events.emplace_back (t, juce::MidiMessage::controllerEvent (1, 64, 127));
        events.emplace_back (t + 0.1, juce::MidiMessage::controllerEvent (1, 64, 0));
    }

    return events;
}

std::vector<std::pair<const char*, const char*>> sequencerOfRests()
{
    static const char* steps[] { "Sequencer Step 1", "Sequencer Step 2", "Sequencer Step 3", "Sequencer Step 4",
                                 "Sequencer Step 5", "Sequencer Step 6", "Sequencer Step 7", "Sequencer Step 8",
                                 "Sequencer Step 9", "Sequencer Step 10", "Sequencer Step 11", "Sequencer Step 12",
                                 "Sequencer Step 13", "Sequencer Step 14", "Sequencer Step 15", "Sequencer Step 16" };
    std::vector<std::pair<const char*, const char*>> settings { { "Sequencer", "1" } };

    for (auto* step : steps)
        settings.emplace_back (step, "0");

    return settings;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Vst3, HostedNoteEnds, ::testing::Values (
    NoteEndCase { "a pedal pressed and lifted every half second after the key-up",
                  chord (0.0, 0.5, pedalPumpedEveryHalfSecond (1.0, 4.0)), { { "Release", "2 s" } }, false, 0.0, { 2.1 }, 2.52 },
    NoteEndCase { "release moved at every block",
                  chord (0.0, 0.5), {}, true, 0.0, { 0.55 }, 1.02 },
    NoteEndCase { "the pedal held through the sequencer's loop",
                  chord (2.5, 2.7, { { 0.0, juce::MidiMessage::controllerEvent (1, 64, 127) },
                                     { 3.7, juce::MidiMessage::controllerEvent (1, 64, 0) } }),
                  sequencerOfRests(), false, 4.0, { 3.0, 3.6 }, 3.7 + 0.4 + 0.02 }
), caseName<NoteEndCase>);
