#pragma once

#include "../dsp/Simd.h"
#include "Engine.h"

#include <cstdint>

#if KELVO_FASTMATH_SSE2

namespace kelvo
{

struct VoiceBlockSettings;

// Eight voices rendered side by side: two groups of four SIMD lanes, one
// voice per lane, the voice's state laid out as one four-lane array per
// quantity. Engine::Voice stays the canonical state between calls: a block
// gathers the voices into the lanes, renders sample by sample, and
// scatters back.
//
// Every lane performs the scalar voice loop's operations in the same order
// (see Engine::renderVoice, the reference), so a lane's output is bit for
// bit the scalar voice's. A lane that is not live (its voice inactive, or
// beyond the voice count in MONO) still computes, but its output is masked
// to zero and its state is never written back, so that voice stands still
// exactly. A voice that ends mid-block is written back at once and its lane
// stops being live.
class VoiceLanes
{
public:
    static constexpr int kLanes = 4;
    static constexpr int kGroups = Engine::kNumVoices / kLanes;

    // The block's settings, broadcast to the lanes once per block.
    void setBlock (const VoiceBlockSettings& block, float sampleRate);
    // The voices' envelope coefficients must be set for the block already.
    void gather (Engine::Voice* voices, int numVoices);
    // Writes the live lanes back to their voices.
    void scatter();

    // One sample of every live voice, added to the sums in voice order.
    void renderSample (float bendSemis, float knobLogCutoff, float& sumLeft, float& sumRight);

private:
    // What every lane shares: the block's settings, and per sample the
    // smoothed bend and cutoff knob.
    struct Shared
    {
        const VoiceBlockSettings* block = nullptr;
        simd::Float4 glideCoef, inverseSampleRate, lfo1RateHz, lfo2RateHz, modWheel;
        simd::Float4 vco1OffsetSemis, vco2OffsetSemis, vco1Shape, vco2Shape;
        simd::Float4 vco1Level, vco2Level, ringLevel, noiseLevel;
        simd::Float4 keyFollow, resonance, driveGain, driveCeiling, vcaLevel, voiceGain;
        // Clamped knob values for destinations no cable reaches.
        simd::Float4 fixedVco1Shape, fixedVco2Shape, fixedNoiseLevel, fixedResonance;
        simd::Float4 lfo1Increment, lfo2Increment; // cycles per sample
        simd::Float4 sampleRate, maxCutoffHz;
        simd::Float4 cableAmount[kNumCables];
        bool destUsed[kNumPatchPoints];
        simd::Float4 bendSemis, knobLogCutoff;
    };

    // Envelope stages are kept as doubles so their masks line up with the
    // double-precision levels.
    struct EnvelopeLanes
    {
        alignas (16) double level[kLanes];
        alignas (16) double stage[kLanes];
        alignas (16) double attackCoef[kLanes];
        alignas (16) double attackStep[kLanes];
        alignas (16) double decayCoef[kLanes];
        alignas (16) double releaseCoef[kLanes];
        alignas (16) double sustain[kLanes];
        // Only live lanes count in the summary of stages: the others may be
        // stepped with any stage's formula, their state is never written back.
        int countedLanes = 0;
        int stages = 0; // bit s set while some counted lane is in stage s
        // Every lane in sustain with a step that left its level as it was:
        // each further step is the same no-op (the sustain follow sits on
        // its fixed point), so it is skipped and steadyOutput given instead.
        // Cleared whenever the stages are summarised again.
        bool steady = false;
        simd::Float4 steadyOutput;

        void gather (int lane, const Envelope& envelope);
        void scatter (int lane, Envelope& envelope) const;
        void summariseStages();
        // Envelope::step on every lane; idle receives the lanes now idle.
        // All lanes in one stage (the usual case) take a path without masks.
        simd::Float4 step (simd::Float4& idle);

    private:
        template <int Stage>
        simd::Double2 advance (simd::Double2 level, int at, simd::Double2& ends) const;
        template <int Stage>
        bool advanceAll();
        // The sustain follow on every lane; true if no level moved.
        bool followSustain();
        template <int Stage>
        void advanceMasked (simd::Double2 stageNow, simd::Double2& level, simd::Double2& stage, int at) const;
    };

    struct Group
    {
        alignas (16) float currentPitch[kLanes];
        alignas (16) float targetPitch[kLanes];
        alignas (16) float velocity[kLanes];
        alignas (16) float perNoteRandom[kLanes];
        alignas (16) float vco1Phase[kLanes];
        alignas (16) float vco2Phase[kLanes];
        alignas (16) float lfo1Phase[kLanes];
        alignas (16) float lfo2Phase[kLanes];
        alignas (16) float sampleHold[kLanes];
        alignas (16) float vco1Out[kLanes];
        alignas (16) float vco2Out[kLanes];
        alignas (16) float mod[kNumPatchPoints][kLanes];
        alignas (16) float svf1Band[kLanes];
        alignas (16) float svf1Low[kLanes];
        alignas (16) float svf2Band[kLanes];
        alignas (16) float svf2Low[kLanes];
        alignas (16) float cachedPitch1[kLanes];
        alignas (16) float cachedInc1[kLanes];
        alignas (16) float cachedPitch2[kLanes];
        alignas (16) float cachedInc2[kLanes];
        alignas (16) float cachedLogCutoff[kLanes];
        alignas (16) float cachedResonance[kLanes];
        alignas (16) float first[3][kLanes]; // a1, a2, a3 of the first filter stage
        alignas (16) float second[3][kLanes];
        alignas (16) float damping[kLanes];
        alignas (16) uint32_t rng[kLanes];
        alignas (16) float live[kLanes]; // all-ones mask lanes
        alignas (16) float held[kLanes]; // key down or sustained by the pedal
        EnvelopeLanes env1, env2;
        Engine::Voice* voices[kLanes];
        int liveBits = 0;
        // Cable sums of destinations no cable reaches in this block still
        // count in its first sample, then they are zero.
        bool clearUnusedMods = true;

        void gatherLane (int lane, const Engine::Voice& voice);
        void scatterLane (int lane, Engine::Voice& voice) const;
        // One sample of the four lanes; the stereo outputs are zero in lanes
        // that are not live.
        void render (const Shared& shared, float* outLeft, float* outRight);
        void endLanes (int laneBits);
    };

    Shared shared;
    Group groups[kGroups];
};

} // namespace kelvo

#endif
