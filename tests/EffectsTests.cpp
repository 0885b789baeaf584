#include "ReferenceReverb.h"
#include "Silence.h"
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <vector>

namespace
{
using Access = QuorvaleAudioProcessorTestAccess;

constexpr double testSampleRate = 48000.0;
constexpr int blockSize = 512;

/** Runs the effects alone over a signal, block by block, and returns channel by channel output. */
struct EffectsRig
{
    explicit EffectsRig (int numChannels = 2) : rig (testSampleRate, blockSize, numChannels) {}

    QuorvaleAudioProcessor& processor() { return rig.processor; }

    void set (const juce::String& id, float plain) { setPlain (rig.processor, id, plain); }

    /** Lets the effects' own parameter smoothing settle on silence, so that what follows shows
        the chain at its current settings. */
    void settle()
    {
        process (std::vector<float> ((size_t) testSampleRate / 4, 0.0f));
    }

    std::vector<std::vector<float>> process (const std::vector<float>& input, ClockPosition clock = {})
    {
        // The effects run inside processBlock, which flushes denormals; tails end only with that.
        const juce::ScopedNoDenormals noDenormals;
        const auto numChannels = rig.buffer.getNumChannels();
        std::vector<std::vector<float>> output ((size_t) numChannels);

        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const auto n = (int) std::min<size_t> (blockSize, input.size() - start);
            juce::AudioBuffer<float> block (numChannels, n);

            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, input.data() + start, n);

            Access::processEffects (rig.processor, block, clock);

            for (int ch = 0; ch < numChannels; ++ch)
                output[(size_t) ch].insert (output[(size_t) ch].end(), block.getReadPointer (ch), block.getReadPointer (ch) + n);
        }

        return output;
    }

    PreparedProcessor rig;
};

std::vector<float> impulse (size_t length)
{
    std::vector<float> signal (length, 0.0f);
    signal[0] = 1.0f;
    return signal;
}

std::vector<float> noise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> signal (length);

    for (auto& sample : signal)
        sample = random.nextFloat() * 2.0f - 1.0f;

    return signal;
}

/** Free delay of 20 ms: exactly 960 samples at 48 kHz, so no interpolation blurs the echoes. */
constexpr int freeDelaySamples = 960;

void useFreeDelay (EffectsRig& rig, float mix, float feedback)
{
    rig.set ("delaySync", 0.0f);
    rig.set ("delayTime", 20.0f);
    rig.set ("delayMix", mix);
    rig.set ("delayFeedback", feedback);
}

//==============================================================================
struct DelayTimeCase
{
    const char* description;
    bool sync;
    int division;
    float timeMs;
    double bpm;
    float expectedLeft;
};

class DelayTime : public ::testing::TestWithParam<DelayTimeCase> {};

TEST_P (DelayTime, LeftLineTakesTheTimeAndTheRightRunsLonger)
{
    const auto& c = GetParam();
    EffectsRig rig;
    rig.set ("delaySync", c.sync ? 1.0f : 0.0f);
    rig.set ("delayDivision", (float) c.division);
    rig.set ("delayTime", c.timeMs);

    ClockPosition clock;
    clock.bpm = c.bpm;
    rig.process (std::vector<float> (64, 0.0f), clock);

    EXPECT_FLOAT_EQ (Access::delayLeft (rig.processor()).getDelay(), c.expectedLeft);
    EXPECT_FLOAT_EQ (Access::delayRight (rig.processor()).getDelay(), c.expectedLeft * 1.006f);
}

