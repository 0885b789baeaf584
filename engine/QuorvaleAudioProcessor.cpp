#include "QuorvaleAudioProcessor.h"

#include "QuorvaleAudioProcessorEditor.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int numVoices = 16;
constexpr double internalClockBpm = 120.0;

// The pattern generators reserve their note-off lists for tempos up to 1000 BPM.
constexpr double slowestTempo = 1.0;
constexpr double fastestTempo = 999.0;

/** The tempo the clock runs at for what a host reports: below 1 BPM, not a number or infinite
    counts as 1 BPM, faster than the patterns are sized for as the fastest they are. */
double clockTempo (double hostBpm) noexcept
{
    if (! std::isfinite (hostBpm) || hostBpm < slowestTempo)
        return slowestTempo;

    return juce::jmin (hostBpm, fastestTempo);
}

/** Whether the beat grid can be placed at a host's position; NaN and the infinities fail too. */
bool isUsablePosition (double ppq) noexcept
{
    return std::abs (ppq) < largestGridPosition;
}
} // namespace

QuorvaleAudioProcessor::QuorvaleAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    settleParameterDefaults (apvts);

    for (int voiceIndex = 0; voiceIndex < numVoices; ++voiceIndex)
        synth.addVoice (new SynthVoice (apvts, &lfoBuffer, voiceIndex));

    synth.addSound (new SynthSound());
}

QuorvaleAudioProcessor::~QuorvaleAudioProcessor() = default;

const juce::String QuorvaleAudioProcessor::getName() const
{
    return "quorvale beta";
}

void QuorvaleAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    lfoBuffer.resize ((size_t) juce::jmax (1, maximumExpectedSamplesPerBlock));

    preparePatternGenerators (maximumExpectedSamplesPerBlock);

    synth.setCurrentPlaybackSampleRate (newSampleRate);

    const auto numOutputChannels = getTotalNumOutputChannels();
    effectsBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) effectsBlockSize,
                                        (juce::uint32) juce::jmax (1, numOutputChannels) };
    chorus.prepare (spec);

    delayLeft.prepare();
    delayRight.prepare();

    reverb.setSampleRate (newSampleRate);

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = findVoice (i))
            voice->prepareVoice (newSampleRate, numOutputChannels);

    // What is sized now starts from the same state as after a host's reset, so the two never differ.
    reset();
}

void QuorvaleAudioProcessor::releaseResources() {}

/*  Hosts reset when they stop processing, before a bounce and after a jump, and expect the next
    block to sound as if the instrument had just been prepared: no tail of the last pass, no phase
    carried over, the same output for the same input. Nothing here allocates, and the parameters
    and the values published for the editor stay as they are.
*/
void QuorvaleAudioProcessor::reset()
{
    internalPpq = 0.0;
    lfoPhase = 0.0;
    resetPatternGenerators();

    // The chorus and the reverb glide to new settings; given them first, they start settled on
    // the sound's own instead of gliding there from whatever they held.
    applyChorusAndReverbSettings();
    resetEffects();

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = findVoice (i))
            voice->resetVoice();
}

void QuorvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    buffer.clear();
    mergeKeyboardEvents (midi, numSamples);

    bypassed = false;

    const auto clock = readPlayHead (numSamples);
    displayBpm = clock.bpm;
    hostClock = clock.hostClock;
    transportPlaying = clock.playing;

    renderLfo (numSamples, clock);
    processMidiPatterns (midi, numSamples, clock);
    synth.renderNextBlock (buffer, midi, 0, numSamples);
    processEffects (buffer, clock);
}

/*  A host bypasses the instrument through the bypass parameter that the plug-in client adds. The
    instrument is silent then, and what it played is over: the first bypassed block ends every
    voice, pattern, held note and effect tail, as a host's reset does, so that none of it (a note
    whose key went up meanwhile, an arpeggio, hold's notes, an echo) comes back when the bypass
    ends; the instrument picks up from silence, without a click.
    While bypassed, keys that go down start nothing, the on-screen keyboard's included, so none
    waits to sound when the bypass ends. Every other event still reaches the synthesiser, whose
    voices are all silent, so that a pedal lifted or a wheel moved meanwhile is where the player
    left it; and the on-screen keyboard still shows the keys going down and up.
*/
void QuorvaleAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    buffer.clear();
    mergeKeyboardEvents (midi, numSamples);

    if (! std::exchange (bypassed, true))
    {
        reset();
        currentSeqStep = -1;
    }

    // The pattern generators' storage is free while they do not run.
    auto& withoutKeysDown = patternOutput;
    withoutKeysDown.clear();

    for (const auto metadata : midi)
    {
        // Read from the bytes: a MidiMessage made of a long system-exclusive message allocates.
        const auto keyGoesDown = metadata.numBytes >= 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] > 0;

        if (! keyGoesDown)
            withoutKeysDown.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }

    synth.renderNextBlock (buffer, withoutKeysDown, 0, numSamples);
    midi.clear();
}

