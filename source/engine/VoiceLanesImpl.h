#pragma once

// The voice, written once for every width: one voice at a time
// (VoiceLanesOneByOne.cpp, the readable reference the tests hold the other
// widths to), four lanes (VoiceLanesSse2.cpp) and eight (VoiceLanesAvx2.cpp).
// Everything here is file-local to the source that includes it, so the
// instantiations never meet at link time.
//
// How voices map to lanes: voice v sits in lane v % kLanes of group
// v / kLanes (one group of eight lanes, two of four, or eight groups of one).
// A group holds its voices' state as rows, one float per lane, gathered from
// Engine::Voice when the block starts and written back when it ends, when a
// voice ends, and right after a sample that is not finite. Every lane runs
// every sample; a lane whose voice is not active computes whatever follows
// from its state and is never written back.
//
// Masks: a comparison gives a mask, all bits of a lane set where it holds
// (bool for one voice). The rows live and held hold such masks: the lanes
// with an active voice, and those whose key is down or held by the pedal.
// Outputs of lanes that are not live are zeroed before they are summed.
//
// Who computes what, and when:
//   per block (setBlock)  everything that depends only on parameters, from
//                         VoiceBlockSettings (Engine::setUpBlock): rates,
//                         offsets, levels, gains, the clamped knob values
//                         for destinations no cable reaches, the cables'
//                         order; broadcast into Shared
//   per sample            the smoothed bend and cutoff knob
//                         (Engine::renderVoices)
//   when a lane's input moved  the oscillators' phase increments and the
//                         filter's coefficients, cached in the group (and
//                         carried in Engine::Voice from block to block)
// The per-sample maths of every module is its body (VcaBody.h, MixerBody.h,
// FilterBody.h, StateVariableFilterBody.h, LfoBody.h, EnvelopeBody.h,
// OscillatorBody.h, PatchCablesBody.h), in copies of this file's own
// (VoiceModuleLanes.h). What this file adds is the order of the modules,
// the state rows and a few shortcuts that skip work whose result is known
// (an unpatched destination, an unused source, a steady envelope); none may
// change a sample: every width gives the one-voice form's bits.
//
// An Isa type names the lane types and the few operations whose form
// depends on the width:
//   Float, Double            a vector of lanes (float and double for one
//                            voice); two Doubles make one Float
//   Random                   the lanes' xorshift generators (load, store,
//                            bipolarDraw)
//   kLanes, kDoubleLanes     lanes per Float and per Double
//   load, store              a row of floats, doubles (the width's Lanes
//                            struct, OneLane.h); loadMask a mask row
//   allLanes(), noLanes()    masks with every lane set, and none (Lanes)
//   levels (row), lanesAt (row, value)
//                            a Float from a row of doubles, and the mask of
//                            the lanes where such a row holds value
//   Sums, sumInPairs (left, right), add, leftOf, rightOf
//                            a group's left and right outputs summed as
//                            Engine::sumInVoicePairs sums voices, and two
//                            such sums added
//   fromLanes (values)       one Float from kLanes scalars

#include "../dsp/Simd.h"
#include "Engine.h"
#include "SoftClipLanes.h"
#include "VoiceBlock.h"
#include "VoiceLanes.h"
#include "VoiceModuleLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kelvo
{
namespace
{

using namespace onelane;

inline float laneMask (bool set)
{
    const uint32_t bits = set ? 0xffffffffu : 0u;
    float mask;
    std::memcpy (&mask, &bits, sizeof mask);
    return mask;
}

// x where mask is set, +0 elsewhere.
template <typename F>
KELVO_ALWAYS_INLINE F keepWhere (F mask, F x)
{
    return x & mask;
}

inline float keepWhere (bool mask, float x) { return mask ? x : 0.0f; }

#if KELVO_SIMD_FOUR_LANES
// The operations of an Isa common to the vector widths.
template <typename WidthLanes, typename RandomLanes>
struct VectorLaneTypes : WidthLanes
{
    using typename WidthLanes::Double;
    using typename WidthLanes::Float;
    using WidthLanes::kLanes;
    using Random = RandomLanes;
    static constexpr int kDoubleLanes = kLanes / 2;

    static Float loadMask (const float* row) { return Float::load (row); }
    static Float levels (const double* row) { return simd::narrow (Double::load (row), Double::load (row + kDoubleLanes)); }
    static Float lanesAt (const double* row, double value)
    {
        return simd::narrowMask (Double::load (row) == value, Double::load (row + kDoubleLanes) == value);
    }

    // Lanes 0 and 1 carry the left and right sums.
    using Sums = __m128;
    static Sums noSums() { return _mm_setzero_ps(); }
    static Sums add (Sums a, Sums b) { return _mm_add_ps (a, b); }
    static float leftOf (Sums sums) { return _mm_cvtss_f32 (sums); }
    static float rightOf (Sums sums) { return _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (1, 1, 1, 1))); }
};
#endif

