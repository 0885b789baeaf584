#include "SynthVoice.h"

#include "CycleShapes.h"
#include "ExactComparison.h"
#include "FastMath.h"
#include "RandomJump.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// π (3 − √5): successive voices start their orbits as far apart as the circle allows.
constexpr double goldenAngle = 2.399963229728653;

constexpr float farDepthGain = 0.72f;
constexpr float minimumCutoff = 30.0f;
constexpr float highestCutoff = 20000.0f;

// The position and level that the voice publishes at every sample stand alone: no reader relies
// on their order against any other access, so a release store (a plain move on x86, where a
// sequentially consistent store costs a locked exchange) gives the editor the same values. The
// hold hand-over flags keep their sequentially consistent accesses.
constexpr auto published = std::memory_order_release;

enum LfoDestination
{
    destNone, destPitch, destOscMix, destDetune, destNoise, destCutoff, destResonance,
    destFilterEnv, destDrive, destSpread, destDepth, destMotion, destOutput
};

/** sin and cos of an angle within ±0.9 (the orbit's elevation), by Taylor series to x^11 and
    x^12: the truncation error is below 5e-11, far below the float resolution of the position. */
inline void smallAngleSinCos (double e, double& sine, double& cosine) noexcept
{
    const auto e2 = e * e;
    sine = e * (1.0 + e2 * (-1.0 / 6.0 + e2 * (1.0 / 120.0 + e2 * (-1.0 / 5040.0 + e2 * (1.0 / 362880.0
             + e2 * (-1.0 / 39916800.0))))));
    cosine = 1.0 + e2 * (-0.5 + e2 * (1.0 / 24.0 + e2 * (-1.0 / 720.0 + e2 * (1.0 / 40320.0
             + e2 * (-1.0 / 3628800.0 + e2 * (1.0 / 479001600.0))))));
}

/** sin x for 0 <= x <= π/2 by its Taylor series to x^13: truncation error below 7e-10, under the
    float resolution. */
inline float quarterTurnSine (float x) noexcept
{
    const auto x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f
             + x2 * (-1.0f / 39916800.0f + x2 * (1.0f / 6227020800.0f)))))));
}

/** A unit phasor that turns by a fixed angle per step: sin and cos of a steadily advancing angle
    by one complex multiplication instead of two library calls. It is set afresh from the angle at
    every render call and after every wrap of the orbit, so rounding never builds up for long. */
struct Phasor
{
    double cosine = 1.0, sine = 0.0;

    void setAngle (double angle) noexcept   { cosine = std::cos (angle); sine = std::sin (angle); }

    void turnBy (const Phasor& step) noexcept
    {
        const auto c = cosine * step.cosine - sine * step.sine;
        sine = sine * step.cosine + cosine * step.sine;
        cosine = c;
    }
};

/** The oscillators' waveforms in the order of their choice: Saw, Square, Sine. */
CycleShape oscillatorCycleShape (int waveform) noexcept
{
    switch (waveform)
    {
        case 1:  return CycleShape::square;
        case 2:  return CycleShape::sine;
        default: return CycleShape::saw;
    }
}
} // namespace

//==============================================================================
void VoiceFilter::computeCoefficients (const float* cutoffsHz, const float* R2, float* g, float* h, int n) const noexcept
{
    // g = tan (π fc / rate) = sin (π fc / rate) / sin (π (rate/2 − fc) / rate). The second angle
    // comes from a subtraction that is exact where fc is near half the rate, which keeps the
    // digits that matter where the tangent grows steep; subtracting the first angle from π/2
    // would lose them. No branch either, so the loop vectorises.
    const auto radiansPerHz = (float) (juce::MathConstants<double>::pi / sampleRate);
    const auto halfRate = (float) (sampleRate / 2.0);

    for (int i = 0; i < n; ++i)
    {
        g[i] = quarterTurnSine (radiansPerHz * cutoffsHz[i]) / quarterTurnSine (radiansPerHz * (halfRate - cutoffsHz[i]));
        h[i] = 1.0f / (1.0f + R2[i] * g[i] + g[i] * g[i]);
    }
}

//==============================================================================
SynthVoice::SynthVoice (juce::AudioProcessorValueTreeState& state, const std::vector<float>* lfoValues, int index)
    : apvts (state), lfoBuffer (lfoValues), voiceIndex (index)
{
    filter.setType (VoiceFilter::Type::lowpass);
}

SynthVoice::~SynthVoice() = default;