INSTANTIATE_TEST_SUITE_P (Effects, DelayTime, ::testing::Values (
    DelayTimeCase { "free 375 ms",                       false, 2, 375.0f,  120.0, 18000.0f },
    DelayTimeCase { "free time ignores the tempo",       false, 2, 375.0f,  60.0,  18000.0f },
    DelayTimeCase { "free 1500 ms is under the cap",     false, 0, 1500.0f, 120.0, 72000.0f },
    DelayTimeCase { "synced 1/8 dotted at 120 BPM",      true,  1, 20.0f,   120.0, 18000.0f },
    DelayTimeCase { "synced 1/8 at 90 BPM",              true,  2, 375.0f,  90.0,  16000.0f },
    DelayTimeCase { "synced 1/4 at 20 BPM is capped",    true,  0, 375.0f,  20.0,  93600.0f },
    DelayTimeCase { "synced 1/16 at absurd tempo",       true,  4, 375.0f,  1.0e6, 1.0f }),
    [] (const auto& caseInfo)
    {
        return juce::String (caseInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
    });

TEST (Effects, RightDelayOf375MsIs18108Samples)
{
    EffectsRig rig;
    rig.set ("delaySync", 0.0f);
    rig.set ("delayTime", 375.0f);
    rig.process (std::vector<float> (64, 0.0f));

    EXPECT_FLOAT_EQ (Access::delayLeft (rig.processor()).getDelay(), 18000.0f);
    EXPECT_FLOAT_EQ (Access::delayRight (rig.processor()).getDelay(), 18108.0f);
}

TEST (Effects, AtVeryHighSampleRatesTheLinesStopAtTheirLength)
{
    PreparedProcessor rig (384000.0, blockSize, 2);
    setPlain (rig.processor, "delaySync", 0.0f);
    setPlain (rig.processor, "delayTime", 1500.0f);
    rig.process (blockSize);

    EXPECT_EQ (Access::delayLeft (rig.processor).getDelay(), 384000.0f);
    EXPECT_EQ (Access::delayRight (rig.processor).getDelay(), 384000.0f);
}

//==============================================================================
class DelayMix : public ::testing::TestWithParam<float> {};

TEST_P (DelayMix, AnImpulseEchoesExactlyAtTheSetDelayAndFeedsBack)
{
    const auto mix = GetParam();
    const auto length = (size_t) (3 * freeDelaySamples);

    // The same chain with the delay out of the way gives the gain of everything around it.
    EffectsRig dryRig;
    useFreeDelay (dryRig, 0.0f, 0.5f);
    dryRig.settle();
    const auto dry = dryRig.process (impulse (length));
    const auto chainGain = dry[0][0];
    ASSERT_NE (chainGain, 0.0f);

    EffectsRig rig;
    useFreeDelay (rig, mix, 0.5f);
    rig.settle();
    const auto out = rig.process (impulse (length));

    for (size_t i = 0; i < length; ++i)
    {
        const auto expected = i == 0                            ? chainGain * (1.0f - mix)
                            : i == (size_t) freeDelaySamples     ? chainGain * mix
                            : i == (size_t) freeDelaySamples * 2 ? chainGain * mix * 0.5f
                                                                 : 0.0f;
        ASSERT_NEAR (out[0][i], expected, 1.0e-6f) << "sample " << i;
    }
}

// The smallest step above zero already runs the whole loop.
INSTANTIATE_TEST_SUITE_P (Effects, DelayMix, ::testing::Values (1.0f, 0.001f));

TEST (Effects, RaisingTheMixBringsInEchoesOfWhatWasPlayedDry)
{
    const size_t dryLength = 4 * blockSize;
    auto input = noise (dryLength, 42);
    input.resize (dryLength + freeDelaySamples, 0.0f);

    EffectsRig reference;
    useFreeDelay (reference, 0.0f, 0.5f);
    reference.settle();
    const auto dry = reference.process (input)[0];

    EffectsRig rig;
    useFreeDelay (rig, 0.0f, 0.5f);
    rig.settle();
    const auto before = rig.process ({ input.begin(), input.begin() + (long) dryLength })[0];
    rig.set ("delayMix", 1.0f);
    const auto after = rig.process ({ input.begin() + (long) dryLength, input.end() })[0];

    for (size_t i = 0; i < dryLength; ++i)
        ASSERT_EQ (before[i], dry[i]) << "a zero mix is dry, sample " << i;

    // Each echo is the input of one delay earlier, alone: nothing fed back while the mix was zero.
    for (size_t k = 0; k < (size_t) freeDelaySamples; ++k)
        ASSERT_EQ (after[k], dry[dryLength + k - freeDelaySamples]) << "sample " << k << " after the change";
}

/** The framework's own chorus and linear delay line and the plain reference reverb, wired by hand
    for one channel at the rig's current settings, their gliding settings settled as a reset leaves
    them, every one run on every sample: what the effects chain must give, sample for sample. */
std::vector<float> handWiredMono (QuorvaleAudioProcessor& p, const std::vector<float>& input)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::dsp::Chorus<float> chorus;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line { 384000 };

    const auto setChorus = [&]
    {
        chorus.setRate (plainValue (p, "chorusRate"));
        chorus.setDepth (plainValue (p, "chorusDepth"));
        chorus.setCentreDelay (7.0f);
        chorus.setFeedback (0.08f);
        chorus.setMix (plainValue (p, "chorusMix"));
    };

    juce::Reverb::Parameters reverbParameters;
    reverbParameters.roomSize = plainValue (p, "reverbSize");
    reverbParameters.damping = plainValue (p, "reverbDamping");
    reverbParameters.wetLevel = plainValue (p, "reverbMix");
    reverbParameters.dryLevel = 1.0f - plainValue (p, "reverbMix");
    reverbParameters.width = 1.0f;
    ReferenceReverb reverb (testSampleRate, reverbParameters);

    chorus.prepare ({ testSampleRate, (juce::uint32) blockSize, 1 });
    setChorus();
    chorus.reset();
    line.prepare ({ testSampleRate, (juce::uint32) blockSize, 1 });
    line.reset();
    line.setDelay ((float) freeDelaySamples);

    const auto mix = plainValue (p, "delayMix");
    const auto feedback = plainValue (p, "delayFeedback");
    std::vector<float> expected (input);

    for (size_t start = 0; start < expected.size(); start += blockSize)
    {
        auto* samples = expected.data() + start;
        setChorus();
        float* channels[] { samples };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) blockSize);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = samples[i];
            const auto y = line.popSample (0);

            if (mix > 0.0001f)
            {
                line.pushSample (0, x + feedback * y);
                samples[i] = y * mix + x * (1.0f - mix);
            }
            else
            {
                line.pushSample (0, x);
            }
        }

        reverb.setParameters (reverbParameters);
        reverb.processMono (samples, blockSize);
    }

    return expected;
}

