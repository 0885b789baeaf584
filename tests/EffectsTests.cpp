#include "TestSupport.h"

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

/** The framework's own chorus, linear delay line and reverb, wired by hand for one channel at the
    rig's current settings, their gliding settings settled as a reset leaves them: what the effects
    chain must give, sample for sample. */
std::vector<float> handWiredMono (QuorvaleAudioProcessor& p, const std::vector<float>& input)
{
    juce::dsp::Chorus<float> chorus;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line { 384000 };
    juce::Reverb reverb;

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

    chorus.prepare ({ testSampleRate, (juce::uint32) blockSize, 1 });
    setChorus();
    chorus.reset();
    line.prepare ({ testSampleRate, (juce::uint32) blockSize, 1 });
    line.reset();
    line.setDelay ((float) freeDelaySamples);
    reverb.setParameters (reverbParameters);
    reverb.setSampleRate (testSampleRate);
    reverb.reset();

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
    // An impulse into echoes that die away to exactly zero, a long silence in which the chain can
    // leave blocks out, then noise: the output must be that of every effect run on every block.
    for (const auto delayMix : { 0.0f, 0.6f })
    {
        EffectsRig rig (1);
        useFreeDelay (rig, delayMix, 0.3f);
        rig.set ("chorusMix", 0.3f);
        rig.set ("reverbMix", 0.4f);
        rig.processor().reset();

        // Ten seconds: a line counts as empty once a whole ring of zeros (8 s) has gone in.
        auto input = impulse ((size_t) blockSize * 938);
        const auto later = noise (3 * blockSize, 11);
        std::copy (later.begin(), later.end(), input.end() - (long) later.size());

        const auto out = rig.process (input)[0];
        const auto expected = handWiredMono (rig.processor(), input);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << "delay mix " << delayMix << ", sample " << i;

        EXPECT_GT (std::abs (out.back()), 0.0f);
    }
}
//==============================================================================
struct ReverbCase { const char* name; double sampleRate; bool stereo; };

class EffectReverbAgainstTheFramework : public ::testing::TestWithParam<ReverbCase> {};

TEST_P (EffectReverbAgainstTheFramework, GivesTheSameSamplesAsTheFrameworksReverb)
{
    const auto c = GetParam();
    EffectReverb reverb;
    juce::Reverb framework;

    reverb.setSampleRate (c.sampleRate);
    framework.setSampleRate (c.sampleRate);
    reverb.reset();
    framework.reset();

    // Silence first (which an empty reverb leaves alone, except while a setting glides), then
    // noise in bursts with silence between, and settings that change while it plays or rings.
    const auto input = noise (40000, 5);
    std::vector<float> left (256), right (256), expectedLeft (256), expectedRight (256);
    const float settings[][4] = { { 0.5f, 0.5f, 0.33f, 0.4f }, { 1.0f, 0.0f, 1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f, 1.0f },
                                  { 0.8f, 0.2f, 0.3f, 0.7f } };

    for (int block = 0; block < 2000; ++block)
    {
        if (block % 150 == 50)
        {
            const auto* s = settings[(block / 150) % 4];
            juce::Reverb::Parameters p;
            p.roomSize = s[0];
            p.damping = s[1];
            p.wetLevel = s[2];
            p.dryLevel = s[3];
            reverb.setParameters (p);
            framework.setParameters (p);
        }

        const auto sounding = block % 500 >= 100 && block % 500 < 140;

        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto k = ((size_t) block * left.size() + i) % input.size();
            left[i] = expectedLeft[i] = sounding ? input[k] : 0.0f;
            right[i] = expectedRight[i] = sounding ? input[input.size() - 1 - k] : 0.0f;
        }

        if (c.stereo)
        {
            reverb.processStereo (left.data(), right.data(), (int) left.size());
            framework.processStereo (expectedLeft.data(), expectedRight.data(), (int) left.size());
        }
        else
        {
            reverb.processMono (left.data(), (int) left.size());
            framework.processMono (expectedLeft.data(), (int) left.size());
        }

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], expectedLeft[i]) << c.name << ", block " << block << ", sample " << i;
            ASSERT_EQ (right[i], expectedRight[i]) << c.name << ", block " << block << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectReverbAgainstTheFramework, ::testing::Values (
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

    // Its denormal guard rounds the tail to multiples of about 7e-9, and the feedback keeps such
    // a residue circulating, so a tail never comes back to exactly zero by itself; a reset does.
    reverb.reset();
    EXPECT_TRUE (reverb.holdsOnlyZeros());
}

} // namespace
