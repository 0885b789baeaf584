// The whole instrument against stored renders: a fixed set of short performances played through
// the real processor (voices, LFO, pattern generators and effects) must keep giving the samples
// that tests/data/renders holds, within 1e-5. The voice tests hold one voice against its plain
// formulas; these hold everything around it too, so that a faster engine is known to sound the
// same.
//
// To write the stored renders anew from the code as it is (only when a change of sound is meant):
//   RenderFixtureTests --gtest_also_run_disabled_tests --gtest_filter='*WriteStoredRenders*'

#include "ReferenceVoice.h"
#include "TestSupport.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
struct NoteEvent
{
    int sample;         // from the start of the render
    int note;
    bool on;
};

struct Performance
{
    const char* name;
    double sampleRate;
    int numChannels;
    int numSamples;
    std::map<const char*, float> settings;
    std::vector<NoteEvent> notes;
};

/** Uneven block lengths, as hosts send them: the voices, the LFO and the effects must join their
    blocks seamlessly, and notes fall inside blocks as well as on their edges. */
constexpr int blockLengths[] = { 512, 100, 333, 64, 512, 1, 479 };
constexpr int largestBlock = 512;

const std::vector<NoteEvent> chord { { 0, 48, true }, { 40, 55, true }, { 1500, 64, true },
                                     { 9000, 48, false }, { 9000, 55, false }, { 10000, 64, false } };

const std::vector<Performance> performances {
    { "saw-lowpass-resonance-min-48k", 48000.0, 2, 16384,
      { { "waveform", 0 }, { "waveform2", 0 }, { "filterType", 0 }, { "resonance", 0.1f }, { "cutoff", 1200 },
        { "release", 0.05f } },
      chord },
    { "square-bandpass-resonance-max-noise-44k", 44100.0, 2, 16384,
      { { "waveform", 1 }, { "waveform2", 2 }, { "filterType", 1 }, { "resonance", 1 }, { "noise", 0.4f },
        { "drive", 12 }, { "oscMix", 0.6f }, { "release", 0.05f } },
      chord },
    { "sine-highpass-keytracking-96k", 96000.0, 2, 24576,
      { { "waveform", 2 }, { "waveform2", 1 }, { "filterType", 2 }, { "filterKeyTrack", 1 }, { "cutoff", 800 },
        { "resonance", 0.7f }, { "release", 0.05f } },
      { { 0, 24, true }, { 3000, 96, true }, { 15000, 24, false }, { 16000, 96, false } } },
    { "lfo-on-pitch-cutoff-output-22k", 22050.0, 2, 12288,
      { { "lfoShape", 1 }, { "lfoRate", 7 }, { "lfoDestination1", 1 }, { "lfoAmount1", 0.3f },
        { "lfoDestination2", 5 }, { "lfoAmount2", -0.8f }, { "lfoDestination3", 12 }, { "lfoAmount3", 0.5f },
        { "cutoff", 6000 }, { "release", 0.05f } },
      chord },
    { "lfo-on-mix-detune-noise-resonance-drive-48k", 48000.0, 2, 16384,
      { { "lfoShape", 2 }, { "lfoRate", 3 }, { "lfoDestination1", 2 }, { "lfoAmount1", 0.9f },
        { "lfoDestination2", 3 }, { "lfoAmount2", 0.2f }, { "lfoDestination3", 4 }, { "lfoAmount3", 0.5f },
        { "release", 0.05f } },
      chord },
    { "lfo-on-orbit-and-filter-envelope-48k", 48000.0, 2, 16384,
      { { "lfoShape", 0 }, { "lfoRate", 11 }, { "lfoDestination1", 9 }, { "lfoAmount1", -0.7f },
        { "lfoDestination2", 10 }, { "lfoAmount2", 1 }, { "lfoDestination3", 11 }, { "lfoAmount3", 1 },
        { "filterEnv", -1 }, { "attack", 0.05f }, { "decay", 0.08f }, { "sustain", 0.3f }, { "motion", 1 },
        { "release", 0.05f } },
      chord },
    { "chorus-delay-reverb-48k", 48000.0, 2, 24576,
      { { "chorusMix", 0.5f }, { "chorusRate", 2.5f }, { "chorusDepth", 0.8f }, { "delaySync", 0 },
        { "delayTime", 70 }, { "delayMix", 0.4f }, { "delayFeedback", 0.6f }, { "reverbMix", 0.4f },
        { "reverbSize", 0.8f }, { "reverbDamping", 0.3f }, { "release", 0.05f } },
      chord },
    { "mono-chorus-synced-delay-reverb-44k", 44100.0, 1, 24576,
      { { "chorusMix", 0.3f }, { "delaySync", 1 }, { "delayDivision", 4 }, { "delayMix", 0.5f },
        { "delayFeedback", 0.5f }, { "reverbMix", 0.25f }, { "waveform", 1 }, { "release", 0.05f } },
      chord },
    { "arpeggiator-and-sequencer-48k", 48000.0, 2, 24576,
      { { "arpEnabled", 1 }, { "arpPattern", 3 }, { "arpOctaves", 2 }, { "seqEnabled", 1 }, { "seqScale", 2 },
        { "seqStep3", 5 }, { "seqStep7", 9 }, { "release", 0.1f }, { "delayMix", 0.2f }, { "reverbMix", 0.2f } },
      { { 0, 48, true }, { 0, 52, true }, { 700, 55, true }, { 20000, 48, false }, { 20000, 52, false },
        { 20000, 55, false } } },
    { "release-tail-into-delay-and-reverb-48k", 48000.0, 2, 32768,
      { { "release", 1.5f }, { "delaySync", 0 }, { "delayTime", 180 }, { "delayMix", 0.5f },
        { "delayFeedback", 0.9f }, { "reverbMix", 0.5f }, { "filterEnv", 0.8f } },
      { { 0, 40, true }, { 0, 47, true }, { 0, 59, true }, { 0, 71, true }, { 2400, 40, false },
        { 2400, 47, false }, { 2400, 59, false }, { 2400, 71, false } } },
};

