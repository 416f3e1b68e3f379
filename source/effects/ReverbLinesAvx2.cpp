// The reverb's line network eight samples per vector, compiled for AVX2
// while the rest of Kelvo stays on the x86-64 baseline. Everything shared is
// included first, under the baseline target, so that no inline function of a
// shared header is ever compiled for AVX2 here and then picked by the linker
// for code that runs everywhere; only what follows the target switch (all
// file-local but the entry point) uses AVX2, and it runs only after
// linesAvx2Available() said yes.
//
// Each step is the four-lane form's (dampLinesSse2 and mixLinesSse2 in Reverb.cpp) on twice
// the lanes, with the same IEEE operations in the same order and no fused
// multiply-add, so both give the same samples bit for bit.

#include "ReverbLines.h"

#include "../dsp/CpuFeatures.h"
#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "Reverb.h"

#include <algorithm>
#include <cstdint>

// The target switch is GCC's; other compilers keep the four SSE2 lanes.
#if KELVO_FASTMATH_SSE2 && defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KELVO_REVERB_LINES_AVX2 1
#else
#define KELVO_REVERB_LINES_AVX2 0
#endif

#if KELVO_REVERB_LINES_AVX2

namespace ashgrove::reverb
{
bool linesAvx2Available() { return kelvo::simd::hasAvx2(); }
} // namespace ashgrove::reverb

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "ReverbLaneMaths.h"

#include <immintrin.h>

namespace ashgrove::reverb
{
namespace
{
constexpr int kLines = LineRun::kNumLines;

// The eight phases one sample on, each kept in [0, 1) cycles; as
// advancePhases (Reverb.h) on both sets of four lanes at once.
inline __m256 advancePhases8 (__m256 phase, __m256 increment)
{
    phase = _mm256_add_ps (phase, increment);
    const __m256 wrapped = _mm256_cmp_ps (phase, _mm256_set1_ps (1.0f), _CMP_GE_OQ);
    if (_mm256_movemask_ps (wrapped) != 0)
        phase = _mm256_sub_ps (phase, _mm256_and_ps (wrapped, _mm256_set1_ps (1.0f)));
    return phase;
}

// Eight read points: write (already wrapped) and distance per lane.
struct ReadPoint8
{
    __m256i base;
    __m256 fraction;
};

inline ReadPoint8 readPoint8 (__m256 write, __m256 distance, int32_t length)
{
    // The rounding toward minus infinity gives the four-lane form's floor
    // (truncate, then one less where that rose) for every position: a
    // position is never -0, the one input where the two would differ.
    const __m256 position = _mm256_sub_ps (write, distance);
    const __m256 whole = _mm256_round_ps (position, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256i b = _mm256_cvttps_epi32 (whole);
    return { _mm256_add_epi32 (b, _mm256_and_si256 (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), b), _mm256_set1_epi32 (length))),
             _mm256_sub_ps (position, whole) };
}

// Catmull-Rom on eight lanes at eight read points of one line (data holds
// length samples and the guard copies). Without mayBeNear every distance
// is known to be 2 or more.
template <bool mayBeNear>
inline __m256 interpolate8 (const float* data, int32_t length, const ReadPoint8& point, __m256 distance)
{
    __m256 ym1, y0, y1, farTap;
    const int32_t first = _mm256_cvtsi256_si32 (point.base);
    const __m256i expected = _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    if (first >= 1 && _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (point.base, expected)) == -1)
    {
        // The usual case: eight neighbouring read points, so each tap of
        // the eight reads is one run of eight samples (the last up to two
        // guard copies past the end).
        const float* t = data + first - 1;
        ym1 = _mm256_loadu_ps (t);
        y0 = _mm256_loadu_ps (t + 1);
        y1 = _mm256_loadu_ps (t + 2);
        farTap = _mm256_loadu_ps (t + 3);
    }
    else
    {
        // Each read's run of four taps starts one before its base, or at
        // the last sample for base 0.
        const __m256i atZero = _mm256_cmpeq_epi32 (point.base, _mm256_setzero_si256());
        const __m256i start = _mm256_add_epi32 (_mm256_sub_epi32 (point.base, _mm256_set1_epi32 (1)), _mm256_and_si256 (atZero, _mm256_set1_epi32 (length)));
        const __m256i one = _mm256_set1_epi32 (1);
        ym1 = _mm256_i32gather_ps (data, start, 4);
        y0 = _mm256_i32gather_ps (data, _mm256_add_epi32 (start, one), 4);
        y1 = _mm256_i32gather_ps (data, _mm256_add_epi32 (start, _mm256_set1_epi32 (2)), 4);
        farTap = _mm256_i32gather_ps (data, _mm256_add_epi32 (start, _mm256_set1_epi32 (3)), 4);
    }
    __m256 y2 = farTap;
    if constexpr (mayBeNear)
        y2 = _mm256_blendv_ps (farTap, y1, _mm256_cmp_ps (distance, _mm256_set1_ps (2.0f), _CMP_LT_OQ));
    else
        (void) distance;
    using kelvo::simd::Float8;
    return catmullRom (Float8 (ym1), Float8 (y0), Float8 (y1), Float8 (y2), Float8 (point.fraction)).v;
}