TEST (Effects, MonoRunsTheChorusTheLeftLineAndTheMonoReverb)
{
    EffectsRig rig (1);
    rig.set ("chorusMix", 0.4f);
    rig.set ("chorusRate", 1.3f);
    rig.set ("chorusDepth", 0.6f);
    useFreeDelay (rig, 0.5f, 0.3f);
    rig.set ("reverbMix", 0.3f);
    rig.set ("reverbSize", 0.8f);
    rig.set ("reverbDamping", 0.2f);

    // Started afresh at these settings, as a host's reset or prepareToPlay leaves the chain.
    rig.processor().reset();
    const auto input = noise (8 * blockSize, 7);
    ASSERT_EQ (rig.processor().getTotalNumOutputChannels(), 1);
    const auto out = rig.process (input)[0];
    const auto expected = handWiredMono (rig.processor(), input);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << "sample " << i;

    EXPECT_TRUE (Access::delayRight (rig.processor()).holdsOnlyZeros()) << "the right line took input";
}

//==============================================================================
struct LineCase { float delay; int numSamples; };

class EffectDelayLineAgainstTheFramework : public ::testing::TestWithParam<LineCase> {};

TEST_P (EffectDelayLineAgainstTheFramework, GivesTheSameSamplesAsTheFrameworksLinearLine)
{
    const auto c = GetParam();
    EffectDelayLine line (384000);
    line.prepare();
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework { 384000 };
    framework.prepare ({ testSampleRate, (juce::uint32) blockSize, 1 });
    framework.reset();

    line.setDelay (c.delay);
    framework.setDelay (c.delay);
    ASSERT_EQ (line.getDelay(), framework.getDelay());

    // Noise with silent stretches, fed back as the effect does, with the delay changed midway.
    const auto input = noise ((size_t) c.numSamples, 3);

    for (int i = 0; i < c.numSamples; ++i)
    {
        if (i == c.numSamples / 2)
        {
            line.setDelay (c.delay * 0.5f + 1.0f);
            framework.setDelay (c.delay * 0.5f + 1.0f);
        }

        const auto x = (i / 700) % 3 == 0 ? 0.0f : input[(size_t) i];
        const auto expected = framework.popSample (0);
        const auto actual = line.read();
        ASSERT_EQ (actual, expected) << "delay " << c.delay << ", sample " << i;
        framework.pushSample (0, x + 0.5f * expected);
        line.write (x + 0.5f * actual);
    }
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectDelayLineAgainstTheFramework, ::testing::Values (
    LineCase { 1.0f, 5000 }, LineCase { 1.5f, 5000 }, LineCase { 960.25f, 20000 }, LineCase { 18108.0f, 60000 },
    LineCase { 383999.7f, 800000 }, LineCase { 384000.0f, 800000 }));

