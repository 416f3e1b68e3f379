/*
 * Renders the synthesizer's voices in SSE2 lanes, one voice per lane, repeating the scalar loop's
 * arithmetic on four voices at a time. setBlock spreads the block's parameters into shared, gather
 * copies the voices into groups of lanes, renderSample then runs once per sample, and scatter
 * writes the surviving voices back. A voice that ends mid-block is written back and dropped from
 * its group at once, so liveBits, the live mask and the envelopes' countedLanes must stay in
 * agreement. The block settings and the voices are held by pointer from setBlock and gather, and
 * must outlive the rendering.
 */
#include "VoiceLanes.h"

#include "VoiceBlock.h"

#include <algorithm>
#include <iterator>

#if KELVO_FASTMATH_SSE2

namespace kelvo
{

namespace
{
using simd::Double2;
using simd::Float4;

// Constants of the scalar voice loop (Engine.cpp); the lanes must use the
// same ones.
constexpr float kCentrePanGain = 0.7071f;

Float4 clampUnit (Float4 x) { return simd::clamp (x, 0.0f, 1.0f); }

// Gives all bits set or none, so that ANDing a float with the mask either keeps it or turns it
// into +0.
Float4 maskFromBool (bool b) { return b ? simd::allOnes() : Float4 (0.0f); }

// osc::transitionCorrection.
Float4 transitionCorrection (Float4 t, Float4 dt)
{
    // A lane needs smoothing only within one increment of the wrap. With dt 0.01, t = 0.005 gives
    // u1 = 0.5 and a correction of -0.25; t = 0.995 gives u2 = -0.5 and +0.25.
    const Float4 rises = t < dt;
    const Float4 falls = t > 1.0f - dt;
    // The selects below would give 0 here too; leaving early saves the two divisions.
    if (! simd::any (rises | falls))
        return 0.0f;
    const Float4 u1 = t / dt;
    const Float4 rising = 2.0f * u1 - u1 * u1 - 1.0f;
    const Float4 u2 = (t - 1.0f) / dt;
    const Float4 falling = u2 * u2 + 2.0f * u2 + 1.0f;
    // With dt above 0.5 a lane can be on both sides at once; rises then wins.
    return simd::select (rises, rising, simd::select (falls, falling, 0.0f));
}

// osc::saw, osc::square, osc::triangle, osc::sine.
Float4 sawWave (Float4 phase, Float4 dt) { return 2.0f * phase - 1.0f - transitionCorrection (phase, dt); }

Float4 squareWave (Float4 phase, Float4 dt, Float4 shape)
{
    // Shape 0 to 1 narrows the pulse from half the cycle to 0.05 of it, so it keeps some width.
    const Float4 width = 0.5f - 0.45f * shape;
    const Float4 naive = simd::select (phase < width, 1.0f, -1.0f);
    // The step up at phase 0 and the step down at width are each corrected, the second by shifting
    // the phase so that its edge falls on the wrap. The last term removes the pulse's mean: at
    // width 0.05 the naive wave averages -0.9.
    return naive + transitionCorrection (phase, dt) - transitionCorrection (simd::frac (phase - width), dt) - (2.0f * width - 1.0f);
}

Float4 triangleWave (Float4 phase, Float4 shape)
{
    // Shape drives the triangle past its range by a gain of 1 to 4, and the loop folds the excess
    // back.
    Float4 y = (1.0f + 3.0f * shape) * (1.0f - 4.0f * simd::abs (phase - 0.5f));
    // Each pass mirrors what lies beyond +1 or -1. The largest peak, 4, goes to -2 and then to 0,
    // so two passes are enough for phase and shape within 0..1, and the break usually comes before
    // the limit.
    for (int i = 0; i < 4; ++i)
    {
        const Float4 above = y > 1.0f;
        const Float4 below = y < -1.0f;
        if (! simd::any (above | below))
            break;
        y = simd::select (above, 2.0f - y, simd::select (below, -2.0f - y, y));
    }
    return y;
}

Float4 sineWave (Float4 phase, Float4 shape)
{
    const Float4 v = simd::sin2pi (phase);
    const Float4 plain = shape < 0.001f;
    // 0xf means that the condition holds in the four lanes, so the second sine can be skipped.
    if (simd::bits (plain) == 0xf)
        return v;
    // Lanes can differ in shape through their cables, hence the choice per lane. At shape 1, v =
    // 0.5 becomes sin (1.5708 * 5 * 0.5), about -0.707: the sine is folded over itself.
    return simd::select (plain, v, simd::sin (1.57079633f * (1.0f + 4.0f * shape) * v));
}

Float4 wave (osc::Wave type, Float4 phase, Float4 dt, Float4 shape)
{
    // The waveform is a block setting, the same for each lane, so one branch serves the whole
    // vector.
    switch (type)
    {
        case osc::Wave::saw: return sawWave (phase, dt);
        case osc::Wave::square: return squareWave (phase, dt, shape);
        case osc::Wave::triangle: return triangleWave (phase, shape);
        case osc::Wave::sine:
        default: return sineWave (phase, shape);
    }
}

// lfo::output.
Float4 lfoOutput (lfo::Wave type, Float4 phase)
{
    // Sine starts at 0, triangle at -1 with its peak at half cycle, saw falls from 1 to -1, and
    // square spends its first half high.
    switch (type)
    {
        case lfo::Wave::sine: return simd::sin2pi (phase);
        case lfo::Wave::triangle: return 1.0f - 4.0f * simd::abs (phase - 0.5f);
        case lfo::Wave::saw: return 1.0f - 2.0f * phase;
        case lfo::Wave::square:
        default: return simd::select (phase < 0.5f, 1.0f, -1.0f);
    }
}

// lfo::advance; returns the lanes that wrapped.
Float4 advanceLfo (Float4& phase, Float4 increment)
{
    const Float4 next = phase + increment;
    const Float4 wrapped = next >= 1.0f;
    // Taking off the floor rather than 1 also handles an increment above one cycle: 2.25 becomes
    // 0.25. The returned mask still reports that as a single wrap.
    phase = simd::any (wrapped) ? simd::select (wrapped, next - simd::floor (next), next) : next;
    return wrapped;
}

// An LFO's rate with its cable: four octaves per unit.
Float4 lfoRate (Float4 blockRateHz, Float4 rateMod)
{
    // Lanes without modulation take the block's rate untouched, so their result does not depend on
    // how exp2Float rounds at 0. A rateMod of 0.5 multiplies the rate by 4, -0.25 halves it.
    const Float4 unmodulated = rateMod == 0.0f;
    if (simd::bits (unmodulated) == 0xf)
        return blockRateHz;
    return simd::select (unmodulated, blockRateHz, blockRateHz * simd::exp2Float (4.0f * rateMod));
}

// osc::increment (pitchToHz (pitch), inverseSampleRate).
Float4 phaseIncrement (Float4 pitch, Float4 inverseSampleRate)
{
    // Pitch is in semitones with 69 at 440 Hz, so 81 gives 880 Hz.
    const Float4 hz = 440.0f * simd::exp2 ((pitch - 69.0f) * (1.0f / 12.0f));
    // The cap bounds how far a phase can move in one sample, however high the cables push the
    // pitch.
    return simd::min (hz * inverseSampleRate, osc::kMaxIncrement);
}

// svf::step on four lanes.
void svfStep (Float4 input, const float (&a)[3][4], float* icBand, float* icLow, Float4& band, Float4& low)
{
    // Both states are read before either is stored, because band and low each depend on the old
    // pair.
    const Float4 ic1 = Float4::load (icBand);
    const Float4 ic2 = Float4::load (icLow);
    const Float4 a1 = Float4::load (a[0]);
    const Float4 a2 = Float4::load (a[1]);
    const Float4 a3 = Float4::load (a[2]);
    // With g = k = 1 the three coefficients are 1/3. From zero states an input of 1 gives band =
    // low = 1/3 and leaves both states at 2/3.
    const Float4 t = input - ic2;
    band = a1 * ic1 + a2 * t;
    low = ic2 + a2 * ic1 + a3 * t;
    (2.0f * band - ic1).store (icBand);
    (2.0f * low - ic2).store (icLow);
}

void makeSvfCoefficients (Float4 g, Float4 k, float (&a)[3][4])
{
    // For g and k not below 0 the divisor is at least 1, so the division cannot blow up.
    const Float4 a1 = 1.0f / (1.0f + g * (g + k));
    const Float4 a2 = g * a1;
    const Float4 a3 = g * a2;
    // One row per coefficient, one column per lane: svfStep and forEachCarriedValue rely on this
    // row order.
    a1.store (a[0]);
    a2.store (a[1]);
    a3.store (a[2]);
}
} // namespace

//==============================================================================
void VoiceLanes::EnvelopeLanes::gather (int lane, const Envelope& envelope)
{
    level[lane] = envelope.level;
    // The stage is kept as a double so that comparing it yields masks as wide as the levels they
    // select.
    stage[lane] = (double) envelope.stage;
    attackCoef[lane] = envelope.attackCoef;
    attackStep[lane] = envelope.attackStep;
    decayCoef[lane] = envelope.decayCoef;
    releaseCoef[lane] = envelope.releaseCoef;
    sustain[lane] = (double) envelope.sustain;
}

void VoiceLanes::EnvelopeLanes::scatter (int lane, Envelope& envelope) const
{
    // Rendering changes only the level and the stage; the coefficients and sustain were copied in
    // and need no return.
    envelope.level = level[lane];
    envelope.stage = (int32_t) stage[lane];
}

void VoiceLanes::EnvelopeLanes::summariseStages()
{
    // Withdraws the cached output of step. Call this after any change to stage or countedLanes, or
    // step would act on an outdated set of stages.
    steady = false;
    // One bit per stage present, taken from the counted lanes alone, so that a dead lane's
    // leftover stage cannot force the slower masked path.
    stages = 0;
    for (int lane = 0; lane < kLanes; ++lane)
        if ((countedLanes >> lane) & 1)
            stages |= 1 << (int) stage[lane];
}

// One stage of Envelope::step on a pair of lanes: the next level, and in
// ends the lanes that reached the stage's end point (already placed on it).
template <int Stage>
Double2 VoiceLanes::EnvelopeLanes::advance (Double2 l, int at, Double2& ends) const
{
    // Attack, decay and release are one-pole moves, level * coef plus a share of a target; each
    // snaps to its end point on reaching it.
    const Double2 sus = Double2::load (sustain + at);
    if constexpr (Stage == Envelope::attack)
    {
        const Double2 next = l * Double2::load (attackCoef + at) + Double2::load (attackStep + at);
        // The attack counts as finished slightly short of 1, by the tolerance, and the level is
        // then set to exactly 1.
        ends = next >= 1.0 - envelope::kAttackEndTolerance;
        return simd::select (ends, 1.0, next);
    }
    else if constexpr (Stage == Envelope::decay)
    {
        const Double2 coef = Double2::load (decayCoef + at);
        // The target lies kOvershoot below the sustain level, so the curve crosses sustain instead
        // of creeping towards it. Release does the same below 0.
        const Double2 next = l * coef + (1.0 - coef) * (sus - envelope::kOvershoot);
        ends = next <= sus;
        return simd::select (ends, sus, next);
    }
    else if constexpr (Stage == Envelope::sustainStage)
    {
        // Sustain has no end: it closes a fixed fraction of the remaining distance in each sample.
        ends = 0.0;
        return l + (sus - l) * envelope::kSustainFollow;
    }
    else
    {
        const Double2 coef = Double2::load (releaseCoef + at);
        const Double2 next = l * coef - (1.0 - coef) * envelope::kOvershoot;
        ends = next <= 0.0;
        return simd::select (ends, 0.0, next);
    }
}

template <int Stage>
bool VoiceLanes::EnvelopeLanes::advanceAll()
{
    // Sustain falls through to idle in this expression, but the test on Stage below keeps that
    // value from being used.
    constexpr double nextStage = Stage == Envelope::attack  ? Envelope::decay
                                 : Stage == Envelope::decay ? Envelope::sustainStage
                                                            : Envelope::idle;
    bool moved = false;
    // Both pairs advance, dead lanes included; their output is masked in render and their state is
    // not scattered.
    for (int at = 0; at < kLanes; at += 2)
    {
        Double2 ends;
        advance<Stage> (Double2::load (level + at), at, ends).store (level + at);
        if (Stage != Envelope::sustainStage && simd::any (ends))
        {
            simd::select (ends, nextStage, Double2::load (stage + at)).store (stage + at);
            moved = true;
        }
    }
    // Tells step that a stage changed and that the summary must be rebuilt.
    return moved;
}

bool VoiceLanes::EnvelopeLanes::followSustain()
{
    // True once a further step leaves the four levels exactly as they were. From then on each
    // sample would repeat the same output, which lets step cache it.
    bool still = true;
    for (int at = 0; at < kLanes; at += 2)
    {
        Double2 ends;
        const Double2 before = Double2::load (level + at);
        const Double2 after = advance<Envelope::sustainStage> (before, at, ends);
        after.store (level + at);
        // The levels must be equal in both lanes of the pair (0x3); a single moving lane, even a
        // dead one, postpones the steady state.
        still = still && _mm_movemask_pd ((after == before).v) == 0x3;
    }
    return still;
}

template <int Stage>
void VoiceLanes::EnvelopeLanes::advanceMasked (Double2 stageNow, Double2& l, Double2& s, int at) const
{
    constexpr double nextStage = Stage == Envelope::attack  ? Envelope::decay
                                 : Stage == Envelope::decay ? Envelope::sustainStage
                                                            : Envelope::idle;
    // The summary rules out absent stages for the whole group; the test on in below does so for
    // this pair.
    if (! ((stages >> Stage) & 1))
        return;
    // Compares against the stage at the start of the sample, not s. A lane that finishes its
    // attack now therefore starts its decay in the next sample, rather than taking two steps in
    // one.
    const Double2 in = stageNow == (double) Stage;
    if (! simd::any (in))
        return;
    Double2 ends;
    // advance computes both lanes, and the select keeps the result only where the lane is in this
    // stage.
    l = simd::select (in, advance<Stage> (l, at, ends), l);
    s = simd::select (in & ends, nextStage, s);
}

Float4 VoiceLanes::EnvelopeLanes::step (Float4& idle)
{
    // Set once sustaining lanes have stopped moving, and cleared by summariseStages. Sustaining
    // lanes are not idle, hence the zero mask.
    if (steady)
    {
        idle = 0.0f;
        return steadyOutput;
    }

    constexpr int idleBit = 1 << Envelope::idle;
    bool moved = false;
    bool nowSteady = false;
    // A value with one bit set means that the counted lanes share a stage and can run without
    // masks; 0 means that no lane counts.
    switch (stages)
    {
        case 0:
        case idleBit: break;
        case 1 << Envelope::attack: moved = advanceAll<Envelope::attack>(); break;
        case 1 << Envelope::decay: moved = advanceAll<Envelope::decay>(); break;
        case 1 << Envelope::sustainStage: nowSteady = followSustain(); break;
        case 1 << Envelope::release: moved = advanceAll<Envelope::release>(); break;
        default:
            // Lanes in different stages: every stage present, masked.
            for (int at = 0; at < kLanes; at += 2)
            {
                const Double2 stageNow = Double2::load (stage + at);
                Double2 l = Double2::load (level + at);
                Double2 s = stageNow;
                advanceMasked<Envelope::attack> (stageNow, l, s, at);
                advanceMasked<Envelope::decay> (stageNow, l, s, at);
                advanceMasked<Envelope::sustainStage> (stageNow, l, s, at);
                advanceMasked<Envelope::release> (stageNow, l, s, at);
                l.store (level + at);
                s.store (stage + at);
            }
            // Reported without checking: the summary is rebuilt after each mixed sample, so the
            // group returns to a single-stage path as soon as its lanes agree.
            moved = true;
            break;
    }
    // Comes before the idle mask, so a voice whose release ends in this sample is already reported
    // idle in it.
    if (moved)
        summariseStages();

    if (stages == idleBit)
        idle = simd::allOnes();
    else if ((stages & idleBit) == 0)
        idle = 0.0f;
    else
        idle = simd::narrowMask (Double2::load (stage) == 0.0, Double2::load (stage + 2) == 0.0);
    const Float4 output = simd::narrow (Double2::load (level), Double2::load (level + 2));
    // Reached only through followSustain, which leaves moved false, so the summary above has not
    // been rebuilt in this call and the flag stays set for the next.
    if (nowSteady)
    {
        steady = true;
        steadyOutput = output;
    }
    return output;
}

//==============================================================================
namespace
{
// Every value a lane carries for its voice and writes back when the block
// ends: one list serves both directions, so gathering and scattering cannot
// drift apart when a field is added. move (laneValue, voiceValue) copies one
// way or the other.
template <typename GroupRef, typename VoiceRef, typename Move>
void forEachCarriedValue (GroupRef& group, int lane, VoiceRef& voice, Move&& move)
{
    // A value missing from this list would start each block with what the lane last held, possibly
    // another voice's.
    move (group.currentPitch[lane], voice.currentPitch);
    move (group.targetPitch[lane], voice.targetPitch);
    move (group.vco1Phase[lane], voice.vco1Phase);
    move (group.vco2Phase[lane], voice.vco2Phase);
    move (group.lfo1Phase[lane], voice.lfo1Phase);
    move (group.lfo2Phase[lane], voice.lfo2Phase);
    move (group.sampleHold[lane], voice.sampleHold);
    move (group.vco1Out[lane], voice.vco1Out);
    move (group.vco2Out[lane], voice.vco2Out);
    for (int d = 0; d < kNumPatchPoints; ++d)
        move (group.mod[d][lane], voice.mod[d]);
    move (group.svf1Band[lane], voice.svf1[0]);
    move (group.svf1Low[lane], voice.svf1[1]);
    move (group.svf2Band[lane], voice.svf2[0]);
    move (group.svf2Low[lane], voice.svf2[1]);
    // The cached pitches, cutoff and resonance travel together with the increments and
    // coefficients computed from them. Carrying only one half would let a lane reuse results that
    // belong to a different pitch or cutoff.
    move (group.cachedPitch1[lane], voice.cachedPitch1);
    move (group.cachedInc1[lane], voice.cachedInc1);
    move (group.cachedPitch2[lane], voice.cachedPitch2);
    move (group.cachedInc2[lane], voice.cachedInc2);
    move (group.cachedLogCutoff[lane], voice.cachedLogCutoff);
    move (group.cachedResonance[lane], voice.cachedResonance);
    move (group.first[0][lane], voice.filterCoefficients.first.a1);
    move (group.first[1][lane], voice.filterCoefficients.first.a2);
    move (group.first[2][lane], voice.filterCoefficients.first.a3);
    move (group.second[0][lane], voice.filterCoefficients.second.a1);
    move (group.second[1][lane], voice.filterCoefficients.second.a2);
    move (group.second[2][lane], voice.filterCoefficients.second.a3);
    move (group.damping[lane], voice.filterCoefficients.k);
    move (group.rng[lane], voice.rng);
}
} // namespace

void VoiceLanes::Group::gatherLane (int lane, const Engine::Voice& voice)
{
    forEachCarriedValue (*this, lane, voice, [] (auto& laneValue, const auto& voiceValue) { laneValue = voiceValue; });
    // Read-only within a note: never written back.
    velocity[lane] = voice.velocity;
    perNoteRandom[lane] = voice.perNoteRandom;
    env1.gather (lane, voice.env1);
    env2.gather (lane, voice.env2);
}

void VoiceLanes::Group::scatterLane (int lane, Engine::Voice& voice) const
{
    forEachCarriedValue (*this, lane, voice, [] (const auto& laneValue, auto& voiceValue) { voiceValue = laneValue; });
    env1.scatter (lane, voice.env1);
    env2.scatter (lane, voice.env2);
}

void VoiceLanes::setBlock (const VoiceBlockSettings& block, float sampleRate)
{
    Shared& k = shared;
    // Only the pointer is kept, and render reads waves, modes and cables through it.
    k.block = &block;
    k.glideCoef = block.glideCoef;
    k.inverseSampleRate = block.inverseSampleRate;
    k.lfo1RateHz = block.lfo1RateHz;
    k.lfo2RateHz = block.lfo2RateHz;
    k.lfo1Increment = k.lfo1RateHz * k.inverseSampleRate;
    k.lfo2Increment = k.lfo2RateHz * k.inverseSampleRate;
    k.modWheel = block.modWheel;
    k.vco1OffsetSemis = block.vco1OffsetSemis;
    k.vco2OffsetSemis = block.vco2OffsetSemis;
    k.vco1Shape = block.vco1Shape;
    k.vco2Shape = block.vco2Shape;
    k.vco1Level = block.mixer.vco1;
    k.vco2Level = block.mixer.vco2;
    k.ringLevel = block.mixer.ring;
    k.noiseLevel = block.mixer.noise;
    k.keyFollow = block.keyFollow;
    k.resonance = block.resonance;
    // A driveAmount of 0 to 1 gives a gain of 1 to 6 and a ceiling of 1 to 2.5. render multiplies
    // by the first ahead of softClip and divides by the second after it.
    k.driveGain = 1.0f + 5.0f * block.driveAmount;
    k.driveCeiling = 1.0f + 1.5f * block.driveAmount;
    // The fixed values are what the per-sample formula yields for a cable sum of +0. The added
    // zero keeps the arithmetic the same, down to turning -0 into +0.
    k.fixedVco1Shape = std::clamp (block.vco1Shape + 0.0f, 0.0f, 1.0f);
    k.fixedVco2Shape = std::clamp (block.vco2Shape + 0.0f, 0.0f, 1.0f);
    k.fixedNoiseLevel = std::clamp (block.mixer.noise + 0.0f, 0.0f, 1.0f);
    k.fixedResonance = std::clamp (block.resonance + 0.5f * 0.0f, 0.0f, 1.0f);
    k.vcaLevel = block.vcaLevel;
    k.voiceGain = block.voiceGain;
    k.sampleRate = sampleRate;
    // Keeps pi * fc / fs at or below 0.45 pi, short of the pole of tan at 0.5 pi. At 48000 Hz the
    // limit is 21600 Hz.
    k.maxCutoffHz = 0.45f * sampleRate;
    // Cleared first, since a destination used in the last block may have lost its cable.
    std::fill (std::begin (k.destUsed), std::end (k.destUsed), false);
    for (int i = 0; i < block.cables.numActive; ++i)
    {
        k.cableAmount[i] = block.cables.active[i].amount;
        k.destUsed[block.cables.active[i].dest] = true;
    }
}

void VoiceLanes::gather (Engine::Voice* voices, int numVoices)
{
    // Reads kGroups * kLanes voices whatever numVoices is, so the array must hold that many.
    for (int g = 0; g < kGroups; ++g)
    {
        Group& group = groups[g];
        group.liveBits = 0;
        // The first sample must still hear the sums the voices bring along, even at destinations
        // that have no cable now; render clears those afterwards.
        group.clearUnusedMods = true;
        for (int lane = 0; lane < kLanes; ++lane)
        {
            const int index = g * kLanes + lane;
            Engine::Voice& voice = voices[index];
            // Kept for scatter and endLanes, which write back through it.
            group.voices[lane] = &voice;
            group.gatherLane (lane, voice);
            // A voice past numVoices is loaded but not live: it is neither heard nor written back.
            const bool live = index < numVoices && voice.active;
            group.liveBits |= live ? 1 << lane : 0;
            // A true mask is a NaN when seen as a float, so it is stored through the vector unit,
            // which copies the bits as they are.
            _mm_store_ss (group.live + lane, maskFromBool (live).v);
            // The key and the pedal are sampled here and hold for the block; only a DRONE voice's
            // ending looks at them.
            _mm_store_ss (group.held + lane, maskFromBool (voice.gate || voice.sustained).v);
        }
        // Has to follow the lane loop, because the summary counts only the lanes found live.
        for (EnvelopeLanes* envelope : { &group.env1, &group.env2 })
        {
            envelope->countedLanes = group.liveBits;
            envelope->summariseStages();
        }
    }
}

void VoiceLanes::scatter()
{
    // Lanes that ended during the block have left liveBits, so the cleared state endLanes gave
    // their voices is not overwritten.
    for (Group& group : groups)
        for (int lane = 0; lane < kLanes; ++lane)
            if ((group.liveBits >> lane) & 1)
                group.scatterLane (lane, *group.voices[lane]);
}

// The lanes' voices end as Engine::renderVoice ends a voice: written back,
// made inactive, their second envelope, cable sums and filter states
// cleared.
void VoiceLanes::Group::endLanes (int laneBits)
{
    for (int lane = 0; lane < kLanes; ++lane)
    {
        if (! ((laneBits >> lane) & 1))
            continue;
        Engine::Voice& voice = *voices[lane];
        // Must come before the clearing, which it would otherwise undo by copying the lane's old
        // sums and filter states back.
        scatterLane (lane, voice);
        voice.active = false;
        voice.env2.silence();
        std::fill (std::begin (voice.mod), std::end (voice.mod), 0.0f);
        std::fill (std::begin (voice.svf1), std::end (voice.svf1), 0.0f);
        std::fill (std::begin (voice.svf2), std::end (voice.svf2), 0.0f);
        // Both records of the lane go: live silences its output, liveBits keeps it out of scatter
        // and lets an empty group be skipped.
        live[lane] = 0.0f;
        liveBits &= ~(1 << lane);
    }
    // A lane that has just died must stop counting, or its stage could hold the others on the
    // mixed path.
    for (EnvelopeLanes* envelope : { &env1, &env2 })
    {
        envelope->countedLanes = liveBits;
        envelope->summariseStages();
    }
}

void VoiceLanes::renderSample (float bendSemis, float knobLogCutoff, float& sumLeft, float& sumRight)
{
    // These two change from sample to sample, unlike the rest of shared, which setBlock fills once
    // per block.
    shared.bendSemis = bendSemis;
    shared.knobLogCutoff = knobLogCutoff;
    // Lanes 0 and 1 carry the left and right sums.
    __m128 sums = _mm_setr_ps (sumLeft, sumRight, 0.0f, 0.0f);
    for (Group& group : groups)
    {
        // An empty group would add only zeros.
        if (group.liveBits == 0)
            continue;
        alignas (16) float outLeft[kLanes];
        alignas (16) float outRight[kLanes];
        group.render (shared, outLeft, outRight);
        // In voice order, as the scalar loop adds them; a lane that is not
        // live adds +0, which leaves any sum unchanged. Each add takes one
        // voice's left and right together.
        const __m128 l = _mm_load_ps (outLeft);
        const __m128 r = _mm_load_ps (outRight);
        const __m128 voices01 = _mm_unpacklo_ps (l, r); // L0 R0 L1 R1
        const __m128 voices23 = _mm_unpackhi_ps (l, r); // L2 R2 L3 R3
        sums = _mm_add_ps (sums, voices01);
        // movehl brings the second voice's left and right down to lanes 0 and 1. The four adds
        // stay separate because float addition depends on its order. Lanes 2 and 3 of sums collect
        // leftovers that are not read.
        sums = _mm_add_ps (sums, _mm_movehl_ps (voices01, voices01));
        sums = _mm_add_ps (sums, voices23);
        sums = _mm_add_ps (sums, _mm_movehl_ps (voices23, voices23));
    }
    sumLeft = _mm_cvtss_f32 (sums);
    sumRight = _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (1, 1, 1, 1)));
}