/** Shows the block's keys on the on-screen keyboard and adds the keyboard's own events to the
    block, spread over it. A block of no samples has nowhere to put them: they wait for the next. */
void QuorvaleAudioProcessor::mergeKeyboardEvents (juce::MidiBuffer& midi, int numSamples)
{
    if (numSamples > 0)
        keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
}

ClockPosition QuorvaleAudioProcessor::readPlayHead (int numSamples)
{
    ClockPosition clock;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const auto bpm = position->getBpm();
            const auto ppq = position->getPpqPosition();

            // A position the grid cannot use counts as none: the patterns run on the internal clock.
            if (bpm.hasValue() && ppq.hasValue() && isUsablePosition (*ppq))
            {
                clock.ppq = *ppq;
                clock.bpm = clockTempo (*bpm);
                clock.playing = position->getIsPlaying();
                clock.hostClock = true;
                return clock;
            }
        }
    }

    clock.ppq = internalPpq;
    internalPpq += (double) numSamples / sampleRate * internalClockBpm / 60.0;
    return clock;
}

double QuorvaleAudioProcessor::getTailLengthSeconds() const
{
    auto seconds = (double) params.release.get();

    if (params.delayMix.get() > 0.001f)
        seconds = juce::jmax (seconds, 4.0);

    if (params.reverbMix.get() > 0.001f)
        seconds = juce::jmax (seconds, 8.0);

    return seconds;
}

bool QuorvaleAudioProcessor::acceptsMidi() const  { return true; }
bool QuorvaleAudioProcessor::producesMidi() const { return false; }
bool QuorvaleAudioProcessor::hasEditor() const    { return true; }

juce::AudioProcessorEditor* QuorvaleAudioProcessor::createEditor()
{
    return new QuorvaleAudioProcessorEditor (*this);
}

int QuorvaleAudioProcessor::getNumPrograms()                               { return 1; }
int QuorvaleAudioProcessor::getCurrentProgram()                            { return 0; }
void QuorvaleAudioProcessor::setCurrentProgram (int)                       {}
const juce::String QuorvaleAudioProcessor::getProgramName (int)            { return {}; }
void QuorvaleAudioProcessor::changeProgramName (int, const juce::String&)  {}

bool QuorvaleAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
SynthVoice* QuorvaleAudioProcessor::findVoice (int index) const
{
    if (index < 0 || index >= synth.getNumVoices())
        return nullptr;

    // getVoice holds the synthesiser's lock for the look-up alone; the voice lives as long as we do.
    return dynamic_cast<SynthVoice*> (synth.getVoice (index));
}

bool QuorvaleAudioProcessor::grabVoice (int index)
{
    auto* voice = findVoice (index);

    if (voice == nullptr || ! voice->getSnapshot().active)
        return false;

    voice->setHeld (true);
    return true;
}

void QuorvaleAudioProcessor::releaseVoice (int index)
{
    if (auto* voice = findVoice (index))
        voice->setHeld (false);
}

void QuorvaleAudioProcessor::setVoicePosition (int index, float x, float y, float z)
{
    if (auto* voice = findVoice (index))
        voice->setOrbitPosition (x, y, z);
}

std::vector<VoiceSnapshot> QuorvaleAudioProcessor::getVoiceSnapshots() const
{
    std::vector<VoiceSnapshot> snapshots;
    snapshots.reserve ((size_t) synth.getNumVoices());

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = findVoice (i))
            snapshots.push_back (voice->getSnapshot());

    return snapshots;
}

TransportState QuorvaleAudioProcessor::getTransportState() const
{
    return { displayBpm.load(), currentSeqStep.load(), hostClock.load(), transportPlaying.load() };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvaleAudioProcessor();
}