float SynthVoice::maximumCutoff (double rate) noexcept
{
    return (float) juce::jmin ((double) highestCutoff, 0.49 * rate);
}

void SynthVoice::prepareVoice (double newSampleRate, int /*numOutputChannels*/)
{
    // One filter state serves every output channel, so the channel count needs no storage; with
    // no output channel at all the voice still runs its notes and simply writes nothing.
    sampleRate = newSampleRate;
    adsr.setSampleRate (newSampleRate);
    filter.prepare (newSampleRate);
}

void SynthVoice::resetVoice()
{
    adsr.reset();
    filter.reset();
    noiseRandom.setSeed (noiseSeed);
    phase1 = phase2 = 0.0;
    orbitAngle = 0.0;
    clearCurrentNote();

    releaseDeferred = false;
    stopRequested = false;
    active = false;
    level = 0.0f;
}

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SynthSound*> (sound) != nullptr;
}

void SynthVoice::startNote (int midiNoteNumber, float newVelocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    noteFrequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
    velocity = newVelocity;
    pitchWheel = currentPitchWheelPosition;
    phase1 = phase2 = 0.0;
    orbitAngle = voiceIndex * goldenAngle;
    filter.reset();
    updatePhaseIncrement();
    adsr.noteOn();

    note = midiNoteNumber;
    active = true;
    releaseDeferred = false;
    stopRequested = false;
}

/*  The hold hand-over without a lock.

    The editor releases a hold with "clear held, then take releaseDeferred"; a note-off on the
    audio thread defers with "set releaseDeferred, then look at held again". All four accesses are
    sequentially consistent, so at least one side sees the other's write: either the editor's take
    finds the deferral (and turns it into a stop request for the next render call), or this second
    look finds the hold gone. In that case the audio thread takes the deferral back itself; the
    exchange makes sure exactly one side ends up owning it, so the note-off is neither lost nor
    applied twice.
*/
void SynthVoice::stopNote (float, bool allowTailOff)
{
    if (held)
    {
        releaseDeferred = true;

        if (held || ! releaseDeferred.exchange (false))
            return;
    }

    releaseEnvelopeOrCut (allowTailOff);
}

void SynthVoice::releaseEnvelopeOrCut (bool allowTailOff)
{
    if (allowTailOff)
    {
        adsr.noteOff();
        return;
    }

    adsr.reset();
    clearCurrentNote();
    active = false;
}

void SynthVoice::pitchWheelMoved (int newPitchWheelValue)
{
    pitchWheel = newPitchWheelValue;
    updatePhaseIncrement();
}

void SynthVoice::controllerMoved (int, int) {}

void SynthVoice::updatePhaseIncrement()
{
    const auto semitones = ((pitchWheel - 8192) / 8192.0) * 2.0;
    phaseIncrement = std::pow (2.0, semitones / 12.0) * noteFrequency / sampleRate;
}

void SynthVoice::setHeld (bool shouldHold)
{
    held = shouldHold;

    if (! shouldHold && releaseDeferred.exchange (false))
        stopRequested = true;
}

void SynthVoice::setOrbitPosition (float newX, float newY, float newZ)
{
    x = juce::jlimit (-1.0f, 1.0f, newX);
    y = juce::jlimit (-1.0f, 1.0f, newY);
    z = juce::jlimit (-1.0f, 1.0f, newZ);
}

VoiceSnapshot SynthVoice::getSnapshot() const
{
    return { voiceIndex, active.load(), held.load(), note.load(), x.load(), y.load(), z.load(), level.load() };
}

void SynthVoice::endNote()
{
    clearCurrentNote();
    active = false;
    level = 0.0f;
}

//==============================================================================
SynthVoice::CallSettings SynthVoice::readCallSettings()
{
    adsrParams.attack = params.attack.get();
    adsrParams.decay = params.decay.get();
    adsrParams.sustain = params.sustain.get();
    adsrParams.release = params.release.get();
    adsr.setParameters (adsrParams);

    CallSettings s;
    s.waveform1 = params.waveform.asInt();
    s.waveform2 = params.waveform2.asInt();
    s.oscMix = params.oscMix.get();
    s.detune = params.detune.get();
    s.noise = params.noise.get();
    s.cutoff = params.cutoff.get();
    s.resonance = params.resonance.get();
    s.filterEnv = params.filterEnv.get();
    s.filterType = params.filterType.asInt();
    s.keyTrack = params.filterKeyTrack.get();
    s.spread = params.spread.get();
    s.depth = params.depth.get();
    s.motion = params.motion.get();
    s.gain = juce::Decibels::decibelsToGain (params.gain.get());

    for (size_t slot = 0; slot < numLfoSlots; ++slot)
        s.destination[slot] = juce::jlimit (0, numLfoDestinations - 1, params.lfoDestination[slot].asInt());

    for (size_t slot = 0; slot < numLfoSlots; ++slot)
        s.amount[slot] = params.lfoAmount[slot].get();

    return s;
}