// Rows become columns: r[m] lane j takes r[j] lane m.
inline void transpose8 (__m256 (&r)[8])
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps (s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps (s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps (s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps (s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps (s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps (s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps (s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps (s3, s7, 0x31);
}

// The reads of a run: per line the read distances at swings swing (with
// limitReadDistance where they may need it), the read points, the taps and
// the interpolation. The read points of the whole run come first, then the
// taps and the interpolation: two short chains of dependent steps per read
// instead of one long one, so more reads are under way at once.
template <bool limited>
void readLines (const LineRun& run, int groups, const float (*swing)[LineRun::kPadded], float (*y)[LineRun::kPadded])
{
    constexpr int kPadded = LineRun::kPadded;
    // The run's fields in locals: the stores could otherwise alias them.
    const int32_t length = run.length;
    const __m256 swingSamples = _mm256_set1_ps (run.modSamples);
    const __m256 longest = _mm256_set1_ps ((float) (length - 4));
    const float* data[kLines];
    float lineDelay[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        data[k] = run.lineData[k];
        lineDelay[k] = run.lineSamples[k];
    }

    alignas (32) int32_t base[kLines][kPadded];
    alignas (32) float fraction[kLines][kPadded];
    alignas (32) float distance[limited ? kLines : 1][kPadded]; // only limited reads need it
    __m256i w = _mm256_add_epi32 (_mm256_set1_epi32 (run.write), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    for (int g = 0; g < groups; ++g)
    {
        const int i = 8 * g;
        w = _mm256_sub_epi32 (w, _mm256_and_si256 (_mm256_cmpgt_epi32 (w, _mm256_set1_epi32 (length - 1)), _mm256_set1_epi32 (length)));
        const __m256 writeIndex = _mm256_cvtepi32_ps (w);
        for (int k = 0; k < kLines; ++k)
        {
            const __m256 unclamped = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_load_ps (swing[k] + i), swingSamples), _mm256_set1_ps (lineDelay[k])), _mm256_set1_ps (2.0f));
            const __m256 d = limited ? _mm256_max_ps (_mm256_min_ps (unclamped, longest), _mm256_set1_ps (1.0f)) : unclamped;
            const ReadPoint8 point = readPoint8 (writeIndex, d, length);
            _mm256_store_si256 ((__m256i*) (base[k] + i), point.base);
            _mm256_store_ps (fraction[k] + i, point.fraction);
            if constexpr (limited)
                _mm256_store_ps (distance[k] + i, d);
        }
        w = _mm256_add_epi32 (w, _mm256_set1_epi32 (8));
    }
    for (int g = 0; g < groups; ++g)
    {
        const int i = 8 * g;
        for (int k = 0; k < kLines; ++k)
        {
            const ReadPoint8 point{ _mm256_load_si256 ((const __m256i*) (base[k] + i)), _mm256_load_ps (fraction[k] + i) };
            const __m256 d = limited ? _mm256_load_ps (distance[limited ? k : 0] + i) : _mm256_setzero_ps();
            _mm256_store_ps (y[k] + i, interpolate8<limited> (data[k], length, point, d));
        }
    }
}

// Damping and decay: the one recursion, sample by sample with all eight
// lines in the lanes; with withLowCut the input's low-cut steps alongside.
template <bool withLowCut>
void damp (const LineRun& run, const float (*y)[LineRun::kPadded], float (*u)[LineRun::kPadded], const LowCutRun* lowCut)
{
    const int n = run.n;
    const int groups = (n + 7) / 8;
    const __m256 damping = _mm256_set1_ps (run.kD);
    __m256 state = _mm256_loadu_ps (run.dampState);
    const __m256 gain = _mm256_loadu_ps (run.lineGain);
    __m128 first = _mm_setzero_ps(), second = _mm_setzero_ps(), cut = _mm_setzero_ps();
    if constexpr (withLowCut)
    {
        first = _mm_setr_ps (lowCut->state[0], lowCut->state[1], 0.0f, 0.0f);
        second = _mm_setr_ps (lowCut->state[2], lowCut->state[3], 0.0f, 0.0f);
        cut = _mm_set1_ps (lowCut->k);
    }
    for (int g = 0; g < groups; ++g)
    {
        const int i = 8 * g;
        __m256 r[8];
        for (int m = 0; m < 8; ++m)
            r[m] = _mm256_load_ps (y[m] + i);
        transpose8 (r);
        // A whole group takes no test per sample.
        const int valid = n - i < 8 ? n - i : 8;
        const auto dampSample = [&] (int j)
        {
            state = _mm256_add_ps (state, _mm256_mul_ps (_mm256_sub_ps (r[j], state), damping));
            r[j] = _mm256_mul_ps (gain, state);
            if constexpr (withLowCut)
            {
                float* const pair = lowCut->pairs + 2 * (i + j);
                const __m128 p = _mm_castpd_ps (_mm_load_sd ((const double*) pair));
                first = _mm_add_ps (first, _mm_mul_ps (_mm_sub_ps (p, first), cut));
                const __m128 h1 = _mm_sub_ps (p, first);
                second = _mm_add_ps (second, _mm_mul_ps (_mm_sub_ps (h1, second), cut));
                _mm_store_sd ((double*) pair, _mm_castps_pd (_mm_sub_ps (h1, second)));
            }
        };
        if (valid == 8)
            for (int j = 0; j < 8; ++j)
                dampSample (j);
        else
            for (int j = 0; j < 8; ++j)
            {
                if (j < valid)
                    dampSample (j);
                else
                    r[j] = _mm256_setzero_ps();
            }
        transpose8 (r);
        for (int m = 0; m < 8; ++m)
            _mm256_store_ps (u[m] + i, r[m]);
    }
    _mm256_storeu_ps (run.dampState, state);
    if constexpr (withLowCut)
    {
        alignas (16) float pairs[4];
        _mm_store_ps (pairs, _mm_movelh_ps (first, second));
        for (int m = 0; m < 4; ++m)
            lowCut->state[m] = pairs[m];
    }
}
} // namespace

void dampLinesAvx2 (const LineRun& run, const float (*swing)[LineRun::kPadded], float (*y)[LineRun::kPadded], float (*u)[LineRun::kPadded],
                    const LowCutRun* lowCut)
{
    const int groups = (run.n + 7) / 8;
    if (run.mayBeLimited)
        readLines<true> (run, groups, swing, y);
    else
        readLines<false> (run, groups, swing, y);

    wetTaps<kelvo::simd::Float8> (run, y);

    if (lowCut != nullptr)
        damp<true> (run, y, u, lowCut);
    else
        damp<false> (run, y, u, nullptr);
}

void mixLinesAvx2 (const LineRun& run, const float (*u)[LineRun::kPadded], float* const* out)
{
    mixLines<kelvo::simd::Float8> (run, u, out);
}

void modulationSwingsAvx2 (ModulationRamp& ramp, float* phases, const float* increments, int n, float (*swing)[LineRun::kPadded])
{
    using kelvo::simd::Float8;
    constexpr int stride = ModulationRamp::kStride;
    constexpr float inverseStride = 1.0f / (float) stride; // a power of two: exact
    const __m256 increment = _mm256_loadu_ps (increments);
    __m256 phase = _mm256_loadu_ps (phases);
    for (int i = 0; i < n;)
    {
        phase = advancePhases8 (phase, increment);
        const int run = std::min (stride - ramp.step, n - i);
        const bool wholeStride = ramp.step == 0 && run == stride;
        if (ramp.step == 0)
        {
            // ModulationRamp::restart: the phases a stride on, stepped as the
            // samples step them, so a whole stride's phases end there too.
            __m256 last = phase;
            for (int s = 1; s < stride; ++s)
                last = advancePhases8 (last, increment);
            const __m256 end = advancePhases8 (last, increment);
            // A ramp that starts where the last one ended has its sine.
            const __m256i same = _mm256_cmpeq_epi32 (_mm256_castps_si256 (phase), _mm256_loadu_si256 ((const __m256i*) ramp.endPhase));
            const __m256 from = _mm256_movemask_epi8 (same) == -1 ? _mm256_loadu_ps (ramp.endSine) : kelvo::simd::sin2pi (Float8 (phase)).v;
            const __m256 to = kelvo::simd::sin2pi (Float8 (end)).v;
            _mm256_storeu_ps (ramp.endPhase, end);
            _mm256_storeu_ps (ramp.endSine, to);
            _mm256_storeu_ps (ramp.from, from);
            _mm256_storeu_ps (ramp.slope, _mm256_mul_ps (_mm256_sub_ps (to, from), _mm256_set1_ps (inverseStride)));
            if (wholeStride)
                phase = last;
        }
        for (int j = 1; j < run && ! wholeStride; ++j)
            phase = advancePhases8 (phase, increment);

        // Straight from the ramp's start: from + slope * (samples since it).
        // A whole stride, the usual case, as a fixed count of vectors.
        const __m256 firstStep = _mm256_add_ps (_mm256_set1_ps ((float) ramp.step), _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
        const auto fill = [&ramp, swing, i, firstStep] (int count)
        {
            for (int k = 0; k < kLines; ++k)
            {
                const __m256 from = _mm256_set1_ps (ramp.from[k]);
                const __m256 slope = _mm256_set1_ps (ramp.slope[k]);
                __m256 t = firstStep;
                for (int j = 0; j < count; j += 8)
                {
                    _mm256_storeu_ps (swing[k] + i + j, _mm256_add_ps (from, _mm256_mul_ps (slope, t)));
                    t = _mm256_add_ps (t, _mm256_set1_ps (8.0f));
                }
            }
        };
        if (wholeStride)
            fill (stride);
        else
            fill (run);
        ramp.step += run;
        if (ramp.step == stride)
            ramp.step = 0;
        i += run;
    }
    _mm256_storeu_ps (phases, phase);

    // Lanes past the run's end hold a still read point.
    for (int k = 0; k < kLines; ++k)
        for (int i = n; i < ((n + 7) & ~7); ++i)
            swing[k][i] = 0.0f;
}

void diffuseAvx2 (AllpassStage (&stages)[4], float coefficient, float* x, int n)
{
    constexpr int kStages = 4;
    const __m256 c = _mm256_set1_ps (coefficient);
    for (int i = 0; i < n;)
    {
        // Up to the first buffer's end without testing for the wrap. No
        // slot comes twice in such a run, so each sample meets a value
        // written before it: the samples are independent, eight at a time
        // with the same operations, and each passes through all four stages
        // before the next group, as each stage still sees its samples in
        // order.
        int run = n - i;
        float* slot[kStages];
        for (int s = 0; s < kStages; ++s)
        {
            run = std::min (run, (int) (stages[s].length - stages[s].write));
            slot[s] = stages[s].data + stages[s].write;
        }
        float* const in = x + i;
        for (int j = 0; j < run; j += 8)
        {
            // The run's last few samples as a partial group: the lanes
            // beyond it neither read nor write memory.
            const __m256i active = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (run - j), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
            const bool whole = j + 8 <= run;
            const auto load = [whole, active] (const float* p)
            { return whole ? _mm256_loadu_ps (p) : _mm256_maskload_ps (p, active); };
            const auto store = [whole, active] (float* p, __m256 value)
            {
                if (whole)
                    _mm256_storeu_ps (p, value);
                else
                    _mm256_maskstore_ps (p, active, value);
            };
            __m256 v = load (in + j);
            for (int s = 0; s < kStages; ++s)
            {
                const __m256 input = v;
                v = _mm256_sub_ps (load (slot[s] + j), _mm256_mul_ps (c, input));
                store (slot[s] + j, _mm256_add_ps (input, _mm256_mul_ps (c, v)));
            }
            store (in + j, v);
        }
        for (AllpassStage& stage : stages)
        {
            stage.write += run;
            if (stage.write >= stage.length)
                stage.write = 0;
        }
        i += run;
    }
}

int mixOutputAvx2 (float* left, float* right, const float* wetL, const float* wetR, int n, const OutputGains& gains)
{
    const __m256 half = _mm256_set1_ps (0.5f), width = _mm256_set1_ps (gains.width), output = _mm256_set1_ps (gains.output);
    const __m256 dry = _mm256_set1_ps (gains.dry), wet = _mm256_set1_ps (gains.wet);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 wL = _mm256_loadu_ps (wetL + i), wR = _mm256_loadu_ps (wetR + i);
        const __m256 mid = _mm256_mul_ps (half, _mm256_add_ps (wL, wR));
        const __m256 side = _mm256_mul_ps (_mm256_mul_ps (half, _mm256_sub_ps (wL, wR)), width);
        const __m256 dryL = _mm256_loadu_ps (left + i);
        _mm256_storeu_ps (left + i, _mm256_mul_ps (output, _mm256_add_ps (_mm256_mul_ps (dryL, dry), _mm256_mul_ps (_mm256_add_ps (mid, side), wet))));
        if (right != nullptr)
        {
            const __m256 dryR = _mm256_loadu_ps (right + i);
            _mm256_storeu_ps (right + i, _mm256_mul_ps (output, _mm256_add_ps (_mm256_mul_ps (dryR, dry), _mm256_mul_ps (_mm256_sub_ps (mid, side), wet))));
        }
    }
    return i;
}

void readPredelayAvx2 (const float* dataL, const float* dataR, int32_t length, int32_t firstWrite, const float* distance, int n,
                       float* pairs)
{
    __m256i w = _mm256_add_epi32 (_mm256_set1_epi32 (firstWrite), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    for (int i = 0; i < n; i += 8)
    {
        const __m256i wrapped = _mm256_sub_epi32 (w, _mm256_and_si256 (_mm256_cmpgt_epi32 (w, _mm256_set1_epi32 (length - 1)), _mm256_set1_epi32 (length)));
        const __m256 d = _mm256_load_ps (distance + i);
        const ReadPoint8 point = readPoint8 (_mm256_cvtepi32_ps (wrapped), d, length);
        const __m256 l = interpolate8<false> (dataL, length, point, d), r = interpolate8<false> (dataR, length, point, d);
        // Samples 0, 1 | 4, 5 and 2, 3 | 6, 7 as pairs, then in order.
        const __m256 low = _mm256_unpacklo_ps (l, r), high = _mm256_unpackhi_ps (l, r);
        _mm256_store_ps (pairs + 2 * i, _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_store_ps (pairs + 2 * i + 8, _mm256_permute2f128_ps (low, high, 0x31));
        w = _mm256_add_epi32 (w, _mm256_set1_epi32 (8));
    }
}

} // namespace ashgrove::reverb

#pragma GCC pop_options

#else

namespace ashgrove::reverb
{
bool linesAvx2Available() { return false; }
void dampLinesAvx2 (const LineRun&, const float (*)[LineRun::kPadded], float (*)[LineRun::kPadded], float (*)[LineRun::kPadded], const LowCutRun*) {}
void mixLinesAvx2 (const LineRun&, const float (*)[LineRun::kPadded], float* const*) {}
void modulationSwingsAvx2 (ModulationRamp&, float*, const float*, int, float (*)[LineRun::kPadded]) {}
void diffuseAvx2 (AllpassStage (&)[4], float, float*, int) {}
int mixOutputAvx2 (float*, float*, const float*, const float*, int, const OutputGains&) { return 0; }
void readPredelayAvx2 (const float*, const float*, int32_t, int32_t, const float*, int, float*) {}
} // namespace ashgrove::reverb

#endif
