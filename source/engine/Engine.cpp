#include "Engine.h"

#include "OutputStage.h"
#include "VoiceBlock.h"
#include "VoiceLanes.h"
#include "VoiceRandom.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{

namespace
{
// Below this many seconds the glide is off.
constexpr float kMinGlideSeconds = 0.0005f;
// Per-voice gain before panning: eight voices need more headroom than one.
constexpr float kPolyVoiceGain = 0.5f;
constexpr float kMonoVoiceGain = 0.9f;
constexpr float kSmootherSeconds = 0.004f;

bool isFinite (float x) { return std::isfinite (x); }

float clampUnit (float x) { return std::clamp (x, 0.0f, 1.0f); }

// Whole semitones, halves away from zero.
float nearestWhole (float x) { return std::round (x); }

// Voice state that only a numeric blow-up can make non-finite is put back to
// rest, so one bad sample does not leave a voice that fails on every later
// note.
void repairNonFiniteState (Engine::Voice& voice)
{
    float* const values[] = { &voice.currentPitch, &voice.targetPitch, &voice.perNoteRandom,
                              &voice.vco1Phase, &voice.vco2Phase, &voice.lfo1Phase, &voice.lfo2Phase,
                              &voice.sampleHold, &voice.vco1Out, &voice.vco2Out, &voice.velocity,
                              &voice.noteBend, &voice.noteBendTarget, &voice.pressure, &voice.pressureTarget,
                              &voice.slide, &voice.slideTarget };
    for (float* value : values)
        if (! isFinite (*value))
            *value = 0.0f;
    for (float& m : voice.mod)
        if (! isFinite (m))
            m = 0.0f;
}
void releaseEnvelopes (Engine::Voice& voice)
{
    voice.env1.enterRelease();
    voice.env2.enterRelease();
}

// A key let go: the release starts now, or at pedal-up while the pedal is down.
void releaseKey (Engine::Voice& voice, bool pedalDown)
{
    voice.gate = false;
    if (pedalDown)
        voice.sustained = true;
    else
        releaseEnvelopes (voice);
}

// A key is held down or by the pedal: its note still follows its channel.
bool isHeld (const Engine::Voice& voice) { return voice.active && (voice.gate || voice.sustained); }

// MIDI channels and each note on them, for MONO's note stack.
constexpr int kMaxStackedNotes = 16 * 128;

float heldTo (float x, float low, float high) { return std::isnan (x) ? 0.0f : std::clamp (x, low, high); }
} // namespace

Engine::Engine()
{
    for (int i = 0; i < kNumParams; ++i)
        params[i] = paramTable()[i].def;
    std::fill (std::begin (lastEnvelopeKnobs), std::end (lastEnvelopeKnobs), std::numeric_limits<float>::quiet_NaN());
    heldNotes.reserve (kMaxStackedNotes);
}

void Engine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = (float) newSampleRate;

    // Seeded so that no two voices start in phase, yet every run sounds the same.
    for (int v = 0; v < kNumVoices; ++v)
    {
        Voice& voice = voices[v];
        voice = Voice();
        voice.env1.prepare (sampleRate);
        voice.env2.prepare (sampleRate);
        voice.rng = 9903u + 7919u * (uint32_t) v;
        voice.vco1Phase = unitDraw (voice.rng);
        voice.vco2Phase = unitDraw (voice.rng);
        voice.lfo1Phase = unitDraw (voice.rng);
        voice.lfo2Phase = unitDraw (voice.rng);
    }

    std::fill (std::begin (lastEnvelopeKnobs), std::end (lastEnvelopeKnobs), std::numeric_limits<float>::quiet_NaN());
    smoothCoef = 1.0f - std::exp (-1.0f / (kSmootherSeconds * sampleRate));
    snapSmoothers = true;
    heldNotes.clear();
    heldNotes.reserve (kMaxStackedNotes);
    echo.prepare (sampleRate);
    reverb.prepare (sampleRate, maxBlockSize);
}

