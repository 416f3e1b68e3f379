#include "Reverb.h"

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "OnePole.h"
#include "ReverbLines.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if KELVO_FASTMATH_SSE2
#include "ReverbLaneMaths.h"
#endif

namespace ashgrove::reverb
{

static_assert (ModulationRamp::kLines == Engine::kNumLines);

namespace
{
constexpr float kDiffuserMs[Engine::kNumDiffusers] = { 3.1f, 4.7f, 7.9f, 11.3f };
constexpr float kRightDiffuserStretch = 1.07f; // decorrelates the two chains
constexpr float kDiffuserCoefficient = 0.55f;

int32_t diffuserLength (float stretch, float ms, float sampleRate)
{
    const auto length = (int32_t) (stretch * ms * 0.001f * sampleRate);
    return length < 2 ? 1 : length;
}

// A side's chain of Schroeder allpasses over a run of samples in place (each
// stage's buffer holds its whole delay, so the value at the write index was
// written one length ago: v = slot - c x, slot = x + c v, out v), with the
// buffers' pointers and write indices held in registers. Each sample
// passes through every stage before the next one enters; each stage still
// sees its samples in order, so this gives what stage after stage gives.
inline void diffuseChain (CircularBuffer (&chain)[Engine::kNumDiffusers], float* x, int numSamples)
{
    constexpr int stages = Engine::kNumDiffusers;
    float* data[stages];
    int32_t length[stages], write[stages];
    for (int s = 0; s < stages; ++s)
    {
        data[s] = chain[s].data.data();
        length[s] = chain[s].length();
        write[s] = chain[s].write;
    }
    for (int i = 0; i < numSamples;)
    {
        // Up to the first buffer's end without testing for the wrap.
        int run = numSamples - i;
        float* slot[stages];
        for (int s = 0; s < stages; ++s)
        {
            run = std::min (run, (int) (length[s] - write[s]));
            slot[s] = data[s] + write[s];
        }
        float* const in = x + i;
        int j = 0;
#if KELVO_FASTMATH_SSE2
        // No slot comes twice in such a run, so each of its samples meets a
        // value written before the run: they are independent, four at a
        // time with the same operations.
        const __m128 c = _mm_set1_ps (kDiffuserCoefficient);
        for (; j + 4 <= run; j += 4)
        {
            __m128 v = _mm_loadu_ps (in + j);
            for (int s = 0; s < stages; ++s)
            {
                const __m128 input = v;
                v = _mm_sub_ps (_mm_loadu_ps (slot[s] + j), _mm_mul_ps (c, input));
                _mm_storeu_ps (slot[s] + j, _mm_add_ps (input, _mm_mul_ps (c, v)));
            }
            _mm_storeu_ps (in + j, v);
        }
#endif
        for (; j < run; ++j)
        {
            float v = in[j];
            for (int s = 0; s < stages; ++s)
            {
                const float input = v;
                v = slot[s][j] - kDiffuserCoefficient * input;
                slot[s][j] = input + kDiffuserCoefficient * v;
            }
            in[j] = v;
        }
        for (int s = 0; s < stages; ++s)
        {
            write[s] += run;
            if (write[s] >= length[s])
                write[s] = 0;
        }
        i += run;
    }
    for (int s = 0; s < stages; ++s)
        chain[s].write = write[s];
}

// Unnormalised 8-point Sylvester Hadamard transform in natural order:
// out[r] = sum over c of (-1)^popcount(r & c) * in[c], as three butterfly passes.
inline void hadamard8 (float* v)
{
    for (int h = 1; h < 8; h *= 2)
        for (int i = 0; i < 8; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
}

// floor() for |x| < 2^31 in plain SSE2 steps, so the line loop stays in SIMD lanes.
inline float floorFloat (float x)
{
    const float truncated = (float) (int32_t) x;
    return truncated > x ? truncated - 1.0f : truncated;
}

struct ReadPoint
{
    int32_t base; // floor (write - distance), reduced into the buffer
    float fraction;
};

// As in readCatmullRom: the distance comes from limitReadDistance, so the
// read point lies less than one length before the write index.
inline ReadPoint readPoint (int32_t write, int32_t length, float distance)
{
    const float position = (float) write - distance;
    const float whole = floorFloat (position);
    const int32_t base = (int32_t) whole;
    return { base < 0 ? base + length : base, position - whole };
}

// The pre-delay's two reads at one read point (interpolateCatmullRom on
// each), as two SIMD lanes with the same arithmetic.
inline void readPair (const CircularBuffer& a, const CircularBuffer& b, ReadPoint point, float distance, float& outA, float& outB)
{
#if KELVO_FASTMATH_SSE2
    __m128 ym1 = _mm_loadu_ps (tapStart (a, point.base));
    __m128 y0 = _mm_loadu_ps (tapStart (b, point.base));
    __m128 y1 = _mm_setzero_ps();
    __m128 y2 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS (ym1, y0, y1, y2); // lanes 0 and 1: a and b
    if (! (distance >= 2.0f))
        y2 = y1;
    const __m128 f = _mm_set1_ps (point.fraction);
    const __m128 c1 = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (y1, ym1));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (ym1, _mm_mul_ps (_mm_set1_ps (2.5f), y0)), _mm_mul_ps (_mm_set1_ps (2.0f), y1)),
                                  _mm_mul_ps (_mm_set1_ps (0.5f), y2));
    const __m128 c3 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (y2, ym1)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y0, y1)));
    const __m128 read = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, f), c2), f), c1), f), y0);
    outA = _mm_cvtss_f32 (read);
    outB = _mm_cvtss_f32 (_mm_shuffle_ps (read, read, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    outA = interpolateCatmullRom (tapsAt (a, point.base), point.fraction, distance);
    outB = interpolateCatmullRom (tapsAt (b, point.base), point.fraction, distance);
#endif
}

#if ! KELVO_FASTMATH_SSE2
// One sample of the eight lines: modulated Catmull-Rom reads, damping,
// decay gain, Hadamard mixing, injection, soft limit and the write. The
// block's per-line settings come in as arrays of eight.
struct LineNetwork
{
    const float* lineSamples;  // D_k
    const float* lineGain;     // g_k
    const float* modIncrement; // cycles per sample
    float modSamples;          // read swing
    float kD;                  // damping
    int32_t length;

    // y receives the undamped reads the wet taps use.
    void run (Engine& e, int32_t write, float dL, float dR, float* y) const
    {
        float distance[Engine::kNumLines], fraction[Engine::kNumLines];
        int32_t base[Engine::kNumLines];
        float z[Engine::kNumLines];

        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            e.modPhase[k] += modIncrement[k];
            if (e.modPhase[k] >= 1.0f)
                e.modPhase[k] -= 1.0f;
        }
        float unitSwing[Engine::kNumLines];
        e.modulation.next (e.modPhase, modIncrement, unitSwing);
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            const float swing = unitSwing[k] * modSamples;
            distance[k] = limitReadDistance (swing + lineSamples[k] + 2.0f, length);
            const ReadPoint point = readPoint (write, length, distance[k]);
            base[k] = point.base;
            fraction[k] = point.fraction;
        }

        float u[Engine::kNumLines];
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            y[k] = interpolateCatmullRom (tapsAt (e.lines[k], base[k]), fraction[k], distance[k]);
            e.dampState[k] += (y[k] - e.dampState[k]) * kD;
            u[k] = lineGain[k] * e.dampState[k];
        }
        hadamard8 (u);
        const float injection[Engine::kNumLines] = { kInjection * dL, kInjection * dR, -kInjection * dL, -kInjection * dR,
                                                     kInjection * dL, kInjection * dR, -kInjection * dL, -kInjection * dR };
        bool limit = false;
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            z[k] = kInverseSqrt8 * u[k] + injection[k];
            limit = limit || ! (std::fabs (z[k]) < 1.5f);
        }
        if (limit)
            for (float& x : z)
                x = Engine::softLimit (x);

        for (int k = 0; k < Engine::kNumLines; ++k)
            e.lines[k].data[(size_t) write] = z[k];
        if (write < CircularBuffer::kGuard)
            for (int k = 0; k < Engine::kNumLines; ++k)
                e.lines[k].data[(size_t) (length + write)] = z[k];
    }
};
#else
// Four read points (readPoint on each lane): write (already wrapped) and
// distance (from limitReadDistance) per lane.
struct ReadPoint4
{
    __m128i base;
    __m128 fraction;
};

