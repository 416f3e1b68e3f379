#pragma once

#include "../dsp/FastMath.h"
#include "DelayLine.h"

#include <cstdint>

namespace ashgrove::reverb
{

// Settings handed over once per call; each is limited as noted.
struct Params
{
    int32_t mode = 2;         // network selector; every value runs the eight-line network
    float decay = 3.0f;       // seconds for a 60 dB fall, 0.2..20
    float predelayMs = 20.0f; // 0..250
    float tone = 0.5f;        // damping corner 1500 * 10^tone Hz, at most 0.45 * sampleRate
    float modDepth = 0.3f;    // line read swing +-0.9 ms per unit
    float lowCutHz = 120.0f;  // 20..600
    float width = 1.2f;       // wet side gain, 0..1.5
    float mix = 0.0f;         // wet/dry balance, 0..1
    float gainDb = 0.0f;      // output gain, -36..+12
    bool freeze = false;      // holds the input out of the network
    bool enabled = false;     // input into the network
};

#if KELVO_FASTMATH_SSE2
// Four phases one sample on, each kept in [0, 1) cycles. The wrap is taken
// only when a lane needs it, so a run of steps waits on one addition per
// step rather than on the whole wrap.
inline __m128 advancePhases (__m128 phase, __m128 increment)
{
    phase = _mm_add_ps (phase, increment);
    const __m128 wrapped = _mm_cmpge_ps (phase, _mm_set1_ps (1.0f));
    if (_mm_movemask_ps (wrapped) != 0)
        phase = _mm_sub_ps (phase, _mm_and_ps (wrapped, _mm_set1_ps (1.0f)));
    return phase;
}
#endif

// The line read modulators' sin (2 pi phase), eight at a time. The sine is
// evaluated at every kStride-th sample, at the phase of that sample and at
// the phase kStride samples on (stepped there as the network steps its
// phases, so each straight piece ends where the next begins), and followed
// as a straight line in between. Linear interpolation of sin (2 pi f t)
// over h seconds errs by at most (2 pi f h)^2 / 8: for the fastest
// modulator (1.13 Hz) and 16 samples at 44.1 kHz or more that is 8.3e-7,
// which with the sine's own 2.5e-7 and the float rounding stays below
// 1.5e-6 of the swing (6.5e-5 samples at the largest swing, modDepth 1, at
// 48 kHz). With KELVO_EXACT_MATH every sample takes the standard library's
// sine.
struct ModulationRamp
{
    static constexpr int kLines = 8;
    static constexpr int kStride = 16;

    float from[kLines] = {};
    float slope[kLines] = {}; // per sample
    int32_t step = 0;         // samples since the last evaluation; 0 evaluates

    // phase: this sample's phases in cycles (0..1); increment: cycles per
    // sample. Writes the eight sines to out.
    void next (const float* phase, const float* increment, float* out);

    // Starts a straight piece at this sample's phases: from and slope for
    // the next kStride samples (what next() does when step is 0). last, if
    // given, receives the phases kStride - 1 samples on: those of the
    // piece's last sample.
    void restart (const float* phase, const float* increment, float* last = nullptr);

    // The phases kStride samples after the last restart and their sines:
    // the next restart, when it starts there, begins with these.
    float endPhase[kLines] = { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    float endSine[kLines] = {};
};

inline void ModulationRamp::restart (const float* phase, const float* increment, float* last)
{
    constexpr float inverseStride = 1.0f / (float) kStride; // a power of two: exact
#if KELVO_FASTMATH_SSE2
    static_assert (kLines == 8);
    // Both sets of four lanes side by side, so their chains of steps overlap.
    const __m128 p[2] = { _mm_loadu_ps (phase), _mm_loadu_ps (phase + 4) };
    const __m128 inc[2] = { _mm_loadu_ps (increment), _mm_loadu_ps (increment + 4) };
    __m128 end[2] = { p[0], p[1] };
    for (int i = 0; i < kStride; ++i)
        for (int h = 0; h < 2; ++h)
        {
            if (i == kStride - 1 && last != nullptr)
                _mm_storeu_ps (last + 4 * h, end[h]);
            end[h] = advancePhases (end[h], inc[h]);
        }
    for (int h = 0; h < 2; ++h)
    {
        // The same phases give the same sines.
        const __m128i same = _mm_cmpeq_epi32 (_mm_castps_si128 (p[h]), _mm_loadu_si128 ((const __m128i*) (endPhase + 4 * h)));
        const __m128 a = _mm_movemask_epi8 (same) == 0xffff ? _mm_loadu_ps (endSine + 4 * h) : kelvo::fastmath::sin2pi (p[h]);
        const __m128 b = kelvo::fastmath::sin2pi (end[h]);
        _mm_storeu_ps (endPhase + 4 * h, end[h]);
        _mm_storeu_ps (endSine + 4 * h, b);
        _mm_storeu_ps (from + 4 * h, a);
        _mm_storeu_ps (slope + 4 * h, _mm_mul_ps (_mm_sub_ps (b, a), _mm_set1_ps (inverseStride)));
    }
#else
    for (int k = 0; k < kLines; ++k)
    {
        float end = phase[k];
        for (int i = 0; i < kStride; ++i)
        {
            if (i == kStride - 1 && last != nullptr)
                last[k] = end;
            end += increment[k];
            if (end >= 1.0f)
                end -= 1.0f;
        }
        from[k] = kelvo::fastmath::sin2pi (phase[k]);
        slope[k] = (kelvo::fastmath::sin2pi (end) - from[k]) * inverseStride;
    }
#endif
}

inline void ModulationRamp::next (const float* phase, const float* increment, float* out)
{
    // Exact form: out[k] = sin (2 pi phase[k]) at every sample.
    if constexpr (kelvo::fastmath::kExact)
    {
        for (int k = 0; k < kLines; ++k)
            out[k] = kelvo::fastmath::sin2pi (phase[k]);
        return;
    }

    if (step == 0)
        restart (phase, increment);
    const float t = (float) step;
#if KELVO_FASTMATH_SSE2
    for (int h = 0; h < kLines; h += 4)
        _mm_storeu_ps (out + h, _mm_add_ps (_mm_loadu_ps (from + h), _mm_mul_ps (_mm_loadu_ps (slope + h), _mm_set1_ps (t))));
#else
    for (int k = 0; k < kLines; ++k)
        out[k] = from[k] + slope[k] * t;
#endif
    if (++step == kStride)
        step = 0;
}

// Stereo feedback delay network: pre-delay, a two-stage input low-cut and
// four allpass diffusers per side feed eight modulated, damped lines mixed
// through an 8 x 8 Hadamard matrix; the wet signal is tapped from the lines
// with alternating signs and widened by mid/side scaling.
class Engine
{
public:
    static constexpr int kNumLines = 8;
    static constexpr int kNumDiffusers = 4;

