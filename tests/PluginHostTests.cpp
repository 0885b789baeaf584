#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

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

    juce::AudioPluginFormatManager formatManager;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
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
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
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
    RecordProperty ("peak", juce::String (peak).toStdString());
}
