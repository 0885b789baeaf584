// Renders through the real processor at 48 kHz in 512-sample blocks and prints, per scenario, how
// many times faster than real time it runs on one core, what one voice costs per sample, and how
// far the slowest block lies from the median one. The idle scenarios also run as a group of
// instances in one thread, as a session with many idle tracks does; their block time is that of
// the whole group. A scenario may first play a while untimed, so that what is timed is the
// state it leaves behind.
//
//   QuorvaleRenderBench [seconds per scenario, default 10] [only the scenarios whose name has this text]

#include "QuorvaleAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Scenario
{
    const char* name;
    std::function<void (juce::AudioProcessorValueTreeState&)> setUp;
    std::function<void (int block, juce::MidiBuffer&)> midiForBlock;
    int instances = 1;
    double untimedSeconds = 0.0;   // played before the timed blocks start
};

struct Figures
{
    double realTimeFactor = 0.0;
    double nanosecondsPerVoiceSample = 0.0;   // 0 when no voice sounded
    double meanVoices = 0.0;
    double slowestBlockMicroseconds = 0.0;
    double medianBlockMicroseconds = 0.0;
};

double threadCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
}

void set (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue)
{
    writeParameterPlainValue (state, id, plainValue);
}

void effectsOff (juce::AudioProcessorValueTreeState& state)
{
    set (state, "chorusMix", 0.0f);
    set (state, "delayMix", 0.0f);
    set (state, "reverbMix", 0.0f);
}

void effectsOn (juce::AudioProcessorValueTreeState& state)
{
    set (state, "chorusMix", 0.5f);
    set (state, "delayMix", 0.35f);
    set (state, "delaySync", 0.0f);
    set (state, "reverbMix", 0.35f);
}

/** A few notes of a phrase in the first half second, all let go again. */
void playPhrase (int block, juce::MidiBuffer& midi)
{
    struct Event { int block, note; bool on; };
    static constexpr Event phrase[] { { 0, 48, true }, { 0, 55, true }, { 10, 64, true }, { 20, 67, true },
                                      { 30, 48, false }, { 30, 55, false }, { 40, 64, false }, { 45, 67, false } };

    for (const auto& e : phrase)
        if (e.block == block)
            midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                                : juce::MidiMessage::noteOff (1, e.note), 0);
}

/** Long enough for everything the phrase left in the effects to die away at the effects settings
    above: the delay's repeats (feedback 0.35 every 375 ms) fall below the float range after about
    half a minute, its line then takes 8 s to fill with zeros, and the reverb's tail ends in that
    time too; every effect is still after about 40 s. More than twice that, so the timed blocks
    show the idle state and not the end of a tail. */
constexpr double tailsDieAwaySeconds = 90.0;

/** Sixteen notes across four octaves, struck in the first block. */
void strikeSixteen (int block, juce::MidiBuffer& midi)
{
    if (block == 0)
        for (int i = 0; i < 16; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i * 3, (juce::uint8) 100), i);
}