//==============================================================================
float Engine::readParam (int index) const
{
    const ParamInfo& row = paramTable()[index];
    const float value = params[index];
    if (! isFinite (value))
        return row.def;
    return std::clamp (value, row.min, row.max);
}

namespace
{
// The table's ranges and defaults as three rows, so the block's 64 values
// are held to their ranges in a loop the compiler can run on vectors.
struct ParamRanges
{
    float low[kNumParams], high[kNumParams], fallback[kNumParams];

    ParamRanges()
    {
        for (int i = 0; i < kNumParams; ++i)
        {
            low[i] = paramTable()[i].min;
            high[i] = paramTable()[i].max;
            fallback[i] = paramTable()[i].def;
        }
    }
};
// Built before main from the table, which is constant-initialised.
const ParamRanges paramRanges;
} // namespace

void Engine::readParams (float* values) const
{
    // readParam for every row: the same values, without a branch.
    for (int i = 0; i < kNumParams; ++i)
    {
        const float value = params[i];
        const float held = std::min (std::max (value, paramRanges.low[i]), paramRanges.high[i]);
        values[i] = std::abs (value) <= std::numeric_limits<float>::max() ? held : paramRanges.fallback[i];
    }
}

void Engine::hardReset()
{
    heldNotes.clear();
    sustainPedal = false;
    for (Voice& voice : voices)
    {
        voice.active = false;
        voice.gate = false;
        voice.sustained = false;
        voice.env1.silence();
        voice.env2.silence();
        voice.clearFilter();
        repairNonFiniteState (voice);
    }
}

int Engine::choosePolyVoice (int channel, int note) const
{
    // The same note retriggers its own voice, even while it is releasing.
    for (int v = 0; v < kNumVoices; ++v)
        if (voices[v].active && playsNote (voices[v], channel, note))
            return v;

    for (int v = 0; v < kNumVoices; ++v)
        if (! voices[v].active)
            return v;

    // Steal the quietest released voice (envelope levels stay below 2)...
    int choice = -1;
    double bound = 2.0;
    for (int v = 0; v < kNumVoices; ++v)
    {
        const Voice& voice = voices[v];
        if (! voice.gate && ! voice.sustained && voice.env1.level < bound)
        {
            choice = v;
            bound = voice.env1.level;
        }
    }
    if (choice >= 0)
        return choice;

    // ... or, with every key held, the oldest note.
    choice = 0;
    for (int v = 1; v < kNumVoices; ++v)
        if (voices[v].serial < voices[choice].serial)
            choice = v;
    return choice;
}

void Engine::noteOn (int channel, int note, float velocity)
{
    if (note < 0 || note > 127 || channel < 0 || channel >= kNumChannels || ! notePitches.sounds[note])
        return;

    const bool mono = readParam (param::vmode) > 0.5f;
    if (mono != monoMode)
    {
        hardReset();
        monoMode = mono;
    }

    const bool glideOn = readParam (param::glide) > kMinGlideSeconds;
    int chosen = 0;
    const float notePitch = notePitches.pitch[note];
    float startPitch = notePitch;

    if (! monoMode)
    {
        chosen = choosePolyVoice (channel, note);
        if (glideOn && lastNote >= 0)
            startPitch = notePitches.pitch[lastNote];
    }
    else
    {
        const int key = stackKey (channel, note);
        heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), key), heldNotes.end());
        heldNotes.push_back (key); // at most kMaxStackedNotes distinct keys: within the reserve
        // A sounding mono voice glides on from wherever it is.
        if (voices[0].active && glideOn)
            startPitch = voices[0].currentPitch;
    }

    Voice& voice = voices[chosen];
    voice.currentPitch = startPitch;
    voice.targetPitch = notePitch;
    voice.note = note;
    voice.velocity = isFinite (velocity) ? clampUnit (velocity) : 1.0f;
    voice.sustained = false;
    voice.active = true;
    voice.gate = true;
    voice.serial = ++noteSerial;
    voice.perNoteRandom = bipolarDraw (voice.rng);
    voice.env1.enterAttack();
    voice.env2.enterAttack();
    startExpression (voice, channel);

    lastNote = note;
}