    // Line read modulation rates, line 0 first; all different and unrelated
    // so the lines' swings never line up.
    static constexpr float kModHz[kNumLines] = { 0.31f, 0.43f, 0.57f, 0.67f, 0.79f, 0.89f, 1.03f, 1.13f };

    // Line delay times in seconds, line 0 first: 29 to 97 ms with no simple
    // ratios between them, so the echo density builds without flutter.
    static constexpr float kLineSeconds[kNumLines] = { 0.0293f, 0.0371f, 0.0419f, 0.0533f,
                                                       0.0617f, 0.0719f, 0.0831f, 0.0973f };

    // Sizes and clears every buffer for the sample rate and notes the
    // largest chunk run() takes in one go, max (64, maxBlock). Only
    // allocating call; the modulator phases keep running across it.
    void prepare (float newSampleRate, int maxBlock);

    // In place. right may be null: the network then takes the left input on
    // both sides and only left is written. Blocks longer than blockCapacity
    // are processed as consecutive chunks of it, exactly as separate calls
    // would. Does nothing to the audio before prepare().
    void run (float* left, float* right, int numSamples, const Params& params);

    // Gain per pass through a line of lineSeconds so that a signal falls by
    // 60 dB in decaySeconds (limited to 0.2..20).
    static float lineFeedbackGain (float lineSeconds, float decaySeconds);

    // Soft limit on each line input: unchanged below 1.5 in magnitude,
    // then a tanh knee with unit slope at 1.5 that never reaches 2.
    static float softLimit (float z);

    float sampleRate = 48000.0f;
    CircularBuffer predelayL, predelayR;
    CircularBuffer lines[kNumLines];
    CircularBuffer diffusersL[kNumDiffusers], diffusersR[kNumDiffusers];
    float dampState[kNumLines] = {};
    float lowCutState[4] = {};                                                             // first stage L, R, second stage L, R
    float modPhase[kNumLines] = { 0.0f, 0.13f, 0.27f, 0.41f, 0.55f, 0.66f, 0.79f, 0.91f }; // cycles
    ModulationRamp modulation;
    // The line network runs with time in the SIMD lanes, eight samples per
    // vector where the processor has AVX2 and four elsewhere; both give the
    // same samples bit for bit. Builds without SSE2 take one sample at a
    // time either way.
    enum class LineRendering
    {
        fourLanes,
        eightLanes
    };
    static LineRendering fastestLineRendering();
    LineRendering lineRendering = fastestLineRendering();
    int32_t blockCapacity = 0;
    bool snapPending = true;
    float inputGain = 0.0f;
    float smoothedOutputGain = 1.0f; // linear
    float smoothedMix = 0.0f;
    float smoothedWidth = 1.0f;
    float onLevel = 0.0f;
    float smoothedPredelay = 0.0f; // read distance in samples
    // Every buffer and filter state holds exact zeros: true after prepare
    // until input first enters the network. While it holds and no input
    // is let in, the network's output is exactly zero and is not computed.
    bool networkSilent = true;

private:
    // Where the smoothers are heading in this call.
    struct Targets
    {
        float input, gain, mix, width, on, predelay;
    };
    // The coefficients that follow from the settings and the sample rate
    // alone, computed again only when one of those changes (the instrument
    // keeps them fixed), so a short chunk does not pay for a dozen powers
    // and exponentials.
    struct Derived
    {
        float sampleRate = -1.0f, decay = 0.0f, tone = 0.0f, lowCutHz = 0.0f, modDepth = 0.0f, gainDb = 0.0f;
        float lineSamples[kNumLines] = {};
        float lineGain[kNumLines] = {};
        float modIncrement[kNumLines] = {};
        float gain = 1.0f;  // output gain, linear
        float kS = 0.0f;    // the level smoothers' coefficient
        float kP = 0.0f;    // the pre-delay smoother's
        float kD = 0.0f;    // damping
        float kC = 0.0f;    // low-cut
        float modSamples = 0.0f;
    };
    Derived derived;
    const Derived& derivedFor (const Params& params);

    void runChunk (float* left, float* right, int numSamples, const Params& params);
    void runSilentChunk (float* left, float* right, int numSamples, const Targets& targets);
};

} // namespace ashgrove::reverb