Figures run (const Scenario& scenario, int numBlocks)
{
    std::vector<std::unique_ptr<QuorvaleAudioProcessor>> processors;

    for (int i = 0; i < scenario.instances; ++i)
    {
        processors.push_back (std::make_unique<QuorvaleAudioProcessor>());
        scenario.setUp (processors.back()->apvts);
        processors.back()->prepareToPlay (sampleRate, blockSize);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    std::vector<double> blockMicroseconds;
    blockMicroseconds.reserve ((size_t) numBlocks);
    double cpuSeconds = 0.0;
    double voiceSamples = 0.0;
    const auto untimedBlocks = (int) std::ceil (scenario.untimedSeconds * sampleRate / blockSize);

    for (int block = 0; block < untimedBlocks; ++block)
    {
        for (auto& processor : processors)
        {
            midi.clear();
            scenario.midiForBlock (block, midi);
            processor->processBlock (buffer, midi);
        }
    }

    for (int block = untimedBlocks; block < untimedBlocks + numBlocks; ++block)
    {
        // The rendering thread's own CPU time: a block during which the machine ran something
        // else is not counted as slow.
        double blockSeconds = 0.0;

        for (auto& processor : processors)
        {
            midi.clear();
            scenario.midiForBlock (block, midi);

            const auto cpuStart = threadCpuSeconds();
            processor->processBlock (buffer, midi);
            blockSeconds += threadCpuSeconds() - cpuStart;

            int activeVoices = 0;
            for (int i = 0; i < processor->synth.getNumVoices(); ++i)
                activeVoices += processor->synth.getVoice (i)->isVoiceActive() ? 1 : 0;

            voiceSamples += (double) activeVoices * blockSize;
        }

        cpuSeconds += blockSeconds;
        blockMicroseconds.push_back (blockSeconds * 1.0e6);
    }

    for (auto& processor : processors)
        processor->releaseResources();

    Figures figures;
    figures.realTimeFactor = (double) numBlocks * blockSize / sampleRate / juce::jmax (1.0e-9, cpuSeconds);
    figures.nanosecondsPerVoiceSample = voiceSamples > 0.0 ? cpuSeconds * 1.0e9 / voiceSamples : 0.0;
    figures.meanVoices = voiceSamples / ((double) numBlocks * blockSize * scenario.instances);

    // The first block starts the notes and warms the caches; it says nothing about steady running.
    std::vector<double> steady (blockMicroseconds.begin() + juce::jmin (1, numBlocks - 1), blockMicroseconds.end());
    std::sort (steady.begin(), steady.end());
    figures.slowestBlockMicroseconds = steady.back();
    figures.medianBlockMicroseconds = steady[steady.size() / 2];
    return figures;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto seconds = argc > 1 ? juce::jmax (0.1, std::atof (argv[1])) : 10.0;
    const auto numBlocks = juce::jmax (2, (int) (seconds * sampleRate / blockSize));

   #if JUCE_DEBUG || ! defined (NDEBUG)
    std::printf ("warning: not a Release build; the figures below overstate the cost\n");
   #endif

    const auto tailReleaseBlock = (int) (0.1 * sampleRate / blockSize);

    const std::vector<Scenario> scenarios {
        { "idle",
          [] (auto&) {},
          [] (int, juce::MidiBuffer&) {} },
        { "idle, chorus+delay+reverb",
          effectsOn,
          [] (int, juce::MidiBuffer&) {} },
        { "32 idle instances, chorus+delay+reverb",
          effectsOn,
          [] (int, juce::MidiBuffer&) {},
          32 },
        { "idle after playing, chorus+delay+reverb",
          effectsOn,
          playPhrase,
          1,
          tailsDieAwaySeconds },
        { "32 idle instances after playing, chorus+delay+reverb",
          effectsOn,
          playPhrase,
          32,
          tailsDieAwaySeconds },
        { "16 voices, effects off",
          effectsOff,
          strikeSixteen },
        { "16 voices, chorus+delay+reverb",
          effectsOn,
          strikeSixteen },
        { "arpeggiator + sequencer",
          [] (auto& state)
          {
              effectsOff (state);
              set (state, "arpEnabled", 1.0f);
              set (state, "seqEnabled", 1.0f);
          },
          [] (int block, juce::MidiBuffer& midi)
          {
              if (block == 0)
                  for (const auto note : { 48, 55, 60, 63 })
                      midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
          } },
        { "release tail (8 s, delay, reverb)",
          [] (auto& state)
          {
              effectsOn (state);
              set (state, "release", 8.0f);
              set (state, "delayFeedback", 0.9f);
          },
          [tailReleaseBlock] (int block, juce::MidiBuffer& midi)
          {
              strikeSixteen (block, midi);
              if (block == tailReleaseBlock)
                  for (int i = 0; i < 16; ++i)
                      midi.addEvent (juce::MidiMessage::noteOff (1, 36 + i * 3), 0);
          } },
    };

    std::printf ("%.1f s per scenario at %.0f Hz in blocks of %d samples\n\n", seconds, sampleRate, blockSize);
    std::printf ("%-52s %12s %10s %12s %12s %12s %9s\n", "scenario", "x real time", "voices", "ns/voice-smp",
                 "median us", "slowest us", "slow/med");

    const juce::String only (argc > 2 ? argv[2] : "");

    for (const auto& scenario : scenarios)
    {
        if (! juce::String (scenario.name).contains (only))
            continue;

        const auto f = run (scenario, numBlocks);
        char perVoice[32] = "-";

        if (f.nanosecondsPerVoiceSample > 0.0)
            std::snprintf (perVoice, sizeof (perVoice), "%.1f", f.nanosecondsPerVoiceSample);

        std::printf ("%-52s %12.1f %10.2f %12s %12.1f %12.1f %9.1f\n", scenario.name, f.realTimeFactor, f.meanVoices,
                     perVoice, f.medianBlockMicroseconds, f.slowestBlockMicroseconds,
                     f.slowestBlockMicroseconds / juce::jmax (1.0e-9, f.medianBlockMicroseconds));
    }

    return 0;
}