inline ReadPoint4 readPoint4 (__m128 write, __m128 distance, int32_t length)
{
    const __m128 position = _mm_sub_ps (write, distance);
    const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (position));
    const __m128 whole = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, position), _mm_set1_ps (1.0f)));
    const __m128i b = _mm_cvttps_epi32 (whole);
    return { _mm_add_epi32 (b, _mm_and_si128 (_mm_cmplt_epi32 (b, _mm_setzero_si128()), _mm_set1_epi32 (length))),
             _mm_sub_ps (position, whole) };
}

// interpolateCatmullRom on four lanes at four read points of one buffer.
// Without mayBeNear every distance is known to be 2 or more.
template <bool mayBeNear>
inline __m128 interpolate4 (const float* data, int32_t length, const ReadPoint4& point, __m128 distance)
{
    __m128 ym1, y0, y1, farTap;
    const int32_t first = _mm_cvtsi128_si32 (point.base);
    const __m128i expected = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
    if (first >= 1 && _mm_movemask_epi8 (_mm_cmpeq_epi32 (point.base, expected)) == 0xffff)
    {
        // The usual case: four neighbouring read points, so each tap of the
        // four reads is one run of four samples (the last up to two guard
        // copies past the end).
        const float* t = data + first - 1;
        ym1 = _mm_loadu_ps (t);
        y0 = _mm_loadu_ps (t + 1);
        y1 = _mm_loadu_ps (t + 2);
        farTap = _mm_loadu_ps (t + 3);
    }
    else
    {
        alignas (16) int32_t bases[4];
        _mm_store_si128 ((__m128i*) bases, point.base);
        // Each read's run of four taps starts one before its base, or at
        // the last sample for base 0 (tapStart).
        const auto start = [data, length] (int32_t b) { return data + (b == 0 ? length - 1 : b - 1); };
        ym1 = _mm_loadu_ps (start (bases[0]));
        y0 = _mm_loadu_ps (start (bases[1]));
        y1 = _mm_loadu_ps (start (bases[2]));
        farTap = _mm_loadu_ps (start (bases[3]));
        _MM_TRANSPOSE4_PS (ym1, y0, y1, farTap);
    }
    __m128 y2 = farTap;
    if constexpr (mayBeNear)
    {
        const __m128 near = _mm_cmplt_ps (distance, _mm_set1_ps (2.0f));
        y2 = _mm_or_ps (_mm_and_ps (near, y1), _mm_andnot_ps (near, farTap));
    }
    else
        (void) distance;
    using kelvo::simd::Float4;
    return catmullRom (Float4 (ym1), Float4 (y0), Float4 (y1), Float4 (y2), Float4 (point.fraction)).v;
}

template <bool mayBeNear>
inline __m128 interpolate4 (const CircularBuffer& buffer, const ReadPoint4& point, __m128 distance)
{
    return interpolate4<mayBeNear> (buffer.data.data(), buffer.length(), point, distance);
}

// Writes n samples into a buffer from its write index on, keeping the
// guard copies (as n calls of push would).
inline void pushRun (CircularBuffer& buffer, const float* x, int n)
{
    const int32_t length = buffer.length();
    const int32_t write = buffer.write;
    float* const data = buffer.data.data();
    const int first = std::min (n, (int) (length - write));
    std::copy (x, x + first, data + write);
    std::copy (x + first, x + n, data);
    for (int i = 0; i < n && (write < CircularBuffer::kGuard || first < n); ++i)
    {
        const int32_t slot = i < first ? write + i : i - first;
        if (slot < CircularBuffer::kGuard)
            data[length + slot] = x[i];
    }
    buffer.write = write + n < length ? write + n : write + n - length;
}