//==============================================================================
template <typename Isa>
class VoiceLanes
{
public:
    using Float = typename Isa::Float;
    using Double = typename Isa::Double;
    using FloatMask = decltype (Float() < Float());
    using DoubleMask = decltype (Double() < Double());
    using Sums = typename Isa::Sums;
    static constexpr int kLanes = Isa::kLanes;
    static constexpr int kDoubleLanes = Isa::kDoubleLanes;
    static constexpr int kGroups = Engine::kNumVoices / kLanes;
    static_assert (kGroups * kLanes == Engine::kNumVoices);

    // voicelanes::render's contract (VoiceLanes.h).
    int render (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples)
    {
        setBlock (*inputs.block, inputs.sampleRate);
        gather (voices, numVoices);
        for (Group& group : groups)
            group.setCableRows (shared);
        if (shared.noteExpression)
            return renderSamples<true> (inputs, left, right, numSamples);
        return renderSamples<false> (inputs, left, right, numSamples);
    }

private:
    // The sample loop, compiled apart for blocks without per-note
    // expression, which then cost no test per sample. Each copy is a
    // function of its own: inlined together into render, both came out
    // slower (0.3 % more instructions with nothing routed).
    template <bool WithExpression>
#if defined(__GNUC__)
    [[gnu::noinline]]
#endif
    int renderSamples (const VoiceLaneInputs& inputs, float* left, float* right, int numSamples)
    {
        for (int s = 0; s < numSamples; ++s)
        {
            shared.bendSemis = inputs.bendSemis[s];
            shared.knobLogCutoff = inputs.knobLogCutoff[s];
            // A group without a live lane adds zeros, as silent voices do.
            Sums groupSums[kGroups];
            for (int g = 0; g < kGroups; ++g)
            {
                groupSums[g] = Isa::noSums();
                if (groups[g].liveBits == 0)
                    continue;
                Float outLeft, outRight;
                groups[g].template render<WithExpression> (shared, outLeft, outRight);
                groupSums[g] = Isa::sumInPairs (outLeft, outRight);
            }
            const Sums sums = addInPairs<kGroups> (groupSums);
            const float sumLeft = Isa::leftOf (sums);
            const float sumRight = Isa::rightOf (sums);
            left[s] = sumLeft;
            right[s] = sumRight;
            if (! std::isfinite (sumLeft) || ! std::isfinite (sumRight))
            {
                scatter();
                return s + 1;
            }
        }
        scatter();
        return numSamples;
    }

    // The groups' sums added in pairs, as Engine::sumInVoicePairs adds voices.
    template <int Count>
    static Sums addInPairs (const Sums* sums)
    {
        if constexpr (Count == 1)
            return sums[0];
        else
            return Isa::add (addInPairs<Count / 2> (sums), addInPairs<Count / 2> (sums + Count / 2));
    }

    // What every lane shares: the block's settings, and per sample the
    // smoothed bend and cutoff knob.
    struct Shared
    {
        const VoiceBlockSettings* block = nullptr;
        Float glideCoef, sampleRate, inverseSampleRate, lfo1RateHz, lfo2RateHz;
        Float vco1OffsetSemis, vco2OffsetSemis, vco1Shape, vco2Shape;
        lanes::mixer::Levels<Float> mixer;
        Float keyFollow, resonance, driveInputGain, driveOutputGain, vcaLevel, voiceGain;
        // Clamped knob values for destinations no cable reaches.
        Float fixedVco1Shape, fixedVco2Shape, fixedNoiseLevel, fixedResonance;
        bool ringInMix, noiseInMix; // the ring level, the fixed noise level not 0
        Float lfo1Increment, lfo2Increment; // cycles per sample
        Float maxCutoffHz;
        // The active cables, those first on their destination before the
        // others, each part in cable order: every destination's sum still
        // adds its cables in their order.
        int cableSource[PatchCables::kMaxActive], cableDest[PatchCables::kMaxActive];
        Float cableAmount[PatchCables::kMaxActive];
        int numFirstCables = 0;
        int unusedDestBits = 0; // bit d set while no cable reaches destination d
        float bendSemis, knobLogCutoff; // broadcast where they are used
        // Per-note expression: each voice's own bend, and its PRESSURE and
        // SLIDE while a route takes them. Without any, the rows that carry
        // them are neither stepped nor gathered.
        bool noteBend, pressureRouted, slideRouted, noteExpression;
        Float expressionSmoothCoef;
    };

    // Envelope stages are kept as doubles so their masks line up with the
    // double-precision levels.
    struct EnvelopeLanes
    {
        alignas (32) double level[kLanes];
        alignas (32) double stage[kLanes];
        alignas (32) double attackCoef[kLanes];
        alignas (32) double attackStep[kLanes];
        alignas (32) double decayCoef[kLanes];
        alignas (32) double releaseCoef[kLanes];
        alignas (32) double sustain[kLanes];
        // Only live lanes count in the summary of stages: the others may be
        // stepped with any stage's formula, their state is never written back.
        int countedLanes = 0;
        int stages = 0; // bit s set while some counted lane is in stage s
        // Every counted lane in sustain with a step that left its level as
        // it was: each further step is the same no-op (the sustain follow
        // sits on its fixed point), so it is skipped and steadyOutput given
        // instead. Lanes not counted hold no voice; their level may stop
        // anywhere.
        // Cleared whenever the stages are summarised again.
        bool steady = false;
        Float steadyOutput;

