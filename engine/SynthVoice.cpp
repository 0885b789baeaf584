#include "SynthVoice.h"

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

/** sin (2π p) for p in [0, 1), folded onto [−π/2, π/2] and summed as a Taylor series to x^15:
    the truncation error there is below 1e-11, far below the float resolution of the sample, at a
    fraction of the library's cost. */
inline double sineOfCycle (double p) noexcept
{
    auto t = 0.5 - p;                        // sin (2π p) = sin (2π (0.5 − p)), t in (−0.5, 0.5]
    if (t > 0.25)        t = 0.5 - t;
    else if (t < -0.25)  t = -0.5 - t;

    const auto x = twoPi * t;
    const auto x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0
             + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0 + x2 * (-1.0 / 1307674368000.0))))))));
}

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

/** 2^x for |x| < 100 without a library call, so that a loop over it vectorises: x splits into
    the nearest integer k (by the 1.5 × 2^23 rounding trick, whose low mantissa bits then hold k)
    and a fraction f in [−0.5, 0.5], whose power is a Taylor series to f^7 (truncation error below
    3e-9, so the result lies within an ulp or two of the library's). */
inline float exp2Series (float x) noexcept
{
    constexpr float shifter = 12582912.0f;
    const auto shifted = x + shifter;
    const auto k = shifted - shifter;
    const auto f = (x - k) * 0.693147181f;

    const auto p = 1.0f + f * (1.0f + f * (1.0f / 2.0f + f * (1.0f / 6.0f + f * (1.0f / 24.0f
                 + f * (1.0f / 120.0f + f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));

    uint32_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    bits = (bits + 127) << 23;

    float twoToTheK;
    std::memcpy (&twoToTheK, &bits, sizeof (twoToTheK));
    return p * twoToTheK;
}

/** sin x for 0 <= x <= π/2 by its Taylor series to x^13: truncation error below 7e-10, under the
    float resolution. */
inline float quarterTurnSine (float x) noexcept
{
    const auto x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f
             + x2 * (-1.0f / 39916800.0f + x2 * (1.0f / 6227020800.0f)))))));
}

/** tanh through one double-precision exponential, which the library computes far faster than
    tanh itself; within two float ulps of std::tanh for every input. */