// The reads of a run: per line the read distances at swings swing (with
// limitReadDistance where they may need it), the read points, the taps and
// the interpolation. The read points of the whole run come first, then the
// taps and the interpolation: two short chains of dependent steps per read
// instead of one long one, so more reads are under way at once.
template <bool limited>
void readLines4 (const LineRun& run, int groups, const float (*swing)[LineRun::kPadded], float (*y)[LineRun::kPadded])
{
    constexpr int kPadded = LineRun::kPadded;
    // The run's fields in locals: the stores could otherwise alias them.
    const int32_t length = run.length;
    const __m128 swingSamples = _mm_set1_ps (run.modSamples);
    const __m128 longest = _mm_set1_ps ((float) (length - 4));
    const float* data[Engine::kNumLines];
    float lineDelay[Engine::kNumLines];
    for (int k = 0; k < Engine::kNumLines; ++k)
    {
        data[k] = run.lineData[k];
        lineDelay[k] = run.lineSamples[k];
    }

    alignas (16) int32_t base[Engine::kNumLines][kPadded];
    alignas (16) float fraction[Engine::kNumLines][kPadded];
    alignas (16) float distance[limited ? Engine::kNumLines : 1][kPadded]; // only limited reads need it
    __m128i w = _mm_add_epi32 (_mm_set1_epi32 (run.write), _mm_setr_epi32 (0, 1, 2, 3));
    for (int g = 0; g < groups; ++g)
    {
        const int i = 4 * g;
        w = _mm_sub_epi32 (w, _mm_and_si128 (_mm_cmpgt_epi32 (w, _mm_set1_epi32 (length - 1)), _mm_set1_epi32 (length)));
        const __m128 writeIndex = _mm_cvtepi32_ps (w);
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            const __m128 unclamped = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (swing[k] + i), swingSamples), _mm_set1_ps (lineDelay[k])), _mm_set1_ps (2.0f));
            const __m128 d = limited ? _mm_max_ps (_mm_min_ps (unclamped, longest), _mm_set1_ps (1.0f)) : unclamped;
            const ReadPoint4 point = readPoint4 (writeIndex, d, length);
            _mm_store_si128 ((__m128i*) (base[k] + i), point.base);
            _mm_store_ps (fraction[k] + i, point.fraction);
            if constexpr (limited)
                _mm_store_ps (distance[k] + i, d);
        }
        w = _mm_add_epi32 (w, _mm_set1_epi32 (4));
    }
    for (int g = 0; g < groups; ++g)
    {
        const int i = 4 * g;
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            const ReadPoint4 point{ _mm_load_si128 ((const __m128i*) (base[k] + i)), _mm_load_ps (fraction[k] + i) };
            const __m128 d = limited ? _mm_load_ps (distance[limited ? k : 0] + i) : _mm_setzero_ps();
            _mm_store_ps (y[k] + i, interpolate4<limited> (data[k], length, point, d));
        }
    }
}

// One step of the input's two one-pole high-passes in series (12 dB per
// octave below the corner), left and right in lanes 0 and 1: pair holds the
// two samples and receives the filtered ones.
inline void lowCutStep (__m128& first, __m128& second, __m128 k, float* pair)
{
    const __m128 p = _mm_castpd_ps (_mm_load_sd ((const double*) pair));
    first = _mm_add_ps (first, _mm_mul_ps (_mm_sub_ps (p, first), k));
    const __m128 h1 = _mm_sub_ps (p, first);
    second = _mm_add_ps (second, _mm_mul_ps (_mm_sub_ps (h1, second), k));
    _mm_store_sd ((double*) pair, _mm_castps_pd (_mm_sub_ps (h1, second)));
}

// Damping and decay: the one recursion, sample by sample with the lines in
// the lanes, both sets of four lines side by side so that their two chains
// of steps overlap; with withLowCut the input's low-cut steps alongside.
template <bool withLowCut>
void damp4 (const LineRun& run, const float (*y)[LineRun::kPadded], float (*u)[LineRun::kPadded], const LowCutRun* lowCut)
{
    const int n = run.n;
    const int groups = (n + 3) / 4;
    const __m128 damping = _mm_set1_ps (run.kD);
    __m128 state[2] = { _mm_loadu_ps (run.dampState), _mm_loadu_ps (run.dampState + 4) };
    const __m128 gain[2] = { _mm_loadu_ps (run.lineGain), _mm_loadu_ps (run.lineGain + 4) };
    __m128 first = _mm_setzero_ps(), second = _mm_setzero_ps(), cut = _mm_setzero_ps();
    if constexpr (withLowCut)
    {
        first = _mm_setr_ps (lowCut->state[0], lowCut->state[1], 0.0f, 0.0f);
        second = _mm_setr_ps (lowCut->state[2], lowCut->state[3], 0.0f, 0.0f);
        cut = _mm_set1_ps (lowCut->k);
    }
    for (int g = 0; g < groups; ++g)
    {
        const int i = 4 * g;
        __m128 r[2][4];
        for (int h = 0; h < 2; ++h)
        {
            for (int m = 0; m < 4; ++m)
                r[h][m] = _mm_load_ps (y[4 * h + m] + i);
            _MM_TRANSPOSE4_PS (r[h][0], r[h][1], r[h][2], r[h][3]);
        }
        // A whole group takes no test per sample.
        const int valid = std::min (4, n - i);
        const auto dampSample = [&] (int j)
        {
            for (int h = 0; h < 2; ++h)
            {
                state[h] = _mm_add_ps (state[h], _mm_mul_ps (_mm_sub_ps (r[h][j], state[h]), damping));
                r[h][j] = _mm_mul_ps (gain[h], state[h]);
            }
            if constexpr (withLowCut)
                lowCutStep (first, second, cut, lowCut->pairs + 2 * (i + j));
        };
        if (valid == 4)
            for (int j = 0; j < 4; ++j)
                dampSample (j);
        else
            for (int j = 0; j < 4; ++j)
            {
                if (j < valid)
                    dampSample (j);
                else
                    r[0][j] = r[1][j] = _mm_setzero_ps();
            }
        for (int h = 0; h < 2; ++h)
        {
            _MM_TRANSPOSE4_PS (r[h][0], r[h][1], r[h][2], r[h][3]);
            for (int m = 0; m < 4; ++m)
                _mm_store_ps (u[4 * h + m] + i, r[h][m]);
        }
    }
    _mm_storeu_ps (run.dampState, state[0]);
    _mm_storeu_ps (run.dampState + 4, state[1]);
    if constexpr (withLowCut)
    {
        alignas (16) float pairs[4];
        _mm_store_ps (pairs, _mm_movelh_ps (first, second));
        std::copy (pairs, pairs + 4, lowCut->state);
    }
}