        void gather (int lane, const Envelope& envelope)
        {
            level[lane] = envelope.level;
            stage[lane] = (double) envelope.stage;
            attackCoef[lane] = envelope.attackCoef;
            attackStep[lane] = envelope.attackStep;
            decayCoef[lane] = envelope.decayCoef;
            releaseCoef[lane] = envelope.releaseCoef;
            sustain[lane] = (double) envelope.sustain;
        }

        void scatter (int lane, Envelope& envelope) const
        {
            envelope.level = level[lane];
            envelope.stage = (int32_t) stage[lane];
        }

        void summariseStages()
        {
            steady = false;
            stages = 0;
            for (int lane = 0; lane < kLanes; ++lane)
                if ((countedLanes >> lane) & 1)
                    stages |= 1 << (int) stage[lane];
        }

        // One stage of Envelope::step on a vector of lanes: the next level,
        // and in ends the lanes that reached the stage's end point (already
        // placed on it).
        template <int Stage>
        Double advance (Double l, int at, DoubleMask& ends) const
        {
            const Double sus = Isa::load (sustain + at);
            if constexpr (Stage == Envelope::attack)
                return lanes::envelope::stepAttack (l, Isa::load (attackCoef + at), Isa::load (attackStep + at), ends);
            else if constexpr (Stage == Envelope::decay)
                return lanes::envelope::stepDecay (l, Isa::load (decayCoef + at), sus, ends);
            else if constexpr (Stage == Envelope::sustainStage)
                return lanes::envelope::stepSustain (l, sus); // never ends
            else
                return lanes::envelope::stepRelease (l, Isa::load (releaseCoef + at), ends);
        }

        template <int Stage>
        bool advanceAll()
        {
            bool moved = false;
            for (int at = 0; at < kLanes; at += kDoubleLanes)
            {
                DoubleMask ends;
                Isa::store (advance<Stage> (Isa::load (level + at), at, ends), level + at);
                if (Stage != Envelope::sustainStage && any (ends))
                {
                    Isa::store (select (ends, (double) Envelope::nextStageAfter (Stage), Isa::load (stage + at)), stage + at);
                    moved = true;
                }
            }
            return moved;
        }

        // The sustain follow on every lane; true if no level moved.
        bool followSustain()
        {
            bool still = true;
            for (int at = 0; at < kLanes; at += kDoubleLanes)
            {
                DoubleMask ends;
                const Double before = Isa::load (level + at);
                const Double after = advance<Envelope::sustainStage> (before, at, ends);
                Isa::store (after, level + at);
                const int counted = (countedLanes >> at) & ((1 << kDoubleLanes) - 1);
                still = still && (bits (after == before) & counted) == counted;
            }
            return still;
        }

        template <int Stage>
        void advanceMasked (Double stageNow, Double& l, Double& s, int at) const
        {
            if (! ((stages >> Stage) & 1))
                return;
            const DoubleMask in = stageNow == (double) Stage;
            if (! any (in))
                return;
            DoubleMask ends;
            l = select (in, advance<Stage> (l, at, ends), l);
            if constexpr (Stage != Envelope::sustainStage)
                s = select (in & ends, (double) Envelope::nextStageAfter (Stage), s);
        }

        // Envelope::step on every lane; idle receives the lanes now idle.
        // All lanes in one stage (the usual case) take a path without masks.
        Float step (FloatMask& idle)
        {
            if (steady)
            {
                idle = Isa::noLanes();
                return steadyOutput;
            }

            constexpr int idleBit = 1 << Envelope::idle;
            bool moved = false;
            bool nowSteady = false;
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
                    for (int at = 0; at < kLanes; at += kDoubleLanes)
                    {
                        const Double stageNow = Isa::load (stage + at);
                        Double l = Isa::load (level + at);
                        Double s = stageNow;
                        advanceMasked<Envelope::attack> (stageNow, l, s, at);
                        advanceMasked<Envelope::decay> (stageNow, l, s, at);
                        advanceMasked<Envelope::sustainStage> (stageNow, l, s, at);
                        advanceMasked<Envelope::release> (stageNow, l, s, at);
                        Isa::store (l, level + at);
                        Isa::store (s, stage + at);
                    }
                    moved = true;
                    break;
            }
            if (moved)
                summariseStages();