TEST (Effects, ALineKnowsWhenItHoldsOnlyZerosAgain)
{
    EffectDelayLine line (100);
    line.prepare();
    line.setDelay (40.0f);
    EXPECT_TRUE (line.holdsOnlyZeros());

    line.write (0.25f);
    EXPECT_FALSE (line.holdsOnlyZeros());

    // The nonzero sample stays in the ring until as many zeros as the ring holds have followed.
    for (int i = 0; i < 101; ++i)
    {
        line.write (0.0f);
        EXPECT_FALSE (line.holdsOnlyZeros()) << "after " << i + 1 << " zeros";
    }

    line.write (0.0f);
    EXPECT_TRUE (line.holdsOnlyZeros());

    line.write (0.25f);
    line.reset();
    EXPECT_TRUE (line.holdsOnlyZeros());
}

TEST (Effects, SilentBlocksLeftOutGiveTheSameOutputAsRunningEveryEffect)
{
    // An impulse into echoes and a reverb tail that die away to exactly zero, a long silence in
    // which the chain leaves blocks out, then noise: the output must be that of every effect run
    // on every block.
    for (const auto delayMix : { 0.0f, 0.6f })
    {
        EffectsRig rig (1);
        useFreeDelay (rig, delayMix, 0.3f);
        rig.set ("chorusMix", 0.3f);
        rig.set ("reverbMix", 0.4f);
        rig.processor().reset();

        // Half a minute: the reverb's tail at its default size is gone after about 20 s, and a line
        // counts as empty once a whole ring of zeros (8 s) has gone in.
        const auto silentLength = (size_t) blockSize * 2813;
        auto input = impulse (silentLength);
        auto out = rig.process (input)[0];
        EXPECT_TRUE (Access::delayLeft (rig.processor()).holdsOnlyZeros()) << "delay mix " << delayMix;
        EXPECT_TRUE (Access::reverb (rig.processor()).holdsOnlyZeros()) << "delay mix " << delayMix;

        const auto later = noise (3 * blockSize, 11);
        const auto laterOut = rig.process (later)[0];
        input.insert (input.end(), later.begin(), later.end());
        out.insert (out.end(), laterOut.begin(), laterOut.end());
        const auto expected = handWiredMono (rig.processor(), input);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << "delay mix " << delayMix << ", sample " << i;

        EXPECT_GT (std::abs (out.back()), 0.0f);
    }
}