// A note starts from its channel's values, without smoothing from the last
// note's.
void Engine::startExpression (Voice& voice, int channel)
{
    const int slot = expressionSlot (channel);
    voice.channel = channel;
    voice.noteBend = voice.noteBendTarget = channelBend[slot];
    voice.pressure = voice.pressureTarget = channelPressure[slot];
    voice.slide = voice.slideTarget = channelSlide[slot];
}

void Engine::noteOff (int channel, int note)
{
    if (! monoMode)
    {
        for (Voice& voice : voices)
        {
            if (voice.active && voice.gate && playsNote (voice, channel, note))
                releaseKey (voice, sustainPedal);
        }
        return;
    }

    heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), stackKey (channel, note)), heldNotes.end());

    Voice& voice = voices[0];
    if (! voice.active || ! voice.gate)
        return;

    if (heldNotes.empty())
    {
        releaseKey (voice, sustainPedal);
    }
    else if (playsNote (voice, channel, note))
    {
        // Legato fall-back to the most recent held note: no retrigger, same
        // velocity; the note's channel brings its own expression.
        const int fallBack = heldNotes.back() % 128;
        if (byChannel)
            startExpression (voice, heldNotes.back() / 128);
        voice.note = fallBack;
        voice.targetPitch = notePitches.pitch[fallBack];
        lastNote = fallBack;
        if (readParam (param::glide) <= kMinGlideSeconds)
            voice.currentPitch = voice.targetPitch;
    }
}

void Engine::setSustainPedal (bool down)
{
    sustainPedal = down;
    if (down)
        return;

    for (Voice& voice : voices)
    {
        if (voice.sustained)
        {
            voice.sustained = false;
            releaseEnvelopes (voice);
        }
    }
}

void Engine::allNotesOff()
{
    heldNotes.clear();
    sustainPedal = false;
    for (Voice& voice : voices)
    {
        voice.gate = false;
        voice.sustained = false;
        releaseEnvelopes (voice);
    }
}

void Engine::allSoundOff()
{
    hardReset();
}

//==============================================================================
void Engine::setNotesByChannel (bool on)
{
    if (on == byChannel)
        return;
    byChannel = on;
    resetExpression();
}

void Engine::resetExpression()
{
    allNotesOff();
    std::fill (std::begin (channelBend), std::end (channelBend), 0.0f);
    std::fill (std::begin (channelPressure), std::end (channelPressure), 0.0f);
    std::fill (std::begin (channelSlide), std::end (channelSlide), 0.0f);
}

void Engine::setChannelValue (int channel, float value, const ExpressionRange& range)
{
    if (channel < 0 || channel >= kNumChannels)
        return;
    const int slot = expressionSlot (channel);
    float& held = (this->*range.values)[slot];
    held = heldTo (value, range.low, range.high);
    for (Voice& voice : voices)
        if (isHeld (voice) && expressionSlot (voice.channel) == slot)
            voice.*range.target = held;
}

void Engine::setChannelBend (int channel, float semitones)
{
    setChannelValue (channel, semitones, { &Engine::channelBend, &Voice::noteBendTarget, -96.0f, 96.0f });
}

void Engine::setChannelPressure (int channel, float pressure)
{
    setChannelValue (channel, pressure, { &Engine::channelPressure, &Voice::pressureTarget, 0.0f, 1.0f });
}

void Engine::setChannelSlide (int channel, float slide)
{
    setChannelValue (channel, slide, { &Engine::channelSlide, &Voice::slideTarget, -1.0f, 1.0f });
}

void Engine::setKeyPressure (int channel, int note, float pressure)
{
    for (Voice& voice : voices)
        if (isHeld (voice) && playsNote (voice, channel, note))
            voice.pressureTarget = heldTo (pressure, 0.0f, 1.0f);
}