            if (stages == idleBit)
                idle = Isa::allLanes();
            else if ((stages & idleBit) == 0)
                idle = Isa::noLanes();
            else
                idle = Isa::lanesAt (stage, Envelope::idle);
            const Float output = Isa::levels (level);
            if (nowSteady)
            {
                steady = true;
                steadyOutput = output;
            }
            return output;
        }
    };

    struct Group
    {
        alignas (32) float currentPitch[kLanes];
        alignas (32) float targetPitch[kLanes];
        alignas (32) float vco1Phase[kLanes];
        alignas (32) float vco2Phase[kLanes];
        alignas (32) float lfo1Phase[kLanes];
        alignas (32) float lfo2Phase[kLanes];
        // One row per cable source, read by the cable loop by index. The
        // oscillators' outputs, the sample-and-hold, velocity and the per-note
        // random value live here; the envelopes, LFOs, noise and key are
        // written into their rows each sample while cables are patched.
        alignas (32) float sources[kNumCableSources][kLanes];
        alignas (32) float mod[kNumPatchPoints][kLanes];
        alignas (32) float svf1Band[kLanes];
        alignas (32) float svf1Low[kLanes];
        alignas (32) float svf2Band[kLanes];
        alignas (32) float svf2Low[kLanes];
        alignas (32) float cachedPitch1[kLanes];
        alignas (32) float cachedInc1[kLanes];
        alignas (32) float cachedPitch2[kLanes];
        alignas (32) float cachedInc2[kLanes];
        alignas (32) float cachedLogCutoff[kLanes];
        alignas (32) float cachedResonance[kLanes];
        alignas (32) float first[3][kLanes]; // a1, a2, a3 of the first filter stage
        alignas (32) float second[3][kLanes];
        alignas (32) float damping[kLanes];
        alignas (32) uint32_t rng[kLanes];
        alignas (32) float noteBend[kLanes]; // semitones, smoothed
        alignas (32) float noteBendTarget[kLanes];
        alignas (32) float pressureTarget[kLanes];
        alignas (32) float slideTarget[kLanes];
        alignas (32) float live[kLanes]; // all-ones mask lanes
        alignas (32) float held[kLanes]; // key down or sustained by the pedal
        EnvelopeLanes env1, env2;
        // The rows of Shared's cables, in its order.
        const float* cableSourceRow[PatchCables::kMaxActive];
        float* cableSumRow[PatchCables::kMaxActive];
        Engine::Voice* voices[kLanes];
        int liveBits = 0;
        // Cable sums of destinations no cable reaches in this block still
        // count in its first sample, then they are zero.
        bool clearUnusedMods = true;
        // Bit d set once destination d holds zero for the rest of the block.
        int unpatchedBits = 0;
        // The expression rows were gathered, and so are written back.
        bool carriesExpression = false;

        // Every value a lane carries for its voice and writes back when the
        // block ends, as its row in the group and the voice's field: one
        // list serves both directions, so gathering and scattering cannot
        // drift apart when a field is added. visit (row, field) is called
        // once per value, field (voice) giving the voice's value.
        template <typename GroupRef, typename Visit>
        static void forEachCarriedRow (GroupRef& group, Visit&& visit)
        {
            visit (group.currentPitch, [] (auto& v) -> auto& { return v.currentPitch; });
            visit (group.targetPitch, [] (auto& v) -> auto& { return v.targetPitch; });
            visit (group.vco1Phase, [] (auto& v) -> auto& { return v.vco1Phase; });
            visit (group.vco2Phase, [] (auto& v) -> auto& { return v.vco2Phase; });
            visit (group.lfo1Phase, [] (auto& v) -> auto& { return v.lfo1Phase; });
            visit (group.lfo2Phase, [] (auto& v) -> auto& { return v.lfo2Phase; });
            visit (group.sources[source::sampleHold], [] (auto& v) -> auto& { return v.sampleHold; });
            visit (group.sources[source::vco1], [] (auto& v) -> auto& { return v.vco1Out; });
            visit (group.sources[source::vco2], [] (auto& v) -> auto& { return v.vco2Out; });
            for (int d = 0; d < kNumPatchPoints; ++d)
                visit (group.mod[d], [d] (auto& v) -> auto& { return v.mod[d]; });
            visit (group.svf1Band, [] (auto& v) -> auto& { return v.svf1[0]; });
            visit (group.svf1Low, [] (auto& v) -> auto& { return v.svf1[1]; });
            visit (group.svf2Band, [] (auto& v) -> auto& { return v.svf2[0]; });
            visit (group.svf2Low, [] (auto& v) -> auto& { return v.svf2[1]; });
            visit (group.cachedPitch1, [] (auto& v) -> auto& { return v.cachedPitch1; });
            visit (group.cachedInc1, [] (auto& v) -> auto& { return v.cachedInc1; });
            visit (group.cachedPitch2, [] (auto& v) -> auto& { return v.cachedPitch2; });
            visit (group.cachedInc2, [] (auto& v) -> auto& { return v.cachedInc2; });
            visit (group.cachedLogCutoff, [] (auto& v) -> auto& { return v.cachedLogCutoff; });
            visit (group.cachedResonance, [] (auto& v) -> auto& { return v.cachedResonance; });
            visit (group.first[0], [] (auto& v) -> auto& { return v.filterCoefficients.first.a1; });
            visit (group.first[1], [] (auto& v) -> auto& { return v.filterCoefficients.first.a2; });
            visit (group.first[2], [] (auto& v) -> auto& { return v.filterCoefficients.first.a3; });
            visit (group.second[0], [] (auto& v) -> auto& { return v.filterCoefficients.second.a1; });
            visit (group.second[1], [] (auto& v) -> auto& { return v.filterCoefficients.second.a2; });
            visit (group.second[2], [] (auto& v) -> auto& { return v.filterCoefficients.second.a3; });
            visit (group.damping, [] (auto& v) -> auto& { return v.filterCoefficients.k; });
            visit (group.rng, [] (auto& v) -> auto& { return v.rng; });
            // Read-only within a note: gathered, and written back unchanged.
            visit (group.sources[source::velocity], [] (auto& v) -> auto& { return v.velocity; });
            visit (group.sources[source::random], [] (auto& v) -> auto& { return v.perNoteRandom; });
        }

        // The rows of a note's own expression, carried only in blocks that
        // use them (Shared::noteExpression); the smoothed pressure and slide
        // are their cable sources' rows.
        template <typename GroupRef, typename Visit>
        static void forEachExpressionRow (GroupRef& group, Visit&& visit)
        {
            visit (group.noteBend, [] (auto& v) -> auto& { return v.noteBend; });
            visit (group.noteBendTarget, [] (auto& v) -> auto& { return v.noteBendTarget; });
            visit (group.sources[expression::pressure], [] (auto& v) -> auto& { return v.pressure; });
            visit (group.pressureTarget, [] (auto& v) -> auto& { return v.pressureTarget; });
            visit (group.sources[expression::slide], [] (auto& v) -> auto& { return v.slide; });
            visit (group.slideTarget, [] (auto& v) -> auto& { return v.slideTarget; });
        }

        // Gathers every lane's voice, a row at a time: each row is formed
        // in a register and stored whole, so the sample loop's first loads
        // of the rows do not wait on eight narrow stores each.
        void gather (Engine::Voice* const (&laneVoices)[kLanes], bool withExpression)
        {
            const auto gatherRow = [&laneVoices] (auto& row, auto&& field)
            {
                using Value = std::remove_reference_t<decltype (row[0])>;
                if constexpr (std::is_same_v<Value, float>)
                {
                    float values[kLanes];
                    for (int lane = 0; lane < kLanes; ++lane)
                        values[lane] = field (*laneVoices[lane]);
                    Isa::store (Isa::fromLanes (values), row);
                }
                else
                {
                    for (int lane = 0; lane < kLanes; ++lane)
                        row[lane] = field (*laneVoices[lane]);
                }
            };
            forEachCarriedRow (*this, gatherRow);
            carriesExpression = withExpression;
            if (withExpression)
                forEachExpressionRow (*this, gatherRow);
            for (int lane = 0; lane < kLanes; ++lane)
            {
                env1.gather (lane, laneVoices[lane]->env1);
                env2.gather (lane, laneVoices[lane]->env2);
            }
        }

        void scatterLane (int lane, Engine::Voice& voice) const
        {
            const auto scatterRow = [lane, &voice] (const auto& row, auto&& field)
            { field (voice) = row[lane]; };
            forEachCarriedRow (*this, scatterRow);
            if (carriesExpression)
                forEachExpressionRow (*this, scatterRow);
            env1.scatter (lane, voice.env1);
            env2.scatter (lane, voice.env2);
        }

        void summariseEnvelopes()
        {
            for (EnvelopeLanes* envelope : { &env1, &env2 })
            {
                envelope->countedLanes = liveBits;
                envelope->summariseStages();
            }
        }

        // The lanes' voices end: written back, then Voice::end.
        void endLanes (int laneBits)
        {
            for (int lane = 0; lane < kLanes; ++lane)
            {
                if (! ((laneBits >> lane) & 1))
                    continue;
                Engine::Voice& voice = *voices[lane];
                scatterLane (lane, voice);
                voice.end();
                live[lane] = 0.0f;
                liveBits &= ~(1 << lane);
            }
            summariseEnvelopes();
        }

        // The block's mod wheel into its source row, and each active cable's
        // source and sum rows in the shared order.
        void setCableRows (const Shared& k)
        {
            Isa::store (Float (k.block->modWheel), sources[source::wheel]);
            for (int i = 0; i < k.block->cables.numActive; ++i)
            {
                cableSourceRow[i] = sources[k.cableSource[i]];
                cableSumRow[i] = mod[k.cableDest[i]];
            }
        }

        // The previous sample's cable sums.
        Float modIn (int d) const { return Isa::load (mod[d]); }

        // A destination no cable reaches holds +0 after the block's first
        // sample; its knob-plus-cable values are then the block's own.
        bool isUnpatched (int d) const { return (unpatchedBits >> d) & 1; }

        void storeFilterCoefficients (const lanes::vcf::CoefficientsOf<Float>& c)
        {
            Isa::store (c.first.a1, first[0]);
            Isa::store (c.first.a2, first[1]);
            Isa::store (c.first.a3, first[2]);
            Isa::store (c.second.a1, second[0]);
            Isa::store (c.second.a2, second[1]);
            Isa::store (c.second.a3, second[2]);
            Isa::store (c.k, damping);
        }

        // The filter's stages on the lanes' rows, each row loaded where the
        // filter mode needs it.
        struct FilterStages
        {
            Group& g;

            static lanes::svf::OutputsOf<Float> step (Float x, const float (&a)[3][kLanes], float* icBand, float* icLow)
            {
                const lanes::svf::CoefficientsOf<Float> c { Isa::load (a[0]), Isa::load (a[1]), Isa::load (a[2]) };
                Float ic1 = Isa::load (icBand);
                Float ic2 = Isa::load (icLow);
                const auto outputs = lanes::svf::step (x, c, ic1, ic2);
                Isa::store (ic1, icBand);
                Isa::store (ic2, icLow);
                return outputs;
            }

            lanes::svf::OutputsOf<Float> first (Float x) { return step (x, g.first, g.svf1Band, g.svf1Low); }
            lanes::svf::OutputsOf<Float> second (Float x) { return step (x, g.second, g.svf2Band, g.svf2Low); }
            Float damping() const { return Isa::load (g.damping); }
        };

        // One sample of the lanes; the stereo outputs are zero in lanes that
        // are not live.
        template <bool WithExpression>
        KELVO_ALWAYS_INLINE void render (const Shared& k, Float& outLeft, Float& outRight)
        {
            const VoiceBlockSettings& block = *k.block;
            const auto unpatched = [this] (int d)
            { return isUnpatched (d); };

            if constexpr (WithExpression)
                stepExpression (k);
            const Float target = Isa::load (targetPitch);
            const Float pitch = target + (Isa::load (currentPitch) - target) * k.glideCoef;
            Isa::store (pitch, currentPitch);

            FloatMask env1Idle, env2Idle;
            const Float env1Out = env1.step (env1Idle);
            const Float env2Out = env2.step (env2Idle);

            // LFOs, noise and the sample-and-hold clocked by LFO 2's wraps,
            // every sample of an active voice whether or not anything
            // listens: the generator's sequence, and so each later note's
            // RANDOM value and the held value, must not depend on the patch.
            const Float lfo1Increment = unpatched (dest::lfo1Rate) ? k.lfo1Increment : lanes::lfo::rateWithMod (k.lfo1RateHz, modIn (dest::lfo1Rate)) * k.inverseSampleRate;
            const Float lfo2Increment = unpatched (dest::lfo2Rate) ? k.lfo2Increment : lanes::lfo::rateWithMod (k.lfo2RateHz, modIn (dest::lfo2Rate)) * k.inverseSampleRate;
            auto generator = Isa::Random::load (rng);
            const Float noise = generator.bipolarDraw();
            generator.store (rng);
            Float lfo1Ph = Isa::load (lfo1Phase);
            Float lfo2Ph = Isa::load (lfo2Phase);
            lanes::lfo::advance (lfo1Ph, lfo1Increment);
            Isa::store (lfo1Ph, lfo1Phase);
            const FloatMask lfo2Wrapped = lanes::lfo::advance (lfo2Ph, lfo2Increment);
            Isa::store (lfo2Ph, lfo2Phase);
            if (any (lfo2Wrapped))
                Isa::store (lanes::lfo::sampleAndHold (lfo2Wrapped, noise, Isa::load (sources[source::sampleHold])), sources[source::sampleHold]);
            const PatchCables& cables = block.cables;
            const Float lfo1 = cables.sourceUsed[source::lfo1] ? lanes::lfo::output (block.lfo1Wave, lfo1Ph) : Float (0.0f);
            const Float lfo2 = cables.sourceUsed[source::lfo2] ? lanes::lfo::output (block.lfo2Wave, lfo2Ph) : Float (0.0f);

            // The voice path reads the previous sample's cable sums; then this
            // sample's sums replace them, taking effect in the next sample.
            // The VCO sources are the previous sample's outputs as well, so
            // the new ones are stored last.
            Float out1, out2;
            renderVoicePath<WithExpression> (k, block, pitch, env1Out, noise, outLeft, outRight, out1, out2);
            if (cables.numActive > 0)
            {
                Isa::store (env1Out, sources[source::env1]);
                Isa::store (env2Out, sources[source::env2]);
                Isa::store (lfo1, sources[source::lfo1]);
                Isa::store (lfo2, sources[source::lfo2]);
                Isa::store (noise, sources[source::noise]);
                Isa::store (lanes::cables::keySource (pitch), sources[source::key]);
                // The first cable on a destination starts its sum from +0.
                for (int i = 0; i < k.numFirstCables; ++i)
                    Isa::store (lanes::cables::withCable (Float (0.0f), Isa::load (cableSourceRow[i]), k.cableAmount[i]), cableSumRow[i]);
                for (int i = k.numFirstCables; i < cables.numActive; ++i)
                    Isa::store (lanes::cables::withCable (Isa::load (cableSumRow[i]), Isa::load (cableSourceRow[i]), k.cableAmount[i]), cableSumRow[i]);
            }
            Isa::store (out1, sources[source::vco1]);
            Isa::store (out2, sources[source::vco2]);
            if (clearUnusedMods)
            {
                for (int d = 0; d < kNumPatchPoints; ++d)
                    if ((k.unusedDestBits >> d) & 1)
                        Isa::store (Float (0.0f), mod[d]);
                clearUnusedMods = false;
                unpatchedBits = k.unusedDestBits;
            }

            // The sample just rendered still counts. A DRONE voice also waits
            // for its key and the pedal.
            FloatMask ends = env1Idle;
            if (block.drone)
                ends = andNot (Isa::loadMask (held), env1Idle);
            const int endBits = bits (ends & Isa::loadMask (live));
            if (endBits != 0)
                endLanes (endBits);
        }

        // Each note's bend, pressure and slide one smoother step on, those
        // that are used.
        void stepExpression (const Shared& k)
        {
            const auto step = [&k] (float* row, const float* targetRow)
            { Isa::store (lanes::cables::towardsTarget (Isa::load (row), Isa::load (targetRow), k.expressionSmoothCoef), row); };
            if (k.noteBend)
                step (noteBend, noteBendTarget);
            if (k.pressureRouted)
                step (sources[expression::pressure], pressureTarget);
            if (k.slideRouted)
                step (sources[expression::slide], slideTarget);
        }

        // Oscillators, mixer, drive, filter, VCA and pan of one sample, with
        // the previous sample's cable sums.
        template <bool WithExpression>
        KELVO_ALWAYS_INLINE void renderVoicePath (const Shared& k, const VoiceBlockSettings& block, Float pitch, Float env1Out, Float noise, Float& outLeft,
                                                  Float& outRight, Float& out1, Float& out2)
        {
            const auto unpatched = [this] (int d)
            { return isUnpatched (d); };

            // Oscillators: phase increments recomputed only when a lane's pitch moved.
            Float basePitch = pitch + Float (k.bendSemis);
            if (WithExpression && k.noteBend)
                basePitch = basePitch + Isa::load (noteBend);
            const Float pitch1 = lanes::osc::pitchWithMod (basePitch, k.vco1OffsetSemis, modIn (dest::vco1Pitch));
            const Float pitch2 = lanes::osc::pitchWithMod (basePitch, k.vco2OffsetSemis, modIn (dest::vco2Pitch));
            if (any (pitch1 != Isa::load (cachedPitch1)))
            {
                Isa::store (pitch1, cachedPitch1);
                Isa::store (lanes::osc::increment (lanes::osc::pitchToHz (pitch1), k.inverseSampleRate), cachedInc1);
            }
            if (any (pitch2 != Isa::load (cachedPitch2)))
            {
                Isa::store (pitch2, cachedPitch2);
                Isa::store (lanes::osc::increment (lanes::osc::pitchToHz (pitch2), k.inverseSampleRate), cachedInc2);
            }
            const Float inc1 = Isa::load (cachedInc1);
            const Float inc2 = Isa::load (cachedInc2);

            Float phase1 = Isa::load (vco1Phase);
            Float phase2 = Isa::load (vco2Phase);
            lanes::osc::advancePhases (phase1, phase2, inc1, inc2, block.hardSync);
            Isa::store (phase1, vco1Phase);
            Isa::store (phase2, vco2Phase);

            // An unpatched FM input holds +0: VCO 1 is read at its phase.
            auto read1 = lanes::osc::PhaseReadOf<Float> { phase1, inc1 };
            if (! unpatched (dest::vco1Fm))
                read1 = lanes::osc::phaseModulatedRead (phase1, inc1, modIn (dest::vco1Fm));
            const Float shape1 = unpatched (dest::vco1Shape) ? k.fixedVco1Shape : lanes::osc::shapeWithMod (k.vco1Shape, modIn (dest::vco1Shape));
            const Float shape2 = unpatched (dest::vco2Shape) ? k.fixedVco2Shape : lanes::osc::shapeWithMod (k.vco2Shape, modIn (dest::vco2Shape));
            out1 = lanes::osc::wave (block.vco1Wave, read1.phase, read1.width, shape1);
            out2 = lanes::osc::wave (block.vco2Wave, phase2, inc2, shape2);

            // An unpatched noise level is the block's: included or left out
            // for every lane at once.
            Float sum = lanes::mixer::oscillatorSum (k.mixer, k.ringInMix, out1, out2);
            if (! unpatched (dest::noise))
                sum = lanes::mixer::withNoise (sum, lanes::mixer::noiseLevel (k.mixer.noise, modIn (dest::noise)), noise);
            else if (k.noiseInMix)
                sum = sum + lanes::mixer::noiseShare (k.fixedNoiseLevel, noise);
            const Float mixed = lanes::mixer::withHeadroom (sum);

            // The filter's coefficients are computed again only when a
            // lane's cutoff or resonance moved.
            const Float logCutoff = lanes::vcf::logCutoff (Float (k.knobLogCutoff), k.keyFollow, pitch, modIn (dest::cutoff));
            const Float resonance = unpatched (dest::reso) ? k.fixedResonance : lanes::vcf::resonanceWithMod (k.resonance, modIn (dest::reso));
            if (any ((logCutoff != Isa::load (cachedLogCutoff)) | (resonance != Isa::load (cachedResonance))))
            {
                Isa::store (logCutoff, cachedLogCutoff);
                Isa::store (resonance, cachedResonance);
                const Float cutoffHz = lanes::vcf::cutoffHzWithin (logCutoff, k.maxCutoffHz);
                storeFilterCoefficients (lanes::vcf::coefficientsForCutoff (cutoffHz, k.sampleRate, k.inverseSampleRate, resonance));
            }

            const Float input = lanes::vcf::drive (mixed, k.driveInputGain, k.driveOutputGain);
            FilterStages stages { *this };
            const Float filtered = lanes::vcf::process (block.filterMode, input, stages);

            // Unpatched, the cable term is (1 + 0) and the opening, ENV 1's
            // level or 1, already lies within 0..2: the clamp is skipped.
            const Float opening = lanes::vca::opening (block.drone, env1Out);
            const Float vcaGain = unpatched (dest::vca) ? opening * k.vcaLevel : lanes::vca::gain (opening, modIn (dest::vca), k.vcaLevel);
            const Float y = filtered * vcaGain * k.voiceGain;

            const FloatMask liveMask = Isa::loadMask (live);
            if (unpatched (dest::pan))
            {
                // Pan +0: both gains are 1 * kCentrePanGain exactly.
                outLeft = keepWhere (liveMask, y * lanes::vca::kCentrePanGain);
                outRight = outLeft;
                return;
            }
            lanes::vca::pan (y, modIn (dest::pan), outLeft, outRight);
            outLeft = keepWhere (liveMask, outLeft);
            outRight = keepWhere (liveMask, outRight);
        }
    };

    void setBlock (const VoiceBlockSettings& block, float sampleRate)
    {
        Shared& k = shared;
        k.block = &block;
        k.glideCoef = block.glideCoef;
        k.sampleRate = sampleRate;
        k.inverseSampleRate = block.inverseSampleRate;
        k.lfo1RateHz = block.lfo1RateHz;
        k.lfo2RateHz = block.lfo2RateHz;
        k.lfo1Increment = k.lfo1RateHz * k.inverseSampleRate;
        k.lfo2Increment = k.lfo2RateHz * k.inverseSampleRate;
        k.vco1OffsetSemis = block.vco1OffsetSemis;
        k.vco2OffsetSemis = block.vco2OffsetSemis;
        k.vco1Shape = block.vco1Shape;
        k.vco2Shape = block.vco2Shape;
        k.mixer = { block.mixer.vco1, block.mixer.vco2, block.mixer.ring, block.mixer.noise };
        k.keyFollow = block.keyFollow;
        k.resonance = block.resonance;
        k.driveInputGain = vcf::driveInputGain (block.driveAmount);
        k.driveOutputGain = vcf::driveOutputGain (block.driveAmount);
        k.fixedVco1Shape = osc::shapeWithMod (block.vco1Shape, 0.0f);
        k.fixedVco2Shape = osc::shapeWithMod (block.vco2Shape, 0.0f);
        const float fixedNoiseLevel = mixer::noiseLevel (block.mixer.noise, 0.0f);
        k.fixedNoiseLevel = fixedNoiseLevel;
        k.ringInMix = block.mixer.ring != 0.0f;
        k.noiseInMix = fixedNoiseLevel != 0.0f;
        k.fixedResonance = vcf::resonanceWithMod (block.resonance, 0.0f);
        k.vcaLevel = block.vcaLevel;
        k.voiceGain = block.voiceGain;
        k.maxCutoffHz = vcf::maxCutoffHz (sampleRate);
        k.noteBend = block.noteBend;
        k.pressureRouted = block.cables.sourceUsed[expression::pressure];
        k.slideRouted = block.cables.sourceUsed[expression::slide];
        k.noteExpression = k.noteBend || k.pressureRouted || k.slideRouted;
        k.expressionSmoothCoef = block.expressionSmoothCoef;
        k.unusedDestBits = (1 << kNumPatchPoints) - 1;
        int firstOnDest = 0; // bit i set if active cable i is the first on its destination
        for (int i = 0; i < block.cables.numActive; ++i)
        {
            const int destBit = 1 << block.cables.active[i].dest;
            firstOnDest |= (k.unusedDestBits & destBit) != 0 ? 1 << i : 0;
            k.unusedDestBits &= ~destBit;
        }
        int next = 0;
        for (const bool first : { true, false })
        {
            for (int i = 0; i < block.cables.numActive; ++i)
                if (((firstOnDest >> i) & 1) == (first ? 1 : 0))
                {
                    const PatchCables::Cable& cable = block.cables.active[i];
                    k.cableSource[next] = cable.source;
                    k.cableDest[next] = cable.dest;
                    k.cableAmount[next] = cable.amount;
                    ++next;
                }
            if (first)
                k.numFirstCables = next;
        }
    }

    // The voices' envelope coefficients must be set for the block already.
    void gather (Engine::Voice* voices, int numVoices)
    {
        for (int g = 0; g < kGroups; ++g)
        {
            Group& group = groups[g];
            group.liveBits = 0;
            group.clearUnusedMods = true;
            group.unpatchedBits = 0;
            for (int lane = 0; lane < kLanes; ++lane)
                group.voices[lane] = &voices[g * kLanes + lane];
            group.gather (group.voices, shared.noteExpression);
            for (int lane = 0; lane < kLanes; ++lane)
            {
                const int index = g * kLanes + lane;
                const Engine::Voice& voice = voices[index];
                const bool live = index < numVoices && voice.active;
                group.liveBits |= live ? 1 << lane : 0;
                group.live[lane] = laneMask (live);
                group.held[lane] = laneMask (voice.gate || voice.sustained);
            }
            group.summariseEnvelopes();
        }
    }

    // Writes the live lanes back to their voices.
    void scatter()
    {
        for (Group& group : groups)
            for (int lane = 0; lane < kLanes; ++lane)
                if ((group.liveBits >> lane) & 1)
                    group.scatterLane (lane, *group.voices[lane]);
    }

    Shared shared;
    Group groups[kGroups];
};

} // namespace
} // namespace kelvo