void PrintTo (const Performance& p, std::ostream* os) { *os << p.name; }

juce::File storedRenderFile (const Performance& p)
{
    return juce::File (QUORVALE_SOURCE_DIR).getChildFile ("tests/data/renders").getChildFile (juce::String (p.name) + ".f32");
}

/** Plays the performance through a fresh processor and returns its output, channel after channel.
    Everything that would otherwise differ from run to run is seeded: each voice's noise and the
    arpeggiator's random pattern. The clock is the internal one. */
std::vector<float> render (const Performance& p)
{
    PreparedProcessor rig (p.sampleRate, largestBlock, p.numChannels);
    rig.playHead.givesPosition = false;

    for (auto [id, value] : p.settings)
        setPlain (rig.processor, id, value);

    for (int i = 0; i < rig.processor.synth.getNumVoices(); ++i)
        SynthVoiceTestAccess::seedNoise (*dynamic_cast<SynthVoice*> (rig.processor.synth.getVoice (i)), 1000 + i);

    QuorvaleAudioProcessorTestAccess::seedArpeggiatorRandom (rig.processor, 77);

    std::vector<float> output ((size_t) (p.numChannels * p.numSamples));
    int start = 0;

    for (size_t blockIndex = 0; start < p.numSamples; ++blockIndex)
    {
        const auto length = juce::jmin (blockLengths[blockIndex % std::size (blockLengths)], p.numSamples - start);
        juce::MidiBuffer midi;

        for (const auto& e : p.notes)
            if (e.sample >= start && e.sample < start + length)
                midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1, e.note), e.sample - start);

        rig.process (length, midi);

        for (int ch = 0; ch < p.numChannels; ++ch)
            std::copy_n (rig.buffer.getReadPointer (ch), length, output.begin() + ch * p.numSamples + start);

        start += length;
    }

    return output;
}

/** The stored renders hold little-endian floats: this turns them into or out of the machine's order. */
void swapIfBigEndian (std::vector<float>& samples)
{
    for (auto& s : samples)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &s, sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (&s, &bits, sizeof (bits));
    }
}

std::vector<float> readStoredRender (const Performance& p)
{
    juce::MemoryBlock bytes;
    if (! storedRenderFile (p).loadFileAsData (bytes))
        return {};

    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));

    swapIfBigEndian (samples);

    return samples;
}

class StoredRender : public ::testing::TestWithParam<Performance> {};

TEST_P (StoredRender, SoundsTheSameWithin1e5)
{
    const auto& p = GetParam();
    const auto stored = readStoredRender (p);
    ASSERT_EQ (stored.size(), (size_t) (p.numChannels * p.numSamples)) << storedRenderFile (p).getFullPathName();

    const auto rendered = render (p);

    float largest = 0.0f;
    size_t where = 0;
    float peak = 0.0f;

    for (size_t i = 0; i < rendered.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (rendered[i])) << "sample " << i;
        const auto difference = std::abs (rendered[i] - stored[i]);
        peak = juce::jmax (peak, std::abs (stored[i]));

        if (difference > largest)
        {
            largest = difference;
            where = i;
        }
    }

    std::cout << "[ difference ] " << p.name << ": largest " << largest << " (channel " << where / (size_t) p.numSamples
              << ", sample " << where % (size_t) p.numSamples << "), peak level " << peak << std::endl;
    RecordProperty ("largestDifference", std::to_string (largest));

    EXPECT_GT (peak, 0.01f) << "the performance makes sound";
    EXPECT_LE (largest, 1.0e-5f) << "channel " << where / (size_t) p.numSamples << ", sample " << where % (size_t) p.numSamples;
}

INSTANTIATE_TEST_SUITE_P (Instrument, StoredRender, ::testing::ValuesIn (performances),
                          [] (const ::testing::TestParamInfo<Performance>& paramInfo)
                          {
                              return juce::String (paramInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").toStdString();
                          });

TEST (StoredRender, DISABLED_WriteStoredRenders)
{
    for (const auto& p : performances)
    {
        auto samples = render (p);

        swapIfBigEndian (samples);

        const auto file = storedRenderFile (p);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (samples.data(), samples.size() * sizeof (float))) << file.getFullPathName();
    }
}
} // namespace