// The line network's run four samples per vector in two steps, as
// dampLinesAvx2 and mixLinesAvx2 (ReverbLines.h) on eight.
void dampLinesSse2 (const LineRun& run, const float (*swing)[LineRun::kPadded], float (*y)[LineRun::kPadded], float (*u)[LineRun::kPadded],
                    const LowCutRun* lowCut)
{
    const int groups = (run.n + 3) / 4;
    if (run.mayBeLimited)
        readLines4<true> (run, groups, swing, y);
    else
        readLines4<false> (run, groups, swing, y);

    wetTaps<kelvo::simd::Float4> (run, y);

    if (lowCut != nullptr)
        damp4<true> (run, y, u, lowCut);
    else
        damp4<false> (run, y, u, nullptr);
}

void mixLinesSse2 (const LineRun& run, const float (*u)[LineRun::kPadded], float* const* out)
{
    mixLines<kelvo::simd::Float4> (run, u, out);
}

// The eight lines over a run of samples, with time in the SIMD lanes. Every
// read lies further back than the run is long (longestRun), so no read
// needs a sample the run writes: the run's reads all come first, then the
// damping (the one recursion, per line), the Hadamard mixing, injection and
// soft limit four samples at a time, then the writes. Each value goes
// through the per-sample formula's operations in the same order, so the
// run gives what a sample-by-sample loop gives, bit for bit.
struct LineBlock
{
    static constexpr int kMaxRun = LineRun::kMaxRun;
    static constexpr int kPadded = LineRun::kPadded;

    const float* lineSamples;  // D_k
    const float* lineGain;     // g_k
    const float* modIncrement; // cycles per sample
    float modSamples;          // read swing
    float kD;                  // damping
    int32_t length;

    // The longest run whose reads all lie before its first write: a read
    // at distance T touches taps up to 2 samples newer than write - T, so
    // sample j of the run may read only if T >= j + 3. The swing is at
    // most modSamples (the sine's error and the float rounding are far
    // below the margin of one sample kept here).
    int longestRun() const
    {
        float shortest = (float) (length - 4);
        for (int k = 0; k < Engine::kNumLines; ++k)
            shortest = std::min (shortest, lineSamples[k] + 2.0f - std::fabs (modSamples) - 1.0f);
        if (! (shortest >= 3.0f))
            return 1;
        return (int) std::min ((float) kMaxRun, shortest - 2.0f);
    }

    // Whether a read distance may need limitReadDistance: whether it may come
    // closer than 2 samples to the write index (the newest tap then stands
    // in for the one beyond) or further back than length - 4. Otherwise the
    // limits leave every distance as it is, with a margin of one sample for
    // the swing's excess over 1 (the sine's error) and the rounding, and the
    // reads skip them.
    bool readsMayBeLimited() const
    {
        const float swing = std::fabs (modSamples) + 1.0f;
        for (int k = 0; k < Engine::kNumLines; ++k)
            if (! (lineSamples[k] + 2.0f - swing >= 2.0f && lineSamples[k] + 2.0f + swing <= (float) (length - 4)))
                return true;
        return false;
    }

    // The modulator sines for n samples, line by line: the phases step per
    // sample and the ramp restarts every kStride samples, as
    // ModulationRamp::next does.
    void swings (Engine& e, int n, float (*swing)[kPadded]) const
    {
        ModulationRamp& ramp = e.modulation;
        constexpr int stride = ModulationRamp::kStride;
        const __m128 increment0 = _mm_loadu_ps (modIncrement), increment1 = _mm_loadu_ps (modIncrement + 4);
        __m128 phase0 = _mm_loadu_ps (e.modPhase), phase1 = _mm_loadu_ps (e.modPhase + 4);
        const auto advance = [] (__m128& phase, __m128 increment)
        { phase = advancePhases (phase, increment); };

        for (int i = 0; i < n && kelvo::fastmath::kExact; ++i)
        {
            // Exact form: sin (2 pi phase) at every sample.
            advance (phase0, increment0);
            advance (phase1, increment1);
            alignas (16) float phase[Engine::kNumLines];
            _mm_store_ps (phase, phase0);
            _mm_store_ps (phase + 4, phase1);
            for (int k = 0; k < Engine::kNumLines; ++k)
                swing[k][i] = kelvo::fastmath::sin2pi (phase[k]);
        }
        for (int i = 0; i < n && ! kelvo::fastmath::kExact;)
        {
            advance (phase0, increment0);
            advance (phase1, increment1);
            const int run = std::min (stride - ramp.step, n - i);
            if (ramp.step == 0)
            {
                alignas (16) float phase[Engine::kNumLines], last[Engine::kNumLines];
                _mm_store_ps (phase, phase0);
                _mm_store_ps (phase + 4, phase1);
                ramp.restart (phase, modIncrement, last);
                if (run == stride)
                {
                    // The restart has stepped the phases through the piece.
                    phase0 = _mm_load_ps (last);
                    phase1 = _mm_load_ps (last + 4);
                }
            }
            for (int j = 1; j < run && ! (ramp.step == 0 && run == stride); ++j)
            {
                advance (phase0, increment0);
                advance (phase1, increment1);
            }
            // A whole stride, the usual case, as a fixed count of vectors.
            const __m128 firstStep = _mm_add_ps (_mm_set1_ps ((float) ramp.step), _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f));
            const auto fill = [&ramp, swing, i, firstStep] (int count)
            {
                for (int k = 0; k < Engine::kNumLines; ++k)
                {
                    const __m128 from = _mm_set1_ps (ramp.from[k]);
                    const __m128 slope = _mm_set1_ps (ramp.slope[k]);
                    __m128 t = firstStep;
                    for (int j = 0; j < count; j += 4)
                    {
                        _mm_storeu_ps (swing[k] + i + j, _mm_add_ps (from, _mm_mul_ps (slope, t)));
                        t = _mm_add_ps (t, _mm_set1_ps (4.0f));
                    }
                }
            };
            if (run == stride)
                fill (stride);
            else
                fill (run);
            ramp.step += run;
            if (ramp.step == stride)
                ramp.step = 0;
            i += run;
        }
        _mm_storeu_ps (e.modPhase, phase0);
        _mm_storeu_ps (e.modPhase + 4, phase1);

