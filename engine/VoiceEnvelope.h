#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ExactComparison.h"

/** The voice's amplitude envelope: linear attack, decay and release around a sustain level.

    Attack, decay and sustain run in the same float operations as juce::ADSR and give its very
    samples. The release differs: it falls from the level the note had at the key-up to silence in
    the release time, whatever the sustain, and it is one fall per key-up.
    - The framework's envelope works out its release rate from the sustain level whenever it is
      given its parameters, which the voice does at every render call, so a note let go above the
      sustain level rang on for level / sustain release times.
    - The synthesiser lets go of releasing notes again and again (every lift of the sustain pedal,
      an All Notes Off), and a host may move the release time at every block. Starting the fall
      over from the level reached each time stretched the tail without end, until the step fell
      below the float resolution and the note never ended at all.
    So the step is key-up level / (release time x rate): a second key-up changes nothing, and a
    new release time only changes the pace, so the rest of the fall never takes longer than the
    new time. A note let go at the sustain level falls exactly as in the framework's envelope.
*/
class VoiceEnvelope
{
public:
    using Parameters = juce::ADSR::Parameters;

    /** Starts with the framework's default parameters at 44.1 kHz, as its envelope does. */
    VoiceEnvelope() noexcept   { setParameters (parameters); }

    void setSampleRate (double newSampleRate) noexcept
    {
        jassert (newSampleRate > 0.0);
        sampleRate = newSampleRate;
    }

    void setParameters (const Parameters& newParameters) noexcept
    {
        const auto releaseMoved = ! isExactly (newParameters.release, parameters.release);
        parameters = newParameters;

        attackRate = rateFor (1.0f, parameters.attack);
        decayRate = rateFor (1.0f - parameters.sustain, parameters.decay);

        if (state == State::release && releaseMoved)
            setReleaseRate();

        // A stage whose time went to 0, or a decay that is already below a raised sustain, ends now.
        if ((state == State::attack && attackRate <= 0.0f)
            || (state == State::decay && (decayRate <= 0.0f || envelopeVal <= parameters.sustain)))
            goToNextState();
    }

    bool isActive() const noexcept   { return state != State::idle; }

    void reset() noexcept
    {
        envelopeVal = 0.0f;
        state = State::idle;
    }

    void noteOn() noexcept
    {
        if (attackRate > 0.0f)
        {
            state = State::attack;
        }
        else if (decayRate > 0.0f)
        {
            envelopeVal = 1.0f;
            state = State::decay;
        }
        else
        {
            envelopeVal = parameters.sustain;
            state = State::sustain;
        }
    }

    /** Lets go of the note; a note already falling keeps its fall. */
    void noteOff() noexcept
    {
        if (state == State::idle || state == State::release)
            return;

        releaseStartLevel = envelopeVal;
        state = State::release;
        setReleaseRate();
    }

    float getNextSample() noexcept
    {
        switch (state)
        {
            case State::idle:
                return 0.0f;

            case State::attack:
                envelopeVal += attackRate;

                if (envelopeVal >= 1.0f)
                {
                    envelopeVal = 1.0f;
                    goToNextState();
                }

                break;

            case State::decay:
                envelopeVal -= decayRate;

                if (envelopeVal <= parameters.sustain)
                {
                    envelopeVal = parameters.sustain;
                    goToNextState();
                }

                break;

            case State::sustain:
                envelopeVal = parameters.sustain;
                break;

            case State::release:
                envelopeVal -= releaseRate;

                if (envelopeVal <= 0.0f)
                    goToNextState();

                break;
        }

        return envelopeVal;
    }

private:
    enum class State { idle, attack, decay, sustain, release };

    /** The step per sample that covers a distance in a time; -1 for no time at all. */
    float rateFor (float distance, float seconds) const noexcept
    {
        return seconds > 0.0f ? (float) (distance / (seconds * sampleRate)) : -1.0f;
    }

    /** The step that takes the key-up level to silence in the release time. Without a release
        time, at level 0 (a note held at sustain 0), or with a step too small to be a float, there
        is nothing left to fall: the envelope ends now. */
    void setReleaseRate() noexcept
    {
        releaseRate = parameters.release > 0.0f ? (float) (releaseStartLevel / (parameters.release * sampleRate)) : 0.0f;

        if (! (releaseRate > 0.0f))
            reset();
    }

    void goToNextState() noexcept
    {
        if (state == State::attack)
            state = decayRate > 0.0f ? State::decay : State::sustain;
        else if (state == State::decay)
            state = State::sustain;
        else if (state == State::release)
            reset();
    }

    State state = State::idle;
    Parameters parameters;
    double sampleRate = 44100.0;
    float envelopeVal = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
    float releaseStartLevel = 0.0f;   // the level at the key-up, which the whole fall is paced from
};