//==============================================================================
// The signal path of one block, in order. Parameters are read and held to
// their ranges once, here; every stage below sees the same values.
void Engine::process (float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
    {
        outputPeak *= 0.9f;
        return;
    }

    float p[kNumParams];
    readParams (p);
    const float tempo = isFinite (bpm) ? bpm : 120.0f;

    BlockSettings block;
    const SmootherTargets targets = setUpBlock (p, tempo, block);
    renderVoices (block, targets, left, right, numSamples);
    runEffects (p, tempo, left, right, numSamples);
    runOutputStage (left, right, numSamples);
}

Engine::SmootherTargets Engine::setUpBlock (const float* p, float tempo, BlockSettings& block)
{
    // The envelopes' knobs, the same for every voice, reach them when they move.
    const float envelopeKnobs[kNumEnvelopeKnobs] = { p[param::e1a], p[param::e1d], p[param::e1s], p[param::e1r],
                                                     p[param::e2a], p[param::e2d], p[param::e2s], p[param::e2r] };
    if (! std::equal (std::begin (envelopeKnobs), std::end (envelopeKnobs), std::begin (lastEnvelopeKnobs)))
    {
        std::copy (std::begin (envelopeKnobs), std::end (envelopeKnobs), std::begin (lastEnvelopeKnobs));
        for (Voice& voice : voices)
        {
            voice.env1.setParameters (p[param::e1a], p[param::e1d], p[param::e1s], p[param::e1r]);
            voice.env2.setParameters (p[param::e2a], p[param::e2d], p[param::e2s], p[param::e2r]);
        }
    }

    block.cables.decode (p);
    block.cables.addExpressionRoutes (expressionRoutes);
    block.noteBend = byChannel;
    block.expressionSmoothCoef = smoothCoef;

    // The knobs' log2 and power, computed again only when the knob moved.
    if (p[param::cutoff] != cutoffKnob)
    {
        cutoffKnob = p[param::cutoff];
        cutoffKnobTarget = std::log2 (std::max (cutoffKnob, 20.0f)); // log2 Hz
    }
    if (p[param::volume] != volumeKnob)
    {
        volumeKnob = p[param::volume];
        volumeKnobGain = std::pow (10.0f, volumeKnob / 20.0f);
    }
    const SmootherTargets targets { cutoffKnobTarget, volumeKnobGain,
                                    nearestWhole (p[param::bend]) * (isFinite (pitchBend) ? pitchBend : 0.0f) };
    if (snapSmoothers)
    {
        smoothedLogCutoff = targets.logCutoff;
        smoothedGain = targets.gain;
        snapSmoothers = false;
    }

    block.lfo1RateHz = lfo::rateHz (p[param::l1rate], p[param::l1sync], tempo);
    block.lfo2RateHz = lfo::rateHz (p[param::l2rate], p[param::l2sync], tempo);
    block.lfo1Wave = lfo::waveFromChoice (p[param::l1wave]);
    block.lfo2Wave = lfo::waveFromChoice (p[param::l2wave]);

    const float glideSeconds = p[param::glide];
    block.glideCoef = glideSeconds > kMinGlideSeconds ? std::exp (-1.0f / (glideSeconds * sampleRate)) : 0.0f;

    block.voiceGain = monoMode ? kMonoVoiceGain : kPolyVoiceGain;
    block.vco1OffsetSemis = 12.0f * (float) ((int) p[param::v1oct] - 2);
    block.vco2OffsetSemis = 12.0f * (float) ((int) p[param::v2oct] - 2) + nearestWhole (p[param::v2semi]) + p[param::v2fine] / 100.0f;
    block.hardSync = p[param::v2sync] > 0.5f;

    block.inverseSampleRate = 1.0f / sampleRate;
    block.vco1Wave = osc::waveFromChoice (p[param::v1wave]);
    block.vco2Wave = osc::waveFromChoice (p[param::v2wave]);
    block.vco1Shape = p[param::v1shape];
    block.vco2Shape = p[param::v2shape];
    block.mixer = { p[param::m1], p[param::m2], p[param::mring], p[param::mnoise] };
    block.filterMode = vcf::modeFromChoice (p[param::ftype]);
    block.resonance = p[param::reso];
    block.keyFollow = p[param::fkey];
    block.driveAmount = p[param::fdrive];
    block.drone = p[param::vcamode] > 0.5f;
    block.vcaLevel = p[param::vcalvl];
    block.modWheel = isFinite (modWheel) ? modWheel : 0.0f;
    return targets;
}