        // Lanes past the run's end hold a still read point.
        for (int k = 0; k < Engine::kNumLines; ++k)
            for (int i = n; i < ((n + 7) & ~7); ++i)
                swing[k][i] = 0.0f;
    }

    // A run's working arrays: the swings, the reads (then the line
    // inputs) and the damped lines.
    struct Scratch
    {
        alignas (32) float swing[Engine::kNumLines][kPadded];
        alignas (32) float y[Engine::kNumLines][kPadded];
        alignas (32) float u[Engine::kNumLines][kPadded];
    };

    // n (1..longestRun()) samples from write index write: dL and dR are the
    // diffused inputs (room for a last group of eight), wetL and wetR
    // receive the wet taps. The swings and the writes are shared; the rest
    // runs four or eight samples per vector.
    void run (Engine& e, int32_t write, int n, const float* dL, const float* dR, float* wetL, float* wetR, bool eightLanes) const
    {
        Scratch scratch;
        mix (e, scratch, damp (e, scratch, write, n, dL, dR, wetL, wetR, nullptr, eightLanes), eightLanes);
    }

    // The same in two steps: the reads, taps and damping (and the input's
    // low-cut when lowCut is given), then, once dL and dR hold the diffused
    // inputs, the mixing, injection and the writes.
    LineRun damp (Engine& e, Scratch& scratch, int32_t write, int n, const float* dL, const float* dR, float* wetL, float* wetR,
                  const LowCutRun* lowCut, bool eightLanes) const
    {
        if (eightLanes && ! kelvo::fastmath::kExact)
            modulationSwingsAvx2 (e.modulation, e.modPhase, modIncrement, n, scratch.swing);
        else
            swings (e, n, scratch.swing);
        LineRun lineRun{ lineSamples, lineGain, modSamples, kD, length, readsMayBeLimited(), {}, e.dampState, write, n, dL, dR, wetL, wetR };
        for (int k = 0; k < Engine::kNumLines; ++k)
            lineRun.lineData[k] = e.lines[k].data.data();
        if (eightLanes)
            dampLinesAvx2 (lineRun, scratch.swing, scratch.y, scratch.u, lowCut);
        else
            dampLinesSse2 (lineRun, scratch.swing, scratch.y, scratch.u, lowCut);
        return lineRun;
    }

    void mix (Engine& e, Scratch& scratch, const LineRun& lineRun, bool eightLanes) const
    {
        // The line inputs go straight into the lines when the run fills
        // whole vectors and stops short of the buffers' end (the usual
        // case), else through y and pushRun.
        const int32_t write = lineRun.write;
        const int n = lineRun.n;
        const bool direct = n % (eightLanes ? 8 : 4) == 0 && write + n <= length;
        float* out[Engine::kNumLines];
        for (int k = 0; k < Engine::kNumLines; ++k)
            out[k] = direct ? e.lines[k].data.data() + write : scratch.y[k];
        if (eightLanes)
            mixLinesAvx2 (lineRun, scratch.u, out);
        else
            mixLinesSse2 (lineRun, scratch.u, out);
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            CircularBuffer& line = e.lines[k];
            if (! direct)
            {
                line.write = write;
                pushRun (line, scratch.y[k], n);
                continue;
            }
            // The guard copies past the end, as push keeps them.
            for (int32_t slot = write; slot < std::min (CircularBuffer::kGuard, write + n); ++slot)
                line.data[(size_t) (length + slot)] = line.data[(size_t) slot];
            line.write = write + n < length ? write + n : 0;
        }
    }
};
#endif
} // namespace

Engine::LineRendering Engine::fastestLineRendering()
{
    return linesAvx2Available() ? LineRendering::eightLanes : LineRendering::fourLanes;
}

float Engine::lineFeedbackGain (float lineSeconds, float decaySeconds)
{
    const float rt = std::clamp (decaySeconds, 0.2f, 20.0f);
    return std::pow (10.0f, -3.0f * lineSeconds / rt);
}

float Engine::softLimit (float z)
{
    const float magnitude = std::fabs (z);
    if (! (magnitude >= 1.5f))
        return z;
    return std::copysign (1.5f + 0.5f * std::tanh (2.0f * (magnitude - 1.5f)), z);
}

void Engine::prepare (float newSampleRate, int maxBlock)
{
    sampleRate = newSampleRate;
    const float sr = sampleRate;

    // 250 ms of pre-delay and the longest line plus its modulation swing,
    // each with room for the interpolator's taps.
    predelayL.prepare ((int32_t) (0.27f * sr) + 4);
    predelayR.prepare ((int32_t) (0.27f * sr) + 4);
    for (auto& line : lines)
        line.prepare ((int32_t) (0.13f * sr) + 4);
    for (int s = 0; s < kNumDiffusers; ++s)
    {
        diffusersL[s].prepare (diffuserLength (1.0f, kDiffuserMs[s], sr));
        diffusersR[s].prepare (diffuserLength (kRightDiffuserStretch, kDiffuserMs[s], sr));
    }
    std::fill (std::begin (dampState), std::end (dampState), 0.0f);
    std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
    blockCapacity = std::max (64, maxBlock);
    modulation.step = 0;
    snapPending = true;
    networkSilent = true;
}

void Engine::run (float* left, float* right, int numSamples, const Params& params)
{
    if (blockCapacity <= 0)
        return;

    int offset = 0;
    do
    {
        const int chunk = std::min (blockCapacity, numSamples - offset);
        runChunk (left + offset, right != nullptr ? right + offset : nullptr, chunk, params);
        offset += blockCapacity;
    } while (offset < numSamples);
}