TEST (Effects, AfterAPhraseEveryEffectFallsStill)
{
    // An idle track that has played: once the notes' release, the echoes and the reverb's tail have
    // died away, every effect holds only zeros again and leaves the silent blocks out.
    PreparedProcessor rig (testSampleRate, blockSize, 2);
    setPlain (rig.processor, "chorusMix", 0.5f);
    setPlain (rig.processor, "delaySync", 0.0f);
    setPlain (rig.processor, "delayMix", 0.35f);
    setPlain (rig.processor, "reverbMix", 0.35f);

    for (int block = 0; block < 30; ++block)
    {
        juce::MidiBuffer midi;

        for (const auto note : { 48, 55, 64, 67 })
        {
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), note);
            else if (block == 29)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), note);
        }

        rig.process (blockSize, midi);
    }

    auto& p = rig.processor;
    const auto still = [&p]
    {
        return Access::delayLeft (p).holdsOnlyZeros() && Access::delayRight (p).holdsOnlyZeros()
            && Access::reverb (p).holdsOnlyZeros();
    };

    // The echoes (feedback 0.35 every 375 ms) fall below the float range after about half a
    // minute, the lines then need 8 s of zeros, and the reverb rings on what they gave it.
    const auto limitBlocks = (int) (60.0 * testSampleRate / blockSize);
    int blocks = 0;

    for (; blocks < limitBlocks && ! still(); ++blocks)
        rig.process (blockSize);

    EXPECT_TRUE (still()) << "still ringing after " << blocks * blockSize / testSampleRate << " s";
    std::cout << "[ tail ] every effect still after " << blocks * blockSize / testSampleRate << " s" << std::endl;

    rig.process (blockSize);
    EXPECT_TRUE (isSilent (rig.buffer.getReadPointer (0), blockSize) && isSilent (rig.buffer.getReadPointer (1), blockSize));
    EXPECT_TRUE (still());
}

TEST (Effects, ANaNIsNoSilenceAndNoEffectLeavesOutABlockThatHoldsOne)
{
    std::vector<float> left (blockSize, 0.0f), right (blockSize, 0.0f);
    left[7] = -0.0f;
    EXPECT_TRUE (isSilent (left.data(), blockSize)) << "zeros of either sign";

    for (const auto notSilence : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::denorm_min(), -1.0e-30f })
    {
        for (int where : { 0, 127, 128, 300, blockSize - 1 })
        {
            auto samples = left;
            samples[(size_t) where] = notSilence;
            EXPECT_FALSE (isSilent (samples.data(), blockSize)) << notSilence << " at " << where;
            EXPECT_TRUE (isSilent (samples.data(), where)) << "the zeros before it";
        }
    }

    right[100] = std::numeric_limits<float>::quiet_NaN();

    EffectReverb reverb;
    reverb.setSampleRate (testSampleRate);
    ASSERT_TRUE (reverb.holdsOnlyZeros());
    EXPECT_TRUE (reverb.processStereo (left.data(), right.data(), blockSize)) << "a NaN into an empty reverb is processed";
    EXPECT_FALSE (reverb.holdsOnlyZeros());

    EffectDelayLine line (1000);
    line.prepare();
    line.write (std::numeric_limits<float>::quiet_NaN());

    for (int i = 0; i < 500; ++i)
        line.write (0.0f);

    EXPECT_FALSE (line.holdsOnlyZeros());
}

//==============================================================================
// An effect that has taken in a NaN starts afresh instead of carrying it for ever

struct NonFiniteCase
{
    const char* name;
    std::map<const char*, float> settings;
    std::function<void (EffectsRig&)> poison;
};