void Engine::stepSmoothers (const SmootherTargets& targets)
{
    smoothedLogCutoff += (targets.logCutoff - smoothedLogCutoff) * smoothCoef;
    smoothedGain += (targets.gain - smoothedGain) * smoothCoef;
    smoothedBend += (targets.bend - smoothedBend) * smoothCoef;
}

bool Engine::smoothersSettled (const SmootherTargets& targets) const
{
    // A smoother whose step leaves it where it is stays there while its
    // target holds: every further step is the same no-op.
    const auto settled = [this] (float value, float target)
    { return value + (target - value) * smoothCoef == value; };
    return settled (smoothedLogCutoff, targets.logCutoff) && settled (smoothedGain, targets.gain)
           && settled (smoothedBend, targets.bend);
}

void Engine::renderVoices (const BlockSettings& block, const SmootherTargets& targets, float* left, float* right, int numSamples)
{
    const int numVoices = monoMode ? 1 : kNumVoices;
    const bool settled = smoothersSettled (targets);
    const bool anyActive = std::any_of (voices, voices + numVoices, [] (const Voice& voice) { return voice.active; });

    if (! anyActive)
    {
        if (! settled)
            for (int s = 0; s < numSamples; ++s)
                stepSmoothers (targets);
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
    }
    else
    {
        static constexpr simd::PerWidth<voicelanes::RenderFunction> widths { voicelanes::renderOneByOne, voicelanes::renderSse2,
                                                                             voicelanes::renderAvx2 };
        const voicelanes::RenderFunction renderLanes = widths[simdWidth];
        // The smoothers run ahead of the voices a piece at a time; settled,
        // their values fill the piece once.
        constexpr int kPiece = 256;
        float bendSemis[kPiece];
        float knobLogCutoff[kPiece];
        if (settled)
        {
            std::fill (bendSemis, bendSemis + std::min (kPiece, numSamples), smoothedBend);
            std::fill (knobLogCutoff, knobLogCutoff + std::min (kPiece, numSamples), smoothedLogCutoff);
        }
        for (int start = 0; start < numSamples; start += kPiece)
        {
            const int pieceLength = std::min (kPiece, numSamples - start);
            for (int s = 0; s < pieceLength && ! settled; ++s)
            {
                stepSmoothers (targets);
                bendSemis[s] = smoothedBend;
                knobLogCutoff[s] = smoothedLogCutoff;
            }
            for (int done = 0; done < pieceLength;)
            {
                const VoiceLaneInputs inputs { &block, sampleRate, bendSemis + done, knobLogCutoff + done };
                done += renderLanes (voices, numVoices, inputs, left + start + done, right + start + done, pieceLength - done);
                float& lastLeft = left[start + done - 1];
                float& lastRight = right[start + done - 1];
                if (! isFinite (lastLeft) || ! isFinite (lastRight))
                {
                    hardReset();
                    lastLeft = 0.0f;
                    lastRight = 0.0f;
                }
            }
        }
    }
}

void Engine::runOutputStage (float* left, float* right, int numSamples)
{
    // The level lamp's peak falls by 0.9 per block.
    const float peak = outputstage::run (simdWidth, left, right, numSamples, smoothedGain);
    outputPeak = std::max (0.9f * outputPeak, peak);
}

} // namespace kelvo