const Engine::Derived& Engine::derivedFor (const Params& params)
{
    Derived& d = derived;
    const float sr = sampleRate;
    // != is false for a NaN on either side, so a NaN setting computes again.
    const bool same = d.sampleRate == sr && d.decay == params.decay && d.tone == params.tone && d.lowCutHz == params.lowCutHz && d.modDepth == params.modDepth && d.gainDb == params.gainDb;
    if (same)
        return d;
    d.sampleRate = sr;
    d.decay = params.decay;
    d.tone = params.tone;
    d.lowCutHz = params.lowCutHz;
    d.modDepth = params.modDepth;
    d.gainDb = params.gainDb;
    for (int k = 0; k < kNumLines; ++k)
    {
        d.lineSamples[k] = sr * kLineSeconds[k];
        d.lineGain[k] = lineFeedbackGain (kLineSeconds[k], params.decay);
        d.modIncrement[k] = kModHz[k] / sr;
    }
    d.gain = std::pow (10.0f, std::clamp (params.gainDb, -36.0f, 12.0f) / 20.0f);
    d.kS = smoothingCoefficient (0.02f, sr);
    d.kP = smoothingCoefficient (0.1f, sr);
    d.kD = cornerCoefficient (std::min (0.45f * sr, 1500.0f * std::pow (10.0f, params.tone)), sr);
    d.kC = cornerCoefficient (std::clamp (params.lowCutHz, 20.0f, 600.0f), sr);
    d.modSamples = 0.0009f * params.modDepth * sr;
    return d;
}