static void PrintTo (const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class EffectTakingANaN : public ::testing::TestWithParam<NonFiniteCase> {};

/** A block of noise with one NaN in its middle, through the whole chain. */
void feedANaN (EffectsRig& rig)
{
    auto signal = noise (blockSize, 5);
    signal[blockSize / 2] = std::numeric_limits<float>::quiet_NaN();
    rig.process (signal);
}

TEST_P (EffectTakingANaN, StartsAfreshAndGoesOnSounding)
{
    const auto& c = GetParam();
    EffectsRig rig;

    for (auto [id, value] : c.settings)
        rig.set (id, value);

    rig.settle();
    rig.process (noise ((size_t) testSampleRate / 4, 3));
    c.poison (rig);

    // Silence first, as an idle track gives, then sound again.
    const auto idle = rig.process (std::vector<float> ((size_t) testSampleRate / 4, 0.0f));
    const auto sounding = rig.process (noise ((size_t) testSampleRate, 4));

    for (const auto* output : { &idle, &sounding })
        for (const auto& channel : *output)
            for (size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE (std::isfinite (channel[i])) << (output == &idle ? "in the silence" : "in the sound") << ", sample " << i;

    for (const auto& channel : sounding)
        EXPECT_GT (*std::max_element (channel.end() - blockSize, channel.end()), 0.1f) << "sounds again";
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectTakingANaN, ::testing::Values (
    NonFiniteCase { "chorus at mix 0 fed a NaN", { { "chorusMix", 0.0f } }, feedANaN },
    NonFiniteCase { "chorus at mix 0.5 fed a NaN", { { "chorusMix", 0.5f } }, feedANaN },
    NonFiniteCase { "delay holding a NaN", { { "delaySync", 0.0f }, { "delayTime", 20.0f }, { "delayMix", 0.5f }, { "delayFeedback", 0.6f } },
                    [] (EffectsRig& rig)
                    {
                        Access::delayLeft (rig.processor()).write (std::numeric_limits<float>::quiet_NaN());
                        Access::delayRight (rig.processor()).write (std::numeric_limits<float>::infinity());
                    } },
    NonFiniteCase { "reverb at mix 0 fed a NaN", { { "reverbMix", 0.0f } },
                    [] (EffectsRig& rig)
                    {
                        std::vector<float> left (blockSize, std::numeric_limits<float>::quiet_NaN()), right (blockSize, 0.0f);
                        Access::reverb (rig.processor()).processStereo (left.data(), right.data(), blockSize);
                    } },
    NonFiniteCase { "mono reverb at mix 0.4 fed an infinity", { { "reverbMix", 0.4f } },
                    [] (EffectsRig& rig)
                    {
                        std::vector<float> samples (blockSize, std::numeric_limits<float>::infinity());
                        Access::reverb (rig.processor()).processMono (samples.data(), blockSize);
                    } }
), [] (const ::testing::TestParamInfo<NonFiniteCase>& caseInfo)
{
    std::string name;
    for (auto* c = caseInfo.param.name; *c != 0; ++c)
        name += std::isalnum ((unsigned char) *c) ? *c : '_';
    return name;
});

//==============================================================================
struct ReverbCase { const char* name; double sampleRate; bool stereo; };

class EffectReverbAgainstTheReferences : public ::testing::TestWithParam<ReverbCase> {};

// Run as the effects run it, with denormals flushed: the plain reverb's samples exactly, and close
// to the framework's. That one's denormal guard (x += 0.1f; x -= 0.1f) rounds every filter's state
// to a step of about 7e-9, or of a float's precision near 0.1 and above, twice a sample, and feeds
// the rounding back; it keeps its tail from ever ending, and at full scale and room size 1 it adds
// up to a few millionths of the output's level.
TEST_P (EffectReverbAgainstTheReferences, GivesThePlainReverbsSamplesAndTheFrameworksWithin100Decibels)
{
    const auto c = GetParam();
    const juce::ScopedNoDenormals noDenormals;
    EffectReverb reverb;
    ReferenceReverb plain (c.sampleRate, {});
    juce::Reverb framework;

    reverb.setSampleRate (c.sampleRate);
    framework.setSampleRate (c.sampleRate);
    reverb.reset();
    framework.reset();

    // Silence first (which an empty reverb leaves alone, except while a setting glides), then
    // noise in bursts with long silences between, and settings that change while it plays or rings.
    const auto input = noise (40000, 5);
    const float settings[][4] = { { 0.5f, 0.5f, 0.33f, 0.4f }, { 1.0f, 0.0f, 1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f, 1.0f },
                                  { 0.8f, 0.2f, 0.3f, 0.7f }, { 1.0f, 0.0f, 1.0f, 1.0f } };
    constexpr size_t length = 256;
    std::array<std::vector<float>, 2> samples, plainSamples, frameworkSamples;
    float largest = 0.0f, peak = 0.0f;

    for (int block = 0; block < 6000; ++block)
    {
        if (block % 150 == 50)
        {
            const auto* s = settings[(size_t) (block / 150) % std::size (settings)];
            juce::Reverb::Parameters p;
            p.roomSize = s[0];
            p.damping = s[1];
            p.wetLevel = s[2];
            p.dryLevel = s[3];
            reverb.setParameters (p);
            plain.setParameters (p);
            framework.setParameters (p);
        }

        const auto sounding = block % 1000 >= 100 && block % 1000 < 140;

        for (size_t ch = 0; ch < 2; ++ch)
        {
            samples[ch].resize (length);

            for (size_t i = 0; i < length; ++i)
            {
                const auto k = ((size_t) block * length + i) % input.size();
                samples[ch][i] = sounding ? input[ch == 0 ? k : input.size() - 1 - k] : 0.0f;
            }

            plainSamples[ch] = frameworkSamples[ch] = samples[ch];
        }

        if (c.stereo)
        {
            reverb.processStereo (samples[0].data(), samples[1].data(), (int) length);
            plain.processStereo (plainSamples[0].data(), plainSamples[1].data(), (int) length);
            framework.processStereo (frameworkSamples[0].data(), frameworkSamples[1].data(), (int) length);
        }
        else
        {
            reverb.processMono (samples[0].data(), (int) length);
            plain.processMono (plainSamples[0].data(), (int) length);
            framework.processMono (frameworkSamples[0].data(), (int) length);
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < length; ++i)
            {
                ASSERT_EQ (samples[ch][i], plainSamples[ch][i]) << c.name << ", block " << block << ", channel " << ch << ", sample " << i;
                largest = juce::jmax (largest, std::abs (samples[ch][i] - frameworkSamples[ch][i]));
                peak = juce::jmax (peak, std::abs (frameworkSamples[ch][i]));
            }
        }
    }

    std::cout << "[ difference ] " << c.name << ": largest " << largest << " from the framework's reverb, peak level " << peak << std::endl;
    EXPECT_GT (peak, 1.0f) << "the render rings loud";
    EXPECT_LE (largest, 1.0e-5f * peak);
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectReverbAgainstTheReferences, ::testing::Values (
    ReverbCase { "stereo48k", 48000.0, true }, ReverbCase { "mono44k", 44100.0, false },
    ReverbCase { "stereo96k", 96000.0, true }, ReverbCase { "stereo22k", 22050.0, true }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (Effects, ReverbKnowsWhenItHoldsOnlyZeros)
{
    EffectReverb reverb;
    reverb.setSampleRate (testSampleRate);
    EXPECT_TRUE (reverb.holdsOnlyZeros());

    std::vector<float> left (512, 0.0f), right (512, 0.0f);
    reverb.processStereo (left.data(), right.data(), 512);
    EXPECT_TRUE (reverb.holdsOnlyZeros()) << "silence into an empty reverb";

    left[3] = 0.5f;
    reverb.processStereo (left.data(), right.data(), 512);
    EXPECT_FALSE (reverb.holdsOnlyZeros());

    reverb.reset();
    EXPECT_TRUE (reverb.holdsOnlyZeros());
}

//==============================================================================
struct TailCase { float roomSize, damping; double sampleRate; bool stereo; double withinSeconds; };

class ReverbTail : public ::testing::TestWithParam<TailCase> {};

// With denormals flushed, a tail falls by the comb feedback (0.7 + 0.28 x room size) on each trip
// round a comb until it is smaller than the smallest normal float, and is then exactly zero: from
// full scale that is about ln (1.5 / 1.2e-38) / -ln (feedback) trips of the longest comb (37 ms).
// Each stated time is that, undamped, and a tenth more. All the way the reverb gives the plain
// reverb's samples, so no part of the tail is cut off when it starts leaving blocks out.
TEST_P (ReverbTail, EndsInExactZerosWithinItsTimeAndThenHoldsOnlyZeros)
{
    const auto c = GetParam();
    const juce::ScopedNoDenormals noDenormals;
    juce::Reverb::Parameters p;
    p.roomSize = c.roomSize;
    p.damping = c.damping;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;

    EffectReverb reverb;
    reverb.setParameters (p);
    reverb.setSampleRate (c.sampleRate);
    ReferenceReverb plain (c.sampleRate, p);

    const auto input = noise ((size_t) c.sampleRate, 13);
    std::vector<float> left (blockSize), right (blockSize), plainLeft (blockSize), plainRight (blockSize);
    int block = 0;

    const auto run = [&]
    {
        plainLeft = left;
        plainRight = right;

        if (c.stereo)
        {
            reverb.processStereo (left.data(), right.data(), blockSize);
            plain.processStereo (plainLeft.data(), plainRight.data(), blockSize);
        }
        else
        {
            reverb.processMono (left.data(), blockSize);
            plain.processMono (plainLeft.data(), blockSize);
        }

        ++block;
        return left == plainLeft && right == plainRight;
    };

    for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)   // a second of full-scale noise
    {
        std::copy_n (input.begin() + (long) start, blockSize, left.begin());
        std::copy_n (input.rbegin() + (long) start, blockSize, right.begin());
        ASSERT_TRUE (run()) << "block " << block;
    }

    const auto silentFrom = block;
    const auto secondsSilent = [&] { return (block - silentFrom) * blockSize / c.sampleRate; };
    const auto runSilent = [&]
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        return run();
    };

    while (secondsSilent() < c.withinSeconds && ! reverb.holdsOnlyZeros())
        ASSERT_TRUE (runSilent()) << "after " << secondsSilent() << " s of silence";

    ASSERT_TRUE (reverb.holdsOnlyZeros()) << "still ringing after " << secondsSilent() << " s";
    std::cout << "[ tail ] room size " << c.roomSize << ", damping " << c.damping << " at " << c.sampleRate
              << " Hz: exactly zero after " << secondsSilent() << " s" << std::endl;

    // From here a silent block is left out: silence out, as the plain reverb gives, nothing held.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (runSilent());
        EXPECT_TRUE (isSilent (left.data(), blockSize) && isSilent (right.data(), blockSize));
        EXPECT_TRUE (reverb.holdsOnlyZeros());
    }
}

INSTANTIATE_TEST_SUITE_P (Effects, ReverbTail, ::testing::Values (
    TailCase { 0.0f,  0.0f,  48000.0, true,  10.0 },
    TailCase { 0.25f, 1.0f,  48000.0, true,  14.0 },
    TailCase { 0.55f, 0.45f, 48000.0, true,  23.0 },
    TailCase { 0.75f, 0.0f,  48000.0, true,  38.0 },
    TailCase { 1.0f,  0.0f,  48000.0, true,  178.0 },
    TailCase { 1.0f,  0.45f, 44100.0, false, 178.0 },
    TailCase { 1.0f,  0.0f,  96000.0, true,  178.0 }),
    [] (const auto& caseInfo)
    {
        const auto& c = caseInfo.param;
        return "size" + std::to_string (juce::roundToInt (c.roomSize * 100)) + "damping" + std::to_string (juce::roundToInt (c.damping * 100))
             + (c.stereo ? "stereo" : "mono") + std::to_string ((int) c.sampleRate);
    });

} // namespace