inline float saturate (float x) noexcept
{
    const auto t = std::exp (2.0 * juce::jlimit (-20.0f, 20.0f, x));   // tanh (±20) is ±1 in float
    return (float) ((t - 1.0) / (t + 1.0));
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

inline float oscillatorSample (double& phase, double increment, int waveform) noexcept
{
    double value;

    switch (waveform)
    {
        case 1:  value = phase < 0.5 ? 1.0 : -1.0; break;
        case 2:  value = sineOfCycle (phase); break;
        default: value = 2.0 * phase - 1.0; break;
    }

    const auto next = phase + increment;
    phase = next - std::floor (next);
    return (float) value;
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

    The samples go in chunks through a few short loops instead of one long one: first everything
    that must happen in order per sample (modulation, orbit, envelope, oscillators, noise, the
    reads and stores of the shared values), then the filter coefficients, the saturator, the
    filter, whose state makes each sample wait for the one before, and the output. Short loops
    let the processor overlap the slow library calls of neighbouring samples; the arithmetic and
    the order of the shared reads and writes are the same as one loop's.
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

    // The LFO sums, per destination; only the destinations some slot aims at ever leave 0.
    std::array<float, numLfoDestinations> m {};
    std::array<bool, numLfoDestinations> targeted {};
    std::array<size_t, numLfoSlots> targets {};
    size_t numTargets = 0;

    for (auto destination : s.destination)
    {
        if (destination != destNone && ! targeted[(size_t) destination])
        {
            targeted[(size_t) destination] = true;
            targets[numTargets++] = (size_t) destination;
        }
    }

    const auto* lfoValues = lfoBuffer->data();
    const auto lfoSize = (int) lfoBuffer->size();

    const auto numChannels = buffer.getNumChannels();
    auto* left  = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    const auto maxCutoff = maximumCutoff (sampleRate);
    const auto detuneFactor = std::exp2 ((double) s.detune / 12.0);

    auto keyTrackNote = -1;
    auto keyTrackFactor = 1.0f;
    // R2 = 1 / resonance is never negative, so the first chunk always computes its coefficients.
    auto lastEnvOctaves = 0.0f, lastKeyTrackFactor = 0.0f, lastR2 = -1.0f;
    auto lastG = 0.0f, lastH = 0.0f;
    auto resonance = -1.0f, R2 = 0.0f;
    auto lastDriveDb = -1.0f;
    auto driveGain = 1.0f;

    // The orbit's angle a and elevation argument b = index × 0.91 + a × 0.63, and their steps.
    Phasor angle, elevation, angleStep, elevationStep;
    auto phasorsValid = false;
    auto stepsValid = false;

    constexpr int chunkSize = 32;
    std::array<float, chunkSize> envOctaves, keyTrackFactors, R2s, cutoffs, gs, hs,
                                 driven, shaped, filtered, amps, outputGains, depthGains, pans;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const auto chunkLength = juce::jmin (chunkSize, numSamples - chunkStart);

        // In sample order: everything up to the drive gain, and every access to the shared values.
        for (int i = 0; i < chunkLength; ++i)
        {
            const auto n = startSample + chunkStart + i;
            const auto lfo = n < lfoSize ? lfoValues[n] : 0.0f;

            if (numTargets > 0)
            {
                for (size_t t = 0; t < numTargets; ++t)
                    m[targets[t]] = 0.0f;

                for (size_t slot = 0; slot < numLfoSlots; ++slot)
                    if (s.destination[slot] != destNone)
                        m[(size_t) s.destination[slot]] += lfo * s.amount[slot];

                for (size_t t = 0; t < numTargets; ++t)
                    m[targets[t]] = juce::jlimit (-1.0f, 1.0f, m[targets[t]]);
            }

            const auto spreadR = juce::jlimit (0.0f, 1.0f, s.spread + m[destSpread]);
            const auto depthR  = juce::jlimit (0.0f, 1.0f, s.depth + m[destDepth]);
            const auto motionR = juce::jlimit (0.0f, 1.0f, s.motion + m[destMotion]);

            if (! held)
            {
                const auto orbitStep = (motionR * 0.45 + 0.02) * twoPi / sampleRate;

                if (! phasorsValid)
                {
                    angle.setAngle (orbitAngle);
                    elevation.setAngle (voiceIndex * 0.91 + orbitAngle * 0.63);
                    phasorsValid = true;
                }

                const auto e = 0.9 * elevation.sine;
                double sinE, cosE;
                smallAngleSinCos (e, sinE, cosE);

                x.store ((float) (angle.cosine * cosE) * spreadR, published);
                y.store ((float) sinE * spreadR, published);
                z.store ((float) (angle.sine * cosE) * spreadR * depthR, published);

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

            const auto env = adsr.getNextSample();

            const auto pitchFactor = m[destPitch] != 0.0f ? std::exp2 ((double) m[destPitch]) : 1.0;
            const auto increment1 = phaseIncrement * pitchFactor;
            const auto increment2 = increment1 * (targeted[destDetune] ? std::exp2 ((24.0 * m[destDetune] + s.detune) / 12.0)
                                                                       : detuneFactor);
            const auto osc1 = oscillatorSample (phase1, increment1, s.waveform1);
            const auto osc2 = oscillatorSample (phase2, increment2, s.waveform2);

            const auto mix = juce::jlimit (0.0f, 1.0f, s.oscMix + m[destOscMix]);
            const auto noiseLevel = juce::jlimit (0.0f, 1.0f, s.noise + m[destNoise]);
            const auto r = noiseRandom.nextFloat();
            const auto mixed = osc1 + (osc2 - osc1) * mix + (2.0f * r - 1.0f) * noiseLevel;

            const auto currentResonance = juce::jlimit (0.1f, 1.0f, s.resonance + 0.9f * m[destResonance]);

            if (currentResonance != resonance)
            {
                resonance = currentResonance;
                R2 = 1.0f / resonance;
            }

            R2s[(size_t) i] = R2;
            envOctaves[(size_t) i] = juce::jlimit (-1.0f, 1.0f, s.filterEnv + m[destFilterEnv]) * env * 5.0f + m[destCutoff] * 5.0f;
            const auto currentNote = note.load();

            if (currentNote != keyTrackNote)
            {
                keyTrackNote = currentNote;
                keyTrackFactor = std::exp2 ((float) (currentNote - 60) * s.keyTrack / 12.0f);
            }

            keyTrackFactors[(size_t) i] = keyTrackFactor;

            const auto driveDb = juce::jlimit (0.0f, 24.0f, 24.0f * m[destDrive] + params.drive.get());

            if (driveDb != lastDriveDb)
            {
                lastDriveDb = driveDb;
                driveGain = std::pow (10.0f, driveDb / 20.0f);
            }

            driven[(size_t) i] = driveGain * mixed;

            const auto amp = env * velocity;
            amps[(size_t) i] = amp;
            depthGains[(size_t) i] = farDepthGain + (1.0f - farDepthGain) * (z.load() + 1.0f) / 2.0f;
            outputGains[(size_t) i] = s.gain * (m[destOutput] != 0.0f ? juce::Decibels::decibelsToGain (18.0f * m[destOutput]) : 1.0f);
            pans[(size_t) i] = juce::jlimit (-1.0f, 1.0f, x.load());

            level.store (amp, published);
        }

        // Cutoff and resonance into coefficients, recomputed only in chunks where they move.
        auto coefficientsMove = false;

        for (int i = 0; i < chunkLength; ++i)
            coefficientsMove |= (envOctaves[(size_t) i] != lastEnvOctaves)
                              | (keyTrackFactors[(size_t) i] != lastKeyTrackFactor)
                              | (R2s[(size_t) i] != lastR2);

        if (coefficientsMove)
        {
            for (int i = 0; i < chunkLength; ++i)
                cutoffs[(size_t) i] = juce::jlimit (minimumCutoff, maxCutoff,
                                                    s.cutoff * exp2Series (envOctaves[(size_t) i]) * keyTrackFactors[(size_t) i]);

            filter.computeCoefficients (cutoffs.data(), R2s.data(), gs.data(), hs.data(), chunkLength);

            const auto last = (size_t) chunkLength - 1;
            lastEnvOctaves = envOctaves[last];
            lastKeyTrackFactor = keyTrackFactors[last];
            lastG = gs[last];
            lastR2 = R2s[last];
            lastH = hs[last];
        }
        else
        {
            std::fill_n (gs.begin(), chunkLength, lastG);
            std::fill_n (hs.begin(), chunkLength, lastH);
        }

        // The drive stage, then the filter on one channel's state.
        for (int i = 0; i < chunkLength; ++i)
            shaped[(size_t) i] = saturate (driven[(size_t) i]);

        for (int i = 0; i < chunkLength; ++i)
            filtered[(size_t) i] = filter.processSample (shaped[(size_t) i], gs[(size_t) i], R2s[(size_t) i], hs[(size_t) i]);

        // Amplitude, depth gain and output level, then the mono or equal-power stereo output.
        for (int i = 0; i < chunkLength; ++i)
        {
            const auto n = startSample + chunkStart + i;
            const auto out = outputGains[(size_t) i] * filtered[(size_t) i] * amps[(size_t) i] * depthGains[(size_t) i];

            if (right != nullptr)
            {
                const auto pan = pans[(size_t) i];
                left[n]  += std::sqrt ((1.0f - pan) / 2.0f) * out;
                right[n] += std::sqrt ((1.0f + pan) / 2.0f) * out;
            }
            else if (left != nullptr)
            {
                left[n] += out;
            }
        }
    }

    if (! adsr.isActive())
        endNote();
}