/*  Each value is computed once and only when it can change: sums of LFO slots only for the
    destinations a slot aims at, the pitch and output factors only when their sum is not 0 (2^0 is
    exactly 1), the key-tracking factor and the drive gain only when their inputs change, the
    filter coefficients only in chunks where the envelope, key tracking or resonance move (and
    then by series the compiler vectorises, since a filter envelope in its attack, decay or
    release moves them at every sample), and the orbit's angles by a turning phasor.

    The samples go in chunks of 32 through short loops instead of one long one. Only what depends
    on the sample before runs in sample order: the orbit's angles, the envelope, the oscillator
    phases, the noise draws, and the per-sample reads of the shared values (hold, held position,
    note, drive). Everything else is plain arithmetic over the chunk that the compiler vectorises:
    the LFO sums and the settings they modulate before that pass; after it the orbit's position,
    depth gain and pan, the waveforms, mix and drive, the filter coefficients (only in chunks
    where they move), the saturator, then the filter, whose state makes each sample wait for the
    one before, and the output. The arithmetic per sample is the same as one loop's. The position
    and level for the editor are published once per chunk.
*/
void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (getCurrentlyPlayingNote() < 0)
        return;

    if (stopRequested.exchange (false))
        adsr.noteOff();

    const auto s = readCallSettings();

    filter.setType (s.filterType == 1 ? VoiceFilter::Type::bandpass
                  : s.filterType == 2 ? VoiceFilter::Type::highpass
                                      : VoiceFilter::Type::lowpass);

    // The destinations some LFO slot aims at; every other one has the sum 0 at every sample.
    std::array<bool, numLfoDestinations> targeted {};

    for (auto destination : s.destination)
        targeted[(size_t) destination] = destination != destNone;

    const auto* lfoValues = lfoBuffer->data();
    const auto lfoSize = (int) lfoBuffer->size();

    const auto numChannels = buffer.getNumChannels();
    auto* left  = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // Noise that stays at level 0 for the whole call adds nothing (0 × anything is 0), so its draws
    // are skipped and the generator jumps ahead by as many at the end: the noise goes on with the
    // same sequence when it is raised again.
    const auto noiseSilent = ! targeted[destNoise] && s.noise <= 0.0f;

    const auto maxCutoff = maximumCutoff (sampleRate);
    const auto detuneFactor = std::exp2 ((double) s.detune / 12.0);

    auto keyTrackNote = -1;
    auto keyTrackFactor = 1.0f;
    // R2 = 1 / resonance is never negative, so the first chunk always computes its coefficients.
    auto lastEnvOctaves = 0.0f, lastKeyTrackFactor = 0.0f, lastR2 = -1.0f;
    VoiceFilter::Step lastStep {};
    const auto filterKeepsS2 = filter.outputKeepsS2();
    auto lastDriveDb = -1.0f;
    auto driveGain = 1.0f;

    // The orbit's angle a and elevation argument b = index × 0.91 + a × 0.63, and their steps.
    Phasor angle, elevation, angleStep, elevationStep;
    auto phasorsValid = false;
    auto stepsValid = false;

    constexpr int chunkSize = 32;

    // Per destination, the clamped sum m of the LFO slots aimed at it, for each sample of the
    // chunk; the rows of the destinations no slot aims at stay 0.
    std::array<std::array<float, chunkSize>, numLfoDestinations> m {};

    std::array<VoiceFilter::Step, chunkSize> steps;
    std::array<float, chunkSize> envOctaves, keyTrackFactors, R2s, cutoffs, gs, hs,
                                 driven, shaped, filtered, amps, outputGains, depthGains, pans,
                                 spreads, depths, heldX, heldZ, xs, ys, zs,
                                 osc1, osc2, mixes, noiseTerms, driveGains, lfos, motions, noiseLevels,
                                 filterEnvAmounts, cutoffOctaves, envs, resonances;
    std::array<double, chunkSize> angleCosines, angleSines, elevationSines, phases1, phases2,
                                  increments1, increments2, orbitSteps;
    std::array<uint32_t, chunkSize> orbiting;   // all ones where the orbit runs, zeros where the voice is held
    const auto radiansPerTurnPerSecond = twoPi / sampleRate;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const auto chunkLength = juce::jmin (chunkSize, numSamples - chunkStart);

        // The LFO's sums for the destinations the slots aim at, in slot order, then clamped.
        for (int i = 0; i < chunkLength; ++i)
        {
            const auto n = startSample + chunkStart + i;
            lfos[(size_t) i] = n < lfoSize ? lfoValues[n] : 0.0f;
        }

        for (size_t d = 1; d < numLfoDestinations; ++d)
        {
            if (! targeted[d])
                continue;

            auto& sums = m[d];
            std::fill (sums.begin(), sums.end(), 0.0f);

            for (size_t slot = 0; slot < numLfoSlots; ++slot)
                if ((size_t) s.destination[slot] == d)
                    for (int i = 0; i < chunkLength; ++i)
                        sums[(size_t) i] += lfos[(size_t) i] * s.amount[slot];

            for (int i = 0; i < chunkLength; ++i)
                sums[(size_t) i] = juce::jlimit (-1.0f, 1.0f, sums[(size_t) i]);
        }

        // Each modulated setting for the whole chunk: the per-sample formulas, with m = 0 where no
        // slot aims; the factors that need a library call only where a slot does.
        for (int i = 0; i < chunkLength; ++i)
        {
            const auto k = (size_t) i;
            spreads[k] = juce::jlimit (0.0f, 1.0f, s.spread + m[destSpread][k]);
            depths[k]  = juce::jlimit (0.0f, 1.0f, s.depth + m[destDepth][k]);
            motions[k] = juce::jlimit (0.0f, 1.0f, s.motion + m[destMotion][k]);
            mixes[k] = juce::jlimit (0.0f, 1.0f, s.oscMix + m[destOscMix][k]);
            noiseLevels[k] = juce::jlimit (0.0f, 1.0f, s.noise + m[destNoise][k]);
            resonances[k] = juce::jlimit (0.1f, 1.0f, s.resonance + 0.9f * m[destResonance][k]);
            filterEnvAmounts[k] = juce::jlimit (-1.0f, 1.0f, s.filterEnv + m[destFilterEnv][k]);
            cutoffOctaves[k] = m[destCutoff][k] * 5.0f;
        }

        for (int i = 0; i < chunkLength; ++i)
            R2s[(size_t) i] = 1.0f / resonances[(size_t) i];

        for (int i = 0; i < chunkLength; ++i)
            orbitSteps[(size_t) i] = (motions[(size_t) i] * 0.45 + 0.02) * radiansPerTurnPerSecond;

        // 2^0 is exactly 1: the pitch, detune and output factors need a library call only where a
        // slot aims at them, and there only where the sum is not 0.
        if (targeted[destPitch])
        {
            for (int i = 0; i < chunkLength; ++i)
            {
                const auto pitch = m[destPitch][(size_t) i];
                increments1[(size_t) i] = phaseIncrement * (! isExactly (pitch, 0.0f) ? std::exp2 ((double) pitch) : 1.0);
            }
        }
        else
        {
            std::fill_n (increments1.begin(), chunkLength, phaseIncrement);
        }

        if (targeted[destDetune])
        {
            for (int i = 0; i < chunkLength; ++i)
                increments2[(size_t) i] = increments1[(size_t) i] * std::exp2 ((24.0 * m[destDetune][(size_t) i] + s.detune) / 12.0);
        }
        else
        {
            for (int i = 0; i < chunkLength; ++i)
                increments2[(size_t) i] = increments1[(size_t) i] * detuneFactor;
        }

        if (targeted[destOutput])
        {
            for (int i = 0; i < chunkLength; ++i)
            {
                const auto output = m[destOutput][(size_t) i];
                outputGains[(size_t) i] = s.gain * (! isExactly (output, 0.0f) ? juce::Decibels::decibelsToGain (18.0f * output) : 1.0f);
            }
        }
        else
        {
            std::fill_n (outputGains.begin(), chunkLength, s.gain);
        }

        // In sample order: what depends on the sample before (orbit, envelope, phases, noise)
        // and every access to the shared values.
        for (int i = 0; i < chunkLength; ++i)
        {
            // The orbit's angles go on in order here; the position they give is worked out for the
            // whole chunk afterwards, in a loop the compiler vectorises.
            orbiting[(size_t) i] = held ? 0u : ~0u;

            if (orbiting[(size_t) i] != 0)
            {
                const auto orbitStep = orbitSteps[(size_t) i];

                if (! phasorsValid)
                {
                    angle.setAngle (orbitAngle);
                    elevation.setAngle (voiceIndex * 0.91 + orbitAngle * 0.63);
                    phasorsValid = true;
                }

                angleCosines[(size_t) i] = angle.cosine;
                angleSines[(size_t) i] = angle.sine;
                elevationSines[(size_t) i] = elevation.sine;

                const auto next = orbitAngle + orbitStep;

                if (next >= twoPi || targeted[destMotion])
                {
                    orbitAngle = std::fmod (next, twoPi);
                    phasorsValid = false;
                }
                else
                {
                    orbitAngle = next;

                    if (! stepsValid)
                    {
                        angleStep.setAngle (orbitStep);
                        elevationStep.setAngle (orbitStep * 0.63);
                        stepsValid = true;
                    }

                    angle.turnBy (angleStep);
                    elevation.turnBy (elevationStep);
                }
            }
            else
            {
                // Held: the position is the one the editor stores, read at every sample.
                angleCosines[(size_t) i] = angleSines[(size_t) i] = elevationSines[(size_t) i] = 0.0;
                heldX[(size_t) i] = x.load();
                heldZ[(size_t) i] = z.load();
            }

            envs[(size_t) i] = adsr.getNextSample();

            phases1[(size_t) i] = phase1;
            phases2[(size_t) i] = phase2;
            phase1 = advancePhase (phase1, increments1[(size_t) i]);
            phase2 = advancePhase (phase2, increments2[(size_t) i]);

            if (! noiseSilent)
                noiseTerms[(size_t) i] = (2.0f * noiseRandom.nextFloat() - 1.0f) * noiseLevels[(size_t) i];

            const auto currentNote = note.load();

            if (currentNote != keyTrackNote)
            {
                keyTrackNote = currentNote;
                keyTrackFactor = std::exp2 ((float) (currentNote - 60) * s.keyTrack / 12.0f);
            }

            keyTrackFactors[(size_t) i] = keyTrackFactor;

            const auto driveDb = juce::jlimit (0.0f, 24.0f, 24.0f * m[destDrive][(size_t) i] + params.drive.get());

            if (! isExactly (driveDb, lastDriveDb))
            {
                lastDriveDb = driveDb;
                driveGain = std::pow (10.0f, driveDb / 20.0f);
            }

            driveGains[(size_t) i] = driveGain;
        }

        for (int i = 0; i < chunkLength; ++i)
        {
            envOctaves[(size_t) i] = filterEnvAmounts[(size_t) i] * envs[(size_t) i] * 5.0f + cutoffOctaves[(size_t) i];
            amps[(size_t) i] = envs[(size_t) i] * velocity;
        }

        // The oscillators' waveforms from their phases, mixed, with the noise, into the drive.
        renderCycle (oscillatorCycleShape (s.waveform1), phases1.data(), osc1.data(), chunkLength);
        renderCycle (oscillatorCycleShape (s.waveform2), phases2.data(), osc2.data(), chunkLength);

        for (int i = 0; i < chunkLength; ++i)
            driven[(size_t) i] = osc1[(size_t) i] + (osc2[(size_t) i] - osc1[(size_t) i]) * mixes[(size_t) i];

        if (! noiseSilent)
            for (int i = 0; i < chunkLength; ++i)
                driven[(size_t) i] += noiseTerms[(size_t) i];

        for (int i = 0; i < chunkLength; ++i)
            driven[(size_t) i] *= driveGains[(size_t) i];

        // The orbit's position (x, y, z), or the held one, then the depth gain and pan from it.
        for (int i = 0; i < chunkLength; ++i)
        {
            const auto k = (size_t) i;
            double sinE, cosE;
            smallAngleSinCos (0.9 * elevationSines[k], sinE, cosE);

            xs[k] = selectByMask (orbiting[k], (float) (angleCosines[k] * cosE) * spreads[k], heldX[k]);
            ys[k] = (float) sinE * spreads[k];
            zs[k] = selectByMask (orbiting[k], (float) (angleSines[k] * cosE) * spreads[k] * depths[k], heldZ[k]);

            depthGains[k] = farDepthGain + (1.0f - farDepthGain) * (zs[k] + 1.0f) / 2.0f;
            pans[k] = juce::jlimit (-1.0f, 1.0f, xs[k]);
        }

        // What the editor shows: published once per chunk (under a millisecond), since it looks
        // 30 times a second. A voice grabbed during the chunk keeps the position the editor
        // writes: the orbit publishes only when it still runs at the chunk's end.
        const auto last = (size_t) chunkLength - 1;

        if (orbiting[last] != 0)
        {
            x.store (xs[last], published);
            y.store (ys[last], published);
            z.store (zs[last], published);
        }

        level.store (amps[last], published);

        // Cutoff and resonance into coefficients, recomputed only in chunks where they move.
        auto coefficientsMove = false;

        for (int i = 0; i < chunkLength; ++i)
        {
            coefficientsMove |= ! isExactly (envOctaves[(size_t) i], lastEnvOctaves);
            coefficientsMove |= ! isExactly (keyTrackFactors[(size_t) i], lastKeyTrackFactor);
            coefficientsMove |= ! isExactly (R2s[(size_t) i], lastR2);
        }

        if (coefficientsMove)
        {
            for (int i = 0; i < chunkLength; ++i)
                cutoffs[(size_t) i] = juce::jlimit (minimumCutoff, maxCutoff,
                                                    s.cutoff * exp2Series (envOctaves[(size_t) i]) * keyTrackFactors[(size_t) i]);

            filter.computeCoefficients (cutoffs.data(), R2s.data(), gs.data(), hs.data(), chunkLength);

            for (int i = 0; i < chunkLength; ++i)
                steps[(size_t) i] = filter.makeStep (gs[(size_t) i], R2s[(size_t) i], hs[(size_t) i]);

            lastEnvOctaves = envOctaves[last];
            lastKeyTrackFactor = keyTrackFactors[last];
            lastR2 = R2s[last];
            lastStep = steps[last];
        }

        // The drive stage, then the filter on one channel's state.
        for (int i = 0; i < chunkLength; ++i)
            shaped[(size_t) i] = tanhSeries (driven[(size_t) i]);

        if (coefficientsMove)
        {
            for (int i = 0; i < chunkLength; ++i)
                filtered[(size_t) i] = filter.processSample (shaped[(size_t) i], steps[(size_t) i], filterKeepsS2);
        }
        else
        {
            for (int i = 0; i < chunkLength; ++i)
                filtered[(size_t) i] = filter.processSample (shaped[(size_t) i], lastStep, filterKeepsS2);
        }

        // A state that is no longer finite would spoil the rest of the note: the filter starts
        // afresh, and the chunk it spoilt stays silent.
        if (! filter.isFinite())
        {
            filter.reset();
            std::fill_n (filtered.begin(), chunkLength, 0.0f);
        }

        // Amplitude, depth gain and output level, then the mono or equal-power stereo output.
        std::array<float, chunkSize> outs;

        for (int i = 0; i < chunkLength; ++i)
            outs[(size_t) i] = outputGains[(size_t) i] * filtered[(size_t) i] * amps[(size_t) i] * depthGains[(size_t) i];

        const auto first = startSample + chunkStart;

        if (right != nullptr)
        {
            // Equal power: sqrt ((1 − pan) / 2) to the left and sqrt ((1 + pan) / 2) to the right.
            std::array<float, chunkSize> leftShares, rightShares;

            for (int i = 0; i < chunkLength; ++i)
            {
                leftShares[(size_t) i]  = (1.0f - pans[(size_t) i]) / 2.0f;
                rightShares[(size_t) i] = (1.0f + pans[(size_t) i]) / 2.0f;
            }

            squareRoots (leftShares.data(), leftShares.data(), chunkLength);
            squareRoots (rightShares.data(), rightShares.data(), chunkLength);

            for (int i = 0; i < chunkLength; ++i)
            {
                left[first + i]  += leftShares[(size_t) i] * outs[(size_t) i];
                right[first + i] += rightShares[(size_t) i] * outs[(size_t) i];
            }
        }
        else if (left != nullptr)
        {
            for (int i = 0; i < chunkLength; ++i)
                left[first + i] += outs[(size_t) i];
        }
    }

    if (noiseSilent && numSamples > 0)
        jumpAhead (noiseRandom, (juce::uint64) numSamples);

    if (! adsr.isActive())
        endNote();
}