// Renders one sample for the group's four voices, from glide and envelopes through oscillators,
// mixer and filter to the pan. Modulation is read from mod, which still holds the previous
// sample's sums; new sums wait in fresh until the last read is done, so the order of the stages
// does not alter what a cable delivers.
void VoiceLanes::Group::render (const Shared& k, float* outLeft, float* outRight)
{
    const VoiceBlockSettings& block = *k.block;
    // The previous sample's cable sums.
    const auto modIn = [this] (int d)
    { return Float4::load (mod[d]); };
    // A destination no cable reaches holds +0 after the block's first
    // sample; its knob-plus-cable values are then the block's own.
    const auto unpatched = [this, &k] (int d)
    { return ! clearUnusedMods && ! k.destUsed[d]; };

    const Float4 target = Float4::load (targetPitch);
    // The distance to the target shrinks by glideCoef per sample: from 48 towards 60 with 0.9, the
    // next pitch is 60 - 12 * 0.9 = 49.2. A coefficient of 0 jumps straight there.
    const Float4 pitch = target + (Float4::load (currentPitch) - target) * k.glideCoef;
    pitch.store (currentPitch);

    Float4 env1Idle, env2Idle;
    const Float4 env1Out = env1.step (env1Idle);
    const Float4 env2Out = env2.step (env2Idle);

    // LFOs, noise and the sample-and-hold clocked by LFO 2's wraps.
    const Float4 lfo1Increment = unpatched (dest::lfo1Rate) ? k.lfo1Increment : lfoRate (k.lfo1RateHz, modIn (dest::lfo1Rate)) * k.inverseSampleRate;
    const Float4 lfo2Increment = unpatched (dest::lfo2Rate) ? k.lfo2Increment : lfoRate (k.lfo2RateHz, modIn (dest::lfo2Rate)) * k.inverseSampleRate;
    // Each lane draws from its own voice's generator once per sample, whether or not noise is
    // heard, so turning up a level does not shift the sequence.
    simd::Xorshift4 generator{ _mm_load_si128 ((const __m128i*) rng) };
    const Float4 noise = generator.bipolarDraw();
    _mm_store_si128 ((__m128i*) rng, generator.state);
    Float4 lfo1Ph = Float4::load (lfo1Phase);
    Float4 lfo2Ph = Float4::load (lfo2Phase);
    advanceLfo (lfo1Ph, lfo1Increment);
    const Float4 lfo2Wrapped = advanceLfo (lfo2Ph, lfo2Increment);
    lfo1Ph.store (lfo1Phase);
    lfo2Ph.store (lfo2Phase);
    // A lane whose LFO 2 wrapped takes this very sample's noise; the others keep their held value.
    const Float4 heldNoise = simd::select (lfo2Wrapped, noise, Float4::load (sampleHold));
    heldNoise.store (sampleHold);
    const PatchCables& cables = block.cables;
    // Only the waveform is skipped when no cable uses the LFO. Its phase has already advanced, and
    // LFO 2 has clocked the sample-and-hold.
    const Float4 lfo1 = cables.sourceUsed[source::lfo1] ? lfoOutput (block.lfo1Wave, lfo1Ph) : Float4 (0.0f);
    const Float4 lfo2 = cables.sourceUsed[source::lfo2] ? lfoOutput (block.lfo2Wave, lfo2Ph) : Float4 (0.0f);

    // Patch cables: this sample's sums take effect in the next sample.
    const Float4 sources[kNumPatchPoints] = {
        0.0f,
        env1Out,
        env2Out,
        lfo1,
        lfo2,
        Float4::load (vco1Out),
        Float4::load (vco2Out),
        noise,
        heldNoise,
        Float4::load (velocity),
        (pitch - 60.0f) * (1.0f / 48.0f),
        k.modWheel,
        Float4::load (perNoteRandom),
    };
    // Left unset except at the destinations of active cables, so only those entries may be read or
    // stored.
    Float4 fresh[kNumPatchPoints];
    // A pass of its own, because several cables can share a destination: zeroing inside the
    // summing loop would discard the earlier ones.
    for (int i = 0; i < cables.numActive; ++i)
        fresh[cables.active[i].dest] = 0.0f;
    for (int i = 0; i < cables.numActive; ++i)
    {
        const PatchCables::Cable& cable = cables.active[i];
        // The oscillator sources are last sample's outputs, since this sample's are computed
        // further down.
        fresh[cable.dest] = fresh[cable.dest] + sources[cable.source] * k.cableAmount[i];
    }

    // Oscillators: phase increments recomputed only when a lane's pitch moved.
    const Float4 basePitch = pitch + k.bendSemis;
    // A cable sum of 1 shifts the pitch by 24 semitones, two octaves.
    const Float4 pitch1 = basePitch + k.vco1OffsetSemis + 24.0f * modIn (dest::vco1Pitch);
    const Float4 pitch2 = basePitch + k.vco2OffsetSemis + 24.0f * modIn (dest::vco2Pitch);
    // One moved lane recomputes all four; the unmoved ones get their old increment again from the
    // same pitch.
    if (simd::any (pitch1 != Float4::load (cachedPitch1)))
    {
        pitch1.store (cachedPitch1);
        phaseIncrement (pitch1, k.inverseSampleRate).store (cachedInc1);
    }
    if (simd::any (pitch2 != Float4::load (cachedPitch2)))
    {
        pitch2.store (cachedPitch2);
        phaseIncrement (pitch2, k.inverseSampleRate).store (cachedInc2);
    }
    const Float4 inc1 = Float4::load (cachedInc1);
    const Float4 inc2 = Float4::load (cachedInc2);

    // osc::advancePhases.
    Float4 phase1 = Float4::load (vco1Phase) + inc1;
    const Float4 wrapped = phase1 >= 1.0f;
    phase1 = simd::select (wrapped, phase1 - 1.0f, phase1);
    Float4 phase2 = Float4::load (vco2Phase) + inc2;
    // When oscillator 1 wraps, phase1 is the distance it has run since, so oscillator 2 restarts
    // as if at that instant between samples. With inc1 0.01, inc2 0.015 and phase1 0.004, phase2
    // becomes 0.006.
    if (block.hardSync)
        phase2 = simd::select (wrapped, phase1 * (inc2 / inc1), phase2);
    const Float4 wrapped2 = phase2 >= 1.0f;
    if (simd::any (wrapped2))
        phase2 = simd::select (wrapped2, phase2 - simd::floor (phase2), phase2);
    phase1.store (vco1Phase);
    phase2.store (vco2Phase);

    // osc::phaseModulatedRead.
    const Float4 fm = modIn (dest::vco1Fm);
    Float4 read1 = phase1;
    Float4 width1 = inc1;
    const Float4 noFm = fm == 0.0f;
    if (simd::bits (noFm) != 0xf)
    {
        // Only the reading position is shifted; the stored phase runs on unmodulated, so the
        // modulation does not build up in the pitch.
        read1 = simd::select (noFm, phase1, simd::frac (phase1 + fm));
        // Modulation makes the read phase move faster, so the corrected zone around each edge is
        // widened with it: fm = 0.25 doubles it.
        width1 = simd::select (noFm, inc1, inc1 * (1.0f + 4.0f * simd::abs (fm)));
    }
    const Float4 shape1 = unpatched (dest::vco1Shape) ? k.fixedVco1Shape : clampUnit (k.vco1Shape + modIn (dest::vco1Shape));
    const Float4 shape2 = unpatched (dest::vco2Shape) ? k.fixedVco2Shape : clampUnit (k.vco2Shape + modIn (dest::vco2Shape));
    const Float4 out1 = wave (block.vco1Wave, read1, width1, shape1);
    const Float4 out2 = wave (block.vco2Wave, phase2, inc2, shape2);
    out1.store (vco1Out);
    out2.store (vco2Out);

    // mix.
    const Float4 noiseLevel = unpatched (dest::noise) ? k.fixedNoiseLevel : clampUnit (k.noiseLevel + modIn (dest::noise));
    // The ring part is the product of the two oscillators and has its own level, so it can sound
    // with both oscillators turned down.
    const Float4 mixed = 0.5f * (k.vco1Level * out1 + k.vco2Level * out2 + k.ringLevel * out1 * out2 + 0.7f * noiseLevel * noise);

    // vcf::logCutoff, cutoffHz, prewarpedGain and makeCoefficients, when a
    // lane's cutoff or resonance moved.
    const Float4 logCutoff = k.knobLogCutoff + k.keyFollow * (pitch - 60.0f) * (1.0f / 12.0f) + 5.0f * modIn (dest::cutoff);
    const Float4 resonance = unpatched (dest::reso) ? k.fixedResonance : clampUnit (k.resonance + 0.5f * modIn (dest::reso));
    // The exponential, the tangent and the divisions run only on a change; otherwise first, second
    // and damping still hold.
    if (simd::any ((logCutoff != Float4::load (cachedLogCutoff)) | (resonance != Float4::load (cachedResonance))))
    {
        logCutoff.store (cachedLogCutoff);
        resonance.store (cachedResonance);
        const Float4 hz = simd::exp2Float (logCutoff);
        const Float4 cutoffHz = simd::select (hz < 16.0f, 16.0f, simd::min (hz, k.maxCutoffHz));
        // Uses k.sampleRate before the next line declares a local k, the damping, which hides the
        // shared settings up to the end of this block.
        const Float4 g = simd::tan (3.14159265f * cutoffHz / k.sampleRate);
        // Resonance 0 to 1 lowers this stage's damping from 2 to 0.04, while the second stage
        // stops at 0.8, so the sharp peak comes from the first.
        const Float4 k = 2.0f - 1.96f * resonance;
        makeSvfCoefficients (g, k, first);
        makeSvfCoefficients (g, 2.0f - 1.2f * resonance, second);
        // Stored because the band-pass and high-pass outputs need it in later samples that skip
        // this block.
        k.store (damping);
    }

    // vcf::drive, then vcf::process.
    const Float4 input = 2.0f * softClip (k.driveGain * mixed) / k.driveCeiling;
    Float4 band, low;
    // Runs in every mode; lp24 alone feeds the result through a second stage, whose states stand
    // still in the other modes.
    svfStep (input, first, svf1Band, svf1Low, band, low);
    Float4 filtered;
    switch (block.filterMode)
    {
        case vcf::Mode::lp24:
        {
            Float4 band2, low2;
            svfStep (low, second, svf2Band, svf2Low, band2, low2);
            filtered = low2;
            break;
        }
        case vcf::Mode::lp12: filtered = low; break;
        // Scales the band by 1.5 at damping 2 and by 0.52 at 0.04, holding back the peak as
        // resonance grows.
        case vcf::Mode::bandPass: filtered = (0.5f + 0.5f * Float4::load (damping)) * band; break;
        case vcf::Mode::highPass:
        // What remains of the input once the damped band and the low part are taken away.
        default: filtered = input - Float4::load (damping) * band - low; break;
    }

    // vca::gain.
    const Float4 opening = block.drone ? Float4 (1.0f) : env1Out;
    // The clamp comes before the level: an envelope of 0.5 with a cable sum of 1 gives 1, and a
    // full envelope with a sum of 3 is held at 2.
    const Float4 vcaGain = simd::clamp ((1.0f + modIn (dest::vca)) * opening, 0.0f, 2.0f) * k.vcaLevel;
    const Float4 y = filtered * vcaGain * k.voiceGain;

    const Float4 pan = simd::clamp (modIn (dest::pan), -1.0f, 1.0f);
    const Float4 liveMask = Float4::load (live);
    ((y * (1.0f - pan) * kCentrePanGain) & liveMask).store (outLeft);
    ((y * (1.0f + pan) * kCentrePanGain) & liveMask).store (outRight);

    // The new sums replace the old ones only now, after the last modIn of this sample.
    for (int i = 0; i < cables.numActive; ++i)
        fresh[cables.active[i].dest].store (mod[cables.active[i].dest]);
    // Runs once after each gather. From the next sample on, unpatched can hold and the fixed
    // values stand in for the sums.
    if (clearUnusedMods)
    {
        for (int d = 0; d < kNumPatchPoints; ++d)
            if (! k.destUsed[d])
                Float4 (0.0f).store (mod[d]);
        clearUnusedMods = false;
    }

    // The sample just rendered still counts. A DRONE voice also waits for its key and the pedal.
    Float4 ends = env1Idle;
    // andnot keeps env1Idle only where held is clear.
    if (block.drone)
        ends = Float4 (_mm_andnot_ps (Float4::load (held).v, env1Idle.v));
    // Dead lanes can report idle too, so the live mask keeps them from ending a second time.
    const int endBits = simd::bits (ends & liveMask);
    // Last of all, because it writes the lane's state after this sample to the voice, including
    // the phases and envelope stored above.
    if (endBits != 0)
        endLanes (endBits);
}

} // namespace kelvo

#endif