void Engine::runChunk (float* left, float* right, int numSamples, const Params& params)
{
    const Derived& d = derivedFor (params);

    Targets target;
    target.input = params.enabled && ! params.freeze ? 1.0f : 0.0f;
    target.gain = d.gain;
    target.mix = std::clamp (params.mix, 0.0f, 1.0f);
    target.width = std::clamp (params.width, 0.0f, 1.5f);
    target.on = params.enabled ? 1.0f : 0.0f;

    // The extra sample is taken back by the read: the newest input sits at
    // write - 1. ms * sr / 1000 keeps whole milliseconds on whole samples.
    target.predelay = std::clamp (params.predelayMs, 0.0f, 250.0f) * sampleRate / 1000.0f + 1.0f;

    if (snapPending)
    {
        inputGain = target.input;
        smoothedOutputGain = target.gain;
        smoothedMix = target.mix;
        smoothedWidth = target.width;
        onLevel = target.on;
        smoothedPredelay = target.predelay;
        snapPending = false;
    }

    // With nothing in the network and nothing let in, every read is zero.
    if (networkSilent && inputGain == 0.0f && target.input == 0.0f)
    {
        runSilentChunk (left, right, numSamples, target);
        return;
    }
    networkSilent = false;

    const float* const lineSamples = d.lineSamples;
    const float* const lineGain = d.lineGain;
    const float* const modIncrement = d.modIncrement;
    const float kS = d.kS;
    const float kP = d.kP;

    // A smoother whose step leaves it where it is stays there while its
    // target holds. With all six there, this chunk skips their steps and
    // uses one set of mixing gains.
    const auto still = [] (float value, float goal, float k)
    { return value + (goal - value) * k == value; };
    const bool settled = still (inputGain, target.input, kS) && still (smoothedPredelay, target.predelay, kP)
                         && still (smoothedOutputGain, target.gain, kS) && still (smoothedMix, target.mix, kS)
                         && still (smoothedWidth, target.width, kS) && still (onLevel, target.on, kS);
    const MixGains settledGains = wetDryGains (smoothedMix, onLevel);

    const float kD = d.kD;
    const float kC = d.kC;
    const float modSamples = d.modSamples;

    // The eight lines have one length and are written in step, so they
    // share one write index.
    const int32_t lineLength = lines[0].length();
    int32_t lineWrite = lines[0].write;
#if KELVO_FASTMATH_SSE2
    const LineBlock lineNetwork{ lineSamples, lineGain, modIncrement, modSamples, kD, lineLength };
    const int lineRun = lineNetwork.longestRun();
    const bool eightLanes = lineRendering == LineRendering::eightLanes && linesAvx2Available();
#else
    const LineNetwork lineNetwork{ lineSamples, lineGain, modIncrement, modSamples, kD, lineLength };
    constexpr bool eightLanes = false;
#endif

    // Each stage runs over a piece of the chunk before the next stage
    // starts: the input path, then each diffuser, then the line network and
    // the output. Every stage still sees its samples in order, so this gives
    // what a sample-by-sample loop gives.
    constexpr int kPiece = 64;
    for (int start = 0; start < numSamples; start += kPiece)
    {
        const int n = std::min (kPiece, numSamples - start);
        float* const outL = left + start;
        float* const outR = right != nullptr ? right + start : nullptr;
        // Room for the line network's last group of eight: its lanes past
        // the piece are computed and dropped, so any finite value serves.
        alignas (32) float dL[kPiece + 8], dR[kPiece + 8];
        std::fill (dL + n, dL + n + 8, 0.0f);
        std::fill (dR + n, dR + n + 8, 0.0f);

#if KELVO_FASTMATH_SSE2
        // The pre-delay's reads of the whole piece before its writes, four
        // at a time, when every read lies further back than the piece is
        // long. With W the write index at the piece's start, sample j reads
        // at distance T behind W + j + 1 (its own write done), so its taps
        // reach up to W + j + 3 - T: T >= j + 4 keeps them on samples written
        // before the piece. The smoother moves toward its target, so the
        // distance stays within the two (an ulp of overshoot is covered by
        // the margin of one sample).
        const int32_t predelayLength = predelayL.length();
        const float nearest = std::min (limitReadDistance (smoothedPredelay, predelayLength), limitReadDistance (target.predelay, predelayLength)) - 1.0f;
        const bool inputInPieces = nearest >= (float) (n + 3);
        // When the piece is one run of the lines, the low-cut steps in the
        // lines' damping loop (both recursions' chains then overlap), and
        // the diffusers run between the damping and the mixing.
        const bool lowCutWithDamping = inputInPieces && lineRun >= n;
        alignas (32) float pairs[2 * (kPiece + 8)];
        const auto unpair = [&pairs, &dL, &dR, n]
        {
            for (int i = 0; i < n; i += 4)
            {
                const __m128 a = _mm_load_ps (pairs + 2 * i), b = _mm_load_ps (pairs + 2 * i + 4);
                _mm_store_ps (dL + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_store_ps (dR + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
            }
        };
        if (inputInPieces)
        {
            alignas (32) float xL[kPiece + 8], xR[kPiece + 8], distance[kPiece + 8];
            for (int i = 0; i < n; ++i)
            {
                if (! settled)
                {
                    inputGain += (target.input - inputGain) * kS;
                    smoothedPredelay += (target.predelay - smoothedPredelay) * kP;
                }
                xL[i] = outL[i] * inputGain;
                xR[i] = outR != nullptr ? outR[i] * inputGain : xL[i];
                distance[i] = limitReadDistance (smoothedPredelay, predelayLength);
            }
            for (int i = n; i < ((n + 7) & ~7); ++i)
                distance[i] = distance[n - 1];

            // Write indices after each sample's write. The reads go into
            // pairs, left and right interleaved, for the low-cut below: two
            // one-pole high-passes in series, 12 dB per octave below the
            // corner, with left and right in lanes 0 and 1.
            if (eightLanes)
                readPredelayAvx2 (predelayL.data.data(), predelayR.data.data(), predelayLength, predelayL.write + 1, distance, n, pairs);
            __m128i w = _mm_add_epi32 (_mm_set1_epi32 (predelayL.write + 1), _mm_setr_epi32 (0, 1, 2, 3));
            for (int i = 0; i < n && ! eightLanes; i += 4)
            {
                const __m128i wrapped = _mm_sub_epi32 (w, _mm_and_si128 (_mm_cmpgt_epi32 (w, _mm_set1_epi32 (predelayLength - 1)), _mm_set1_epi32 (predelayLength)));
                const __m128 d = _mm_load_ps (distance + i);
                const ReadPoint4 point = readPoint4 (_mm_cvtepi32_ps (wrapped), d, predelayLength);
                const __m128 l = interpolate4<false> (predelayL, point, d), r = interpolate4<false> (predelayR, point, d);
                _mm_store_ps (pairs + 2 * i, _mm_unpacklo_ps (l, r));
                _mm_store_ps (pairs + 2 * i + 4, _mm_unpackhi_ps (l, r));
                w = _mm_add_epi32 (w, _mm_set1_epi32 (4));
            }
            pushRun (predelayL, xL, n);
            pushRun (predelayR, xR, n);

            if (! lowCutWithDamping)
            {
                const __m128 k = _mm_set1_ps (kC);
                __m128 first = _mm_setr_ps (lowCutState[0], lowCutState[1], 0.0f, 0.0f);
                __m128 second = _mm_setr_ps (lowCutState[2], lowCutState[3], 0.0f, 0.0f);
                for (int i = 0; i < n; ++i)
                    lowCutStep (first, second, k, pairs + 2 * i);
                unpair();
                alignas (16) float state[4];
                _mm_store_ps (state, _mm_movelh_ps (first, second));
                std::copy (state, state + 4, lowCutState);
            }
        }
#else
        const bool inputInPieces = false;
#endif
        for (int i = 0; i < n && ! inputInPieces; ++i)
        {
            if (! settled)
            {
                inputGain += (target.input - inputGain) * kS;
                smoothedPredelay += (target.predelay - smoothedPredelay) * kP;
            }

            const float dryL = outL[i];
            const float dryR = outR != nullptr ? outR[i] : dryL;
            const float xL = dryL * inputGain;
            const float xR = outR != nullptr ? dryR * inputGain : xL;

            // Both pre-delay lines have one length and one write index, so one
            // read point serves both.
            predelayL.push (xL);
            predelayR.push (xR);
            const float predelayDistance = limitReadDistance (smoothedPredelay, predelayL.length());
            const ReadPoint pre = readPoint (predelayL.write, predelayL.length(), predelayDistance);
            float pL, pR;
            readPair (predelayL, predelayR, pre, predelayDistance, pL, pR);

            // Two one-pole high-passes in series: 12 dB per octave below the corner.
            lowCutState[0] += (pL - lowCutState[0]) * kC;
            lowCutState[1] += (pR - lowCutState[1]) * kC;
            const float h1L = pL - lowCutState[0];
            const float h1R = pR - lowCutState[1];
            lowCutState[2] += (h1L - lowCutState[2]) * kC;
            lowCutState[3] += (h1R - lowCutState[3]) * kC;
            dL[i] = h1L - lowCutState[2];
            dR[i] = h1R - lowCutState[3];
        }

        // Reads 2 samples further back than the line time keep the newest
        // interpolator tap behind the write index.
        alignas (32) float wetL[kPiece + 8], wetR[kPiece + 8];
#if KELVO_FASTMATH_SSE2
        LineBlock::Scratch scratch;
        LineRun wholePiece;
        if (lowCutWithDamping)
        {
            LowCutRun lowCut{ pairs, kC, lowCutState };
            wholePiece = lineNetwork.damp (*this, scratch, lineWrite, n, dL, dR, wetL, wetR, &lowCut, eightLanes);
            unpair();
        }
#endif

        if (eightLanes)
        {
            static_assert (kNumDiffusers == 4);
            const auto diffuse = [n] (CircularBuffer (&chain)[kNumDiffusers], float* x)
            {
                AllpassStage stages[kNumDiffusers];
                for (int s = 0; s < kNumDiffusers; ++s)
                    stages[s] = { chain[s].data.data(), chain[s].length(), chain[s].write };
                diffuseAvx2 (stages, kDiffuserCoefficient, x, n);
                for (int s = 0; s < kNumDiffusers; ++s)
                    chain[s].write = stages[s].write;
            };
            diffuse (diffusersL, dL);
            diffuse (diffusersR, dR);
        }
        else
        {
            diffuseChain (diffusersL, dL, n);
            diffuseChain (diffusersR, dR, n);
        }

#if KELVO_FASTMATH_SSE2
        if (lowCutWithDamping)
        {
            lineNetwork.mix (*this, scratch, wholePiece, eightLanes);
            lineWrite += n;
            if (lineWrite >= lineLength)
                lineWrite -= lineLength;
        }
        for (int i = 0; i < n && ! lowCutWithDamping; i += lineRun)
        {
            const int run = std::min (lineRun, n - i);
            lineNetwork.run (*this, lineWrite, run, dL + i, dR + i, wetL + i, wetR + i, eightLanes);
            lineWrite += run;
            if (lineWrite >= lineLength)
                lineWrite -= lineLength;
        }
#else
        for (int i = 0; i < n; ++i)
        {
            float y[kNumLines];
            lineNetwork.run (*this, lineWrite, dL[i], dR[i], y);
            if (++lineWrite >= lineLength)
                lineWrite = 0;
            wetL[i] = kTapGain * (y[0] - y[2] + y[4] - y[6]);
            wetR[i] = kTapGain * (y[1] - y[3] + y[5] - y[7]);
        }
#endif

        int i = 0;
#if KELVO_FASTMATH_SSE2
        // Settled: one set of gains, eight or four samples at a time (the
        // same operations as the loop below).
        if (settled && eightLanes)
            i = mixOutputAvx2 (outL, outR, wetL, wetR, n, { smoothedWidth, settledGains.dry, settledGains.wet, smoothedOutputGain });
        if (settled)
        {
            const __m128 half = _mm_set1_ps (0.5f), width = _mm_set1_ps (smoothedWidth), gain = _mm_set1_ps (smoothedOutputGain);
            const __m128 dry = _mm_set1_ps (settledGains.dry), wet = _mm_set1_ps (settledGains.wet);
            for (; i + 4 <= n; i += 4)
            {
                const __m128 wL = _mm_load_ps (wetL + i), wR = _mm_load_ps (wetR + i);
                const __m128 mid = _mm_mul_ps (half, _mm_add_ps (wL, wR));
                const __m128 side = _mm_mul_ps (_mm_mul_ps (half, _mm_sub_ps (wL, wR)), width);
                const __m128 dryL = _mm_loadu_ps (outL + i);
                const __m128 dryR = outR != nullptr ? _mm_loadu_ps (outR + i) : dryL;
                _mm_storeu_ps (outL + i, _mm_mul_ps (gain, _mm_add_ps (_mm_mul_ps (dryL, dry), _mm_mul_ps (_mm_add_ps (mid, side), wet))));
                if (outR != nullptr)
                    _mm_storeu_ps (outR + i, _mm_mul_ps (gain, _mm_add_ps (_mm_mul_ps (dryR, dry), _mm_mul_ps (_mm_sub_ps (mid, side), wet))));
            }
        }
#endif
        for (; i < n; ++i)
        {
            const float dryL = outL[i];
            const float dryR = outR != nullptr ? outR[i] : dryL;

            MixGains gains = settledGains;
            if (! settled)
            {
                smoothedOutputGain += (target.gain - smoothedOutputGain) * kS;
                smoothedMix += (target.mix - smoothedMix) * kS;
                smoothedWidth += (target.width - smoothedWidth) * kS;
                onLevel += (target.on - onLevel) * kS;
                gains = wetDryGains (smoothedMix, onLevel);
            }

            const float wL = wetL[i];
            const float wR = wetR[i];
            const float mid = 0.5f * (wL + wR);
            const float side = 0.5f * (wL - wR) * smoothedWidth;

            outL[i] = smoothedOutputGain * (dryL * gains.dry + (mid + side) * gains.wet);
            if (outR != nullptr)
                outR[i] = smoothedOutputGain * (dryR * gains.dry + (mid - side) * gains.wet);
        }
    }

    for (auto& line : lines)
        line.write = lineWrite;
}

// The network is all zeros and stays so: only the smoothers, the
// modulators and the write indices move, and the wet signal is exactly 0.
void Engine::runSilentChunk (float* left, float* right, int numSamples, const Targets& target)
{
    const float sr = sampleRate;
    const float kS = derived.kS; // runChunk brought them up to date
    const float kP = derived.kP;

    // Smoothers whose step leaves them where they are stay there while
    // their targets hold; then the gains are one pair of values, and a
    // gain of exactly 1 leaves the signal as it is.
    const auto still = [] (float value, float goal, float k)
    { return value + (goal - value) * k == value; };
    const bool settled = still (inputGain, target.input, kS) && still (smoothedPredelay, target.predelay, kP)
                         && still (smoothedOutputGain, target.gain, kS) && still (smoothedMix, target.mix, kS)
                         && still (smoothedWidth, target.width, kS) && still (onLevel, target.on, kS);
    if (settled)
    {
        const float dry = wetDryGains (smoothedMix, onLevel).dry;
        if (smoothedOutputGain != 1.0f || dry != 1.0f)
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = smoothedOutputGain * (left[i] * dry);
                if (right != nullptr)
                    right[i] = smoothedOutputGain * (right[i] * dry);
            }
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            inputGain += (target.input - inputGain) * kS;
            smoothedPredelay += (target.predelay - smoothedPredelay) * kP;
            smoothedOutputGain += (target.gain - smoothedOutputGain) * kS;
            smoothedMix += (target.mix - smoothedMix) * kS;
            smoothedWidth += (target.width - smoothedWidth) * kS;
            onLevel += (target.on - onLevel) * kS;

            const MixGains gains = wetDryGains (smoothedMix, onLevel);
            left[i] = smoothedOutputGain * (left[i] * gains.dry);
            if (right != nullptr)
                right[i] = smoothedOutputGain * (right[i] * gains.dry);
        }

#if KELVO_FASTMATH_SSE2
    // The eight phases as two sets of lanes, the same steps.
    for (int h = 0; h < kNumLines; h += 4)
    {
        const __m128 increment = _mm_div_ps (_mm_loadu_ps (kModHz + h), _mm_set1_ps (sr));
        __m128 phase = _mm_loadu_ps (modPhase + h);
        for (int i = 0; i < numSamples; ++i)
            phase = advancePhases (phase, increment);
        _mm_storeu_ps (modPhase + h, phase);
    }
#else
    for (int k = 0; k < kNumLines; ++k)
    {
        const float increment = kModHz[k] / sr;
        for (int i = 0; i < numSamples; ++i)
        {
            modPhase[k] += increment;
            modPhase[k] = modPhase[k] >= 1.0f ? modPhase[k] - 1.0f : modPhase[k];
        }
    }
#endif

    // The phases moved on without the ramp: it starts afresh from them.
    modulation.step = 0;

    const auto advance = [numSamples] (CircularBuffer& buffer)
    { buffer.write = (int32_t) (((int64_t) buffer.write + numSamples) % buffer.length()); };
    advance (predelayL);
    advance (predelayR);
    for (auto& line : lines)
        advance (line);
    for (int s = 0; s < kNumDiffusers; ++s)
    {
        advance (diffusersL[s]);
        advance (diffusersR[s]);
    }
}

} // namespace ashgrove::reverb
