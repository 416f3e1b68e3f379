#include "AnalogEcho.h"

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "AnalogEchoLanes.h"
#include "DelayLine.h"
#include "OnePole.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>

#if KELVO_FASTMATH_SSE2
#include "CatmullRomLanes.h"
#endif

namespace ashgrove::echo
{

namespace
{
// A modulator phase one sample on, kept in [0, 1) cycles.
inline void advanceCycle (float& phase, float increment)
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}

// advanceCycle n times.
inline void advanceCycles (float& phase, float increment, int n)
{
    constexpr int kRun = 64;
    for (int start = 0; start < n; start += kRun)
    {
        const int count = std::min (kRun, n - start);
        const float step = uniformPhaseStep (phase, increment, count);
        if (step >= 0.0f)
            phase += (float) count * step;
        else
            for (int i = 0; i < count; ++i)
                advanceCycle (phase, increment);
    }
}

constexpr float kWowHz = 0.55f;
constexpr float kFlutterHz = 6.3f;
constexpr float kWowDepthSeconds = 0.00024f;
constexpr float kFlutterDepthSeconds = 0.000024f;
constexpr float kLoopLowpassHz = 2141.5566f;
constexpr float kLoopHighpassHz = 90.0f;

// 2500 ms plus the right line's offset at the widest spread, the wow and
// flutter swing and the interpolator's taps.
int32_t lineLength (float sampleRate) { return (int32_t) (2.7f * sampleRate) + 4; }

struct LoopFilters
{
    float kL, kH;
};

// Catmull-Rom read with the read point 2 samples further back than the read
// time, so the newest tap stays behind the write index.
inline float readLine (const std::vector<float>& line, int32_t write, float readSamples)
{
    const int32_t length = (int32_t) line.size();
    return readCatmullRom (line.data(), length, write, limitReadDistance (readSamples + 2.0f, length));
}

// One-pole low-pass, then a one-pole high-pass (input minus its own
// low-pass), then the saturator: what a repeat goes through on each trip.
inline float loopFeedback (float y, float& lowpass, float& highpass, LoopFilters k, float feedback)
{
    lowpass += (y - lowpass) * k.kL;
    highpass += (lowpass - highpass) * k.kH;
    return Engine::satAnalog ((lowpass - highpass) * feedback);
}

#if KELVO_FASTMATH_SSE2
using kelvo::simd::Double2;
using kelvo::simd::Float4;

// fastmath::tanh on four lanes: the operations of kelvo::simd::tanhLow2
// (the scalar form's, in double precision) on both halves.
inline Float4 tanh4 (Float4 x)
{
    if constexpr (kelvo::fastmath::kExact)
    {
        alignas (16) float lanes[4];
        x.store (lanes);
        for (float& lane : lanes)
            lane = kelvo::fastmath::tanh (lane);
        return _mm_load_ps (lanes);
    }

    const Float4 a = kelvo::simd::abs (x);
    const Float4 limited = kelvo::simd::select (a < Float4 (10.0f), a, Float4 (10.0f));
    const auto half = [] (Double2 magnitude)
    {
        const Double2 e2x = Double2 (2.8853900817779268) * magnitude; // 2 |x| log2 e
        const Double2 n = kelvo::simd::detail::roundToInteger (e2x);
        const __m128i power = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttpd_epi32 (n.v), _mm_set1_epi32 (127)), 23);
        const Double2 e = kelvo::simd::detail::exp2Reduced (e2x - n) * Double2 (_mm_cvtps_pd (_mm_castsi128_ps (power)));
        return Double2 (1.0) - Double2 (_mm_div_pd (_mm_set1_pd (2.0), (e + 1.0).v));
    };
    const Float4 magnitude = kelvo::simd::narrow (half (kelvo::simd::lowHalf (limited)), half (kelvo::simd::highHalf (limited)));
    const Float4 signed_ = kelvo::simd::select (x < Float4 (0.0f), Float4 (_mm_xor_ps (magnitude.v, _mm_set1_ps (-0.0f))), magnitude);
    // Below 1e-4 in magnitude (or NaN) x itself.
    return kelvo::simd::select (a >= Float4 (1.0e-4f), signed_, x);
}

// Four consecutive samples' read points (as readCatmullRom finds them) at
// distances distance (from limitReadDistance) behind the write indices
// write (already wrapped): the whole part reduced into the line, and the
// fraction.
struct ReadPoint4
{
    __m128i base;
    __m128 fraction;
};

inline ReadPoint4 readPoint4 (int32_t length, __m128i write, __m128 distance)
{
    const __m128 position = _mm_sub_ps (_mm_cvtepi32_ps (write), distance);
    const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (position));
    const __m128 whole = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, position), _mm_set1_ps (1.0f)));
    const __m128i b = _mm_cvttps_epi32 (whole);
    return { _mm_add_epi32 (b, _mm_and_si128 (_mm_cmplt_epi32 (b, _mm_setzero_si128()), _mm_set1_epi32 (length))),
             _mm_sub_ps (position, whole) };
}

// The four Catmull-Rom reads (readCatmullRom's arithmetic) at those points.
inline __m128 readLine4 (const std::vector<float>& line, ReadPoint4 point, __m128 distance)
{
    const int32_t length = (int32_t) line.size();
    const __m128i base = point.base;
    const __m128 f = point.fraction;

    __m128 ym1, y0, y1, y2;
    const int32_t first = _mm_cvtsi128_si32 (base);
    const __m128i expected = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
    if (first >= 1 && first + 5 < length && _mm_movemask_epi8 (_mm_cmpeq_epi32 (base, expected)) == 0xffff)
    {
        // Four neighbouring read points: each tap of the four reads is one
        // run of four samples.
        const float* t = line.data() + first - 1;
        ym1 = _mm_loadu_ps (t);
        y0 = _mm_loadu_ps (t + 1);
        y1 = _mm_loadu_ps (t + 2);
        y2 = _mm_loadu_ps (t + 3);
    }
    else
    {
        alignas (16) int32_t bases[4];
        alignas (16) float taps[4][4];
        _mm_store_si128 ((__m128i*) bases, base);
        for (int j = 0; j < 4; ++j)
        {
            const int32_t i0 = bases[j];
            const int32_t im1 = i0 == 0 ? length - 1 : i0 - 1;
            const int32_t i1 = i0 + 1 >= length ? i0 + 1 - length : i0 + 1;
            const int32_t i2 = i1 + 1 >= length ? i1 + 1 - length : i1 + 1;
            taps[0][j] = line[(size_t) im1];
            taps[1][j] = line[(size_t) i0];
            taps[2][j] = line[(size_t) i1];
            taps[3][j] = line[(size_t) i2];
        }
        ym1 = _mm_load_ps (taps[0]);
        y0 = _mm_load_ps (taps[1]);
        y1 = _mm_load_ps (taps[2]);
        y2 = _mm_load_ps (taps[3]);
    }
    const __m128 near = _mm_cmplt_ps (distance, _mm_set1_ps (2.0f));
    y2 = _mm_or_ps (_mm_and_ps (near, y1), _mm_andnot_ps (near, y2));
    using kelvo::simd::Float4;
    return catmullRom (Float4 (ym1), Float4 (y0), Float4 (y1), Float4 (y2), Float4 (f)).v;
}

// The phase after each of n advanceCycle steps into phases[0 .. n) and
// beyond, up to a whole group of four.
inline void advanceCycles (float& phase, float increment, float* phases, int n)
{
    const float step = uniformPhaseStep (phase, increment, n);
    if (step >= 0.0f)
    {
        const __m128 start = _mm_set1_ps (phase), stride = _mm_set1_ps (step);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 k = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (i), _mm_setr_epi32 (1, 2, 3, 4)));
            _mm_store_ps (phases + i, _mm_add_ps (start, _mm_mul_ps (k, stride)));
        }
        phase = phases[n - 1];
    }
    else
        for (int i = 0; i < n; ++i)
        {
            advanceCycle (phase, increment);
            phases[i] = phase;
        }
}

// Writes n samples from the write index on, wrapping at the line's end.
inline void writeRun (std::vector<float>& line, int32_t& write, const float* x, int n)
{
    const int32_t length = (int32_t) line.size();
    const int first = std::min (n, (int) (length - write));
    std::copy (x, x + first, line.data() + write);
    std::copy (x + first, x + n, line.data());
    write += n;
    if (write >= length)
        write -= length;
}
#endif

inline void writeLine (std::vector<float>& line, int32_t& write, float x)
{
    line[(size_t) write] = x;
    if (++write >= (int32_t) line.size())
        write = 0;
}
} // namespace

Engine::PieceRendering Engine::fastestPieceRendering()
{
    return piecesAvx2Available() ? PieceRendering::eightLanes : PieceRendering::fourLanes;
}

float Engine::satAnalog (float x)
{
    return kelvo::fastmath::tanh (1.15f * x) / 1.15f;
}

void Engine::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    const auto length = (size_t) std::max (lineLength (sampleRate), 8);
    lineL.assign (length, 0.0f);
    lineR.assign (length, 0.0f);
    writeL = writeR = 0;
    lowpassState[0] = lowpassState[1] = 0.0f;
    highpassState[0] = highpassState[1] = 0.0f;
    smoothedDelay = smoothedFeedback = smoothedMix = smoothedSpread = -1.0f;
    onLevel = 1.0f;
    linesSilent = true;
    timeSmoothing = smoothingCoefficient (0.12f, sampleRate);
    levelSmoothing = smoothingCoefficient (0.02f, sampleRate);
    loopLowpass = cornerCoefficient (std::min (0.45f * sampleRate, kLoopLowpassHz), sampleRate);
    loopHighpass = cornerCoefficient (kLoopHighpassHz, sampleRate);
}

void Engine::run (float* left, float* right, int numSamples, const Params& settings)
{
    if (lineL.empty() || lineR.empty())
        return;

    const float sr = sampleRate;

    // Whole milliseconds land on whole samples: ms * sr / 1000 rather than
    // ms * 0.001 * sr, whose rounding leaves a fraction behind.
    const float t = settings.timeMs;
    const float timeMs = t >= 5.0f ? std::min (t, 2500.0f) : 5.0f;
    const float targetDelay = timeMs * sr / 1000.0f;
    if (smoothedDelay < 0.0f)
        smoothedDelay = targetDelay;

    const float kT = timeSmoothing;
    const float kP = levelSmoothing;
    const LoopFilters loop{ loopLowpass, loopHighpass };

    const float targetFeedback = settings.feedback;
    const float targetMix = settings.mix;
    const float targetSpread = settings.spread;
    const float targetOn = settings.on ? 1.0f : 0.0f;
    if (smoothedFeedback < 0.0f)
    {
        smoothedFeedback = targetFeedback;
        smoothedMix = targetMix;
        smoothedSpread = targetSpread;
        onLevel = targetOn;
    }

    const float wowIncrement = kWowHz / sr;
    const float flutterIncrement = kFlutterHz / sr;
    const float wowDepth = kWowDepthSeconds * sr * modulationScale; // samples
    const float flutterDepth = kFlutterDepthSeconds * sr * modulationScale;

    if (linesSilent && onLevel == 0.0f && targetOn == 0.0f)
    {
        // Off with empty lines: every read and feedback value is exactly 0
        // and the dry passes at unity; the modulators, smoothers and write
        // indices move on as if the lines ran.
        // Smoothers whose step leaves them where they are stay there while
        // their targets hold; with all of them there the dry gain is one
        // value for the whole call (exactly 1 once the echo is fully off).
        const auto still = [] (float value, float goal, float k)
        { return value + (goal - value) * k == value; };
        const bool timeSettled = still (smoothedDelay, targetDelay, kT);
        const bool levelsSettled = still (smoothedFeedback, targetFeedback, kP) && still (smoothedMix, targetMix, kP)
                                   && still (smoothedSpread, targetSpread, kP) && still (onLevel, targetOn, kP);
        if (timeSettled && levelsSettled)
        {
            advanceCycles (wowPhase, wowIncrement, numSamples);
            advanceCycles (flutterPhase, flutterIncrement, numSamples);
            const float dry = wetDryGains (smoothedMix, onLevel).dry;
            if (dry != 1.0f)
                for (int i = 0; i < numSamples; ++i)
                {
                    left[i] *= dry;
                    if (right != nullptr)
                        right[i] *= dry;
                }
        }
        else
            for (int i = 0; i < numSamples; ++i)
            {
                advanceCycle (wowPhase, wowIncrement);
                advanceCycle (flutterPhase, flutterIncrement);
                smoothedDelay += (targetDelay - smoothedDelay) * kT;
                smoothedFeedback += (targetFeedback - smoothedFeedback) * kP;
                smoothedMix += (targetMix - smoothedMix) * kP;
                smoothedSpread += (targetSpread - smoothedSpread) * kP;
                onLevel += (targetOn - onLevel) * kP;
                const float dry = wetDryGains (smoothedMix, onLevel).dry;
                left[i] *= dry;
                if (right != nullptr)
                    right[i] *= dry;
            }
        const auto length = (int64_t) lineL.size();
        writeL = (int32_t) (((int64_t) writeL + std::max (numSamples, 0)) % length);
        writeR = (int32_t) (((int64_t) writeR + std::max (numSamples, 0)) % length);
        return;
    }
    linesSilent = false;

#if KELVO_FASTMATH_SSE2
    runPieces (left, right, numSamples, Targets{ targetDelay, targetFeedback, targetMix, targetSpread, targetOn }, loop.kL, loop.kH,
               kT, kP, wowIncrement, flutterIncrement, wowDepth, flutterDepth);
#else
    for (int i = 0; i < numSamples; ++i)
    {
        advanceCycle (wowPhase, wowIncrement);
        advanceCycle (flutterPhase, flutterIncrement);
        const float m = kelvo::fastmath::sin2pi (wowPhase) * wowDepth + kelvo::fastmath::sin2pi (flutterPhase) * flutterDepth;

        smoothedDelay += (targetDelay - smoothedDelay) * kT;
        smoothedFeedback += (targetFeedback - smoothedFeedback) * kP;
        smoothedMix += (targetMix - smoothedMix) * kP;
        smoothedSpread += (targetSpread - smoothedSpread) * kP;
        onLevel += (targetOn - onLevel) * kP;
        const float d = smoothedDelay;
        const float w = smoothedSpread;

        const float a = left[i];
        const float b = right != nullptr ? right[i] : a;

        // The right line runs 1.2 % + 3 ms per unit of spread later, and its
        // modulation turns over as the spread passes 1/1.4, so the two
        // sides drift against each other.
        const float readL = d + m;
        const float readR = d + w * (0.012f * d + 0.003f * sr) + (1.0f - 1.4f * std::min (1.0f, w)) * m;

        const float yL = readLine (lineL, writeL, readL);
        const float yR = readLine (lineR, writeR, readR);

        const float qL = loopFeedback (yL, lowpassState[0], highpassState[0], loop, smoothedFeedback);
        const float qR = loopFeedback (yR, lowpassState[1], highpassState[1], loop, smoothedFeedback);

        // The dry input enters unfiltered: the first repeat is a clean copy.
        writeLine (lineL, writeL, onLevel * a + qL);
        writeLine (lineR, writeR, onLevel * b + qR);

        const float mid = (yL + yR) * 0.5f;
        const float side = (yL - yR) * 0.5f * w;
        const MixGains gains = wetDryGains (smoothedMix, onLevel);
        left[i] = a * gains.dry + (mid + side) * gains.wet;
        if (right != nullptr)
            right[i] = b * gains.dry + (mid - side) * gains.wet;
    }
#endif
}

#if KELVO_FASTMATH_SSE2
// Each piece runs in stages: the modulator phases and smoothers sample by
// sample, then the read times, reads, loop filters (the recursion, sample
// by sample), saturators, line writes and the mix, each four samples at a
// time. The reads of a piece all come before its writes when every read
// lies further back than the piece is long (a read at distance T touches
// taps up to 2 samples newer than write - T, so sample j of the piece may
// read only at T >= j + 3); otherwise the piece reads and writes sample by
// sample. Every value goes through the per-sample formula's operations in
// the same order, so the output is the same, bit for bit.
void Engine::runPieces (float* left, float* right, int numSamples, const Targets& target, float kL, float kH, float kT, float kP,
                        float wowIncrement, float flutterIncrement, float wowDepth, float flutterDepth)
{
    constexpr int kPiece = PieceLanes::kPiece;
    constexpr int kPadded = PieceLanes::kPadded;
    const bool eightLanes = pieceRendering == PieceRendering::eightLanes && piecesAvx2Available();
    const float sr = sampleRate;
    const int32_t length = (int32_t) lineL.size();
    const __m128 longest = _mm_set1_ps ((float) (length - 4));
    const __m128 one = _mm_set1_ps (1.0f);

    // A smoother whose step leaves it where it is stays there while its
    // target holds.
    const auto still = [] (float value, float goal, float k)
    { return value + (goal - value) * k == value; };
    const bool settled = still (smoothedDelay, target.delay, kT) && still (smoothedFeedback, target.feedback, kP)
                         && still (smoothedMix, target.mix, kP) && still (smoothedSpread, target.spread, kP)
                         && still (onLevel, target.on, kP);

    for (int start = 0; start < numSamples; start += kPiece)
    {
        const int n = std::min (kPiece, numSamples - start);
        const int padded = eightLanes ? (n + 7) & ~7 : (n + 3) & ~3;
        float* const outL = left + start;
        float* const outR = right != nullptr ? right + start : nullptr;

        alignas (32) float wow[kPadded], flutter[kPadded], delay[kPadded], feedback[kPadded], mix[kPadded], spread[kPadded], on[kPadded];
        alignas (32) float dryL[kPadded], dryR[kPadded];
        advanceCycles (wowPhase, wowIncrement, wow, n);
        advanceCycles (flutterPhase, flutterIncrement, flutter, n);
        // Settled values fill the arrays from `from` up to `to`. The
        // eight-lane stages read settled values from the first group alone,
        // so the rest waits until a per-sample stage needs it.
        const auto fillSettled = [this, &delay, &feedback, &mix, &spread, &on] (int from, int to)
        {
            const auto fill = [from, to] (float* x, float value)
            {
                for (int i = from; i < to; i += 4)
                    _mm_store_ps (x + i, _mm_set1_ps (value));
            };
            fill (delay, smoothedDelay);
            fill (feedback, smoothedFeedback);
            fill (mix, smoothedMix);
            fill (spread, smoothedSpread);
            fill (on, onLevel);
        };
        if (settled)
            fillSettled (0, eightLanes ? 8 : padded);
        else
            for (int i = 0; i < n; ++i)
            {
                smoothedDelay += (target.delay - smoothedDelay) * kT;
                smoothedFeedback += (target.feedback - smoothedFeedback) * kP;
                smoothedMix += (target.mix - smoothedMix) * kP;
                smoothedSpread += (target.spread - smoothedSpread) * kP;
                onLevel += (target.on - onLevel) * kP;
                delay[i] = smoothedDelay;
                feedback[i] = smoothedFeedback;
                mix[i] = smoothedMix;
                spread[i] = smoothedSpread;
                on[i] = onLevel;
            }
        // Lanes past the end repeat the last sample; they are never used.
        for (int i = n; i < padded; ++i)
        {
            wow[i] = wow[n - 1];
            flutter[i] = flutter[n - 1];
        }
        if (! settled)
            for (int i = n; i < padded; ++i)
            {
                delay[i] = delay[n - 1];
                feedback[i] = feedback[n - 1];
                mix[i] = mix[n - 1];
                spread[i] = spread[n - 1];
                on[i] = on[n - 1];
            }

        // Read distances: the right line runs 1.2 % + 3 ms per unit of
        // spread later, and its modulation turns over as the spread passes
        // 1/1.4, so the two sides drift against each other. Each read point
        // lies 2 samples further back than its read time, which keeps the
        // newest tap behind the write index.
        alignas (32) float distanceL[kPadded], distanceR[kPadded];
        float shortestDistance = (float) (length - 4);
        if (eightLanes)
            shortestDistance = readDistancesAvx2 (padded, settled, wow, flutter, delay, spread, wowDepth, flutterDepth, sr, (float) (length - 4), distanceL, distanceR);
        if (eightLanes && shortestDistance >= (float) (n + 2))
        {
            const PieceRun run{ n, distanceL, distanceR, feedback, mix, spread, on, lineL.data(), lineR.data(), length, writeL, writeR, kL, kH, settled };
            runPieceAvx2 (run, lowpassState, highpassState, outL, outR);
            writeL = writeL < length - n ? writeL + n : writeL + n - length;
            writeR = writeR < length - n ? writeR + n : writeR + n - length;
            continue;
        }

        if (settled && eightLanes)
            fillSettled (8, padded);
        std::copy (outL, outL + n, dryL);
        std::copy (outR != nullptr ? outR : outL, (outR != nullptr ? outR : outL) + n, dryR);
        for (int i = n; i < padded; ++i)
        {
            dryL[i] = dryL[n - 1];
            dryR[i] = dryR[n - 1];
        }

        __m128 shortest = longest;
        for (int i = 0; i < padded && ! eightLanes; i += 4)
        {
            const __m128 m = _mm_add_ps (_mm_mul_ps (kelvo::fastmath::sin2pi (_mm_load_ps (wow + i)), _mm_set1_ps (wowDepth)),
                                         _mm_mul_ps (kelvo::fastmath::sin2pi (_mm_load_ps (flutter + i)), _mm_set1_ps (flutterDepth)));
            const __m128 d = _mm_load_ps (delay + i);
            const __m128 w = _mm_load_ps (spread + i);
            const __m128 readL = _mm_add_ps (d, m);
            const __m128 offset = _mm_mul_ps (w, _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.012f), d), _mm_set1_ps (0.003f * sr)));
            const __m128 turn = _mm_sub_ps (one, _mm_mul_ps (_mm_set1_ps (1.4f), _mm_min_ps (w, one)));
            const __m128 readR = _mm_add_ps (_mm_add_ps (d, offset), _mm_mul_ps (turn, m));
            // limitReadDistance, a NaN landing on 1 as there.
            const __m128 two = _mm_set1_ps (2.0f);
            const __m128 l = _mm_max_ps (_mm_min_ps (longest, _mm_add_ps (readL, two)), one);
            const __m128 r = _mm_max_ps (_mm_min_ps (longest, _mm_add_ps (readR, two)), one);
            _mm_store_ps (distanceL + i, l);
            _mm_store_ps (distanceR + i, r);
            shortest = _mm_min_ps (shortest, _mm_min_ps (l, r));
        }
        shortest = _mm_min_ps (shortest, _mm_movehl_ps (shortest, shortest));
        shortest = _mm_min_ss (shortest, _mm_shuffle_ps (shortest, shortest, _MM_SHUFFLE (1, 1, 1, 1)));
        if (! eightLanes)
            shortestDistance = _mm_cvtss_f32 (shortest);

        alignas (32) float yL[kPadded], yR[kPadded], qL[kPadded], qR[kPadded];
        const __m128 inverseDrive = _mm_set1_ps (1.15f); // satAnalog: tanh (1.15 x) / 1.15
        if (shortestDistance >= (float) (n + 2))
        {
            const auto wrapped = [length] (int32_t write)
            {
                const __m128i w = _mm_add_epi32 (_mm_set1_epi32 (write), _mm_setr_epi32 (0, 1, 2, 3));
                return _mm_sub_epi32 (w, _mm_and_si128 (_mm_cmpgt_epi32 (w, _mm_set1_epi32 (length - 1)), _mm_set1_epi32 (length)));
            };
            // The read points of the whole piece first, then the taps and the
            // interpolation: two short chains of dependent steps per read
            // instead of one long one, so more reads are under way at once.
            alignas (16) int32_t baseL[kPadded], baseR[kPadded];
            alignas (16) float fractionL[kPadded], fractionR[kPadded];
            for (int i = 0; i < padded; i += 4)
            {
                const int32_t wL = writeL + i < length ? writeL + i : writeL + i - length;
                const int32_t wR = writeR + i < length ? writeR + i : writeR + i - length;
                const ReadPoint4 l = readPoint4 (length, wrapped (wL), _mm_load_ps (distanceL + i));
                const ReadPoint4 r = readPoint4 (length, wrapped (wR), _mm_load_ps (distanceR + i));
                _mm_store_si128 ((__m128i*) (baseL + i), l.base);
                _mm_store_si128 ((__m128i*) (baseR + i), r.base);
                _mm_store_ps (fractionL + i, l.fraction);
                _mm_store_ps (fractionR + i, r.fraction);
            }
            for (int i = 0; i < padded; i += 4)
            {
                const ReadPoint4 l{ _mm_load_si128 ((const __m128i*) (baseL + i)), _mm_load_ps (fractionL + i) };
                const ReadPoint4 r{ _mm_load_si128 ((const __m128i*) (baseR + i)), _mm_load_ps (fractionR + i) };
                _mm_store_ps (yL + i, readLine4 (lineL, l, _mm_load_ps (distanceL + i)));
                _mm_store_ps (yR + i, readLine4 (lineR, r, _mm_load_ps (distanceR + i)));
            }

            // One-pole low-pass, then a one-pole high-pass (input minus its
            // own low-pass), then the saturator: what a repeat goes through
            // on each trip.
            // Left and right in lanes 0 and 1.
            alignas (32) float pairs[2 * kPadded];
            for (int i = 0; i < padded; i += 4)
            {
                const __m128 l = _mm_load_ps (yL + i), r = _mm_load_ps (yR + i);
                _mm_store_ps (pairs + 2 * i, _mm_unpacklo_ps (l, r));
                _mm_store_ps (pairs + 2 * i + 4, _mm_unpackhi_ps (l, r));
            }
            const __m128 lowpassK = _mm_set1_ps (kL), highpassK = _mm_set1_ps (kH);
            __m128 lowpass = _mm_setr_ps (lowpassState[0], lowpassState[1], 0.0f, 0.0f);
            __m128 highpass = _mm_setr_ps (highpassState[0], highpassState[1], 0.0f, 0.0f);
            for (int i = 0; i < n; ++i)
            {
                const __m128 y = _mm_castpd_ps (_mm_load_sd ((const double*) (pairs + 2 * i)));
                lowpass = _mm_add_ps (lowpass, _mm_mul_ps (_mm_sub_ps (y, lowpass), lowpassK));
                highpass = _mm_add_ps (highpass, _mm_mul_ps (_mm_sub_ps (lowpass, highpass), highpassK));
                const __m128 x = _mm_mul_ps (_mm_sub_ps (lowpass, highpass), _mm_load1_ps (feedback + i));
                _mm_store_sd ((double*) (pairs + 2 * i), _mm_castps_pd (x));
            }
            alignas (16) float state[4];
            _mm_store_ps (state, _mm_movelh_ps (lowpass, highpass));
            lowpassState[0] = state[0];
            lowpassState[1] = state[1];
            highpassState[0] = state[2];
            highpassState[1] = state[3];
            for (int i = 0; i < padded; i += 4)
            {
                const __m128 a = _mm_load_ps (pairs + 2 * i), b = _mm_load_ps (pairs + 2 * i + 4);
                _mm_store_ps (qL + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_store_ps (qR + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
            }
            for (int i = 0; i < padded; i += 4)
            {
                _mm_store_ps (qL + i, _mm_div_ps (tanh4 (_mm_mul_ps (inverseDrive, _mm_load_ps (qL + i))).v, inverseDrive));
                _mm_store_ps (qR + i, _mm_div_ps (tanh4 (_mm_mul_ps (inverseDrive, _mm_load_ps (qR + i))).v, inverseDrive));
            }

            // The dry input enters unfiltered: the first repeat is a clean copy.
            for (int i = 0; i < padded; i += 4)
            {
                const __m128 e = _mm_load_ps (on + i);
                _mm_store_ps (qL + i, _mm_add_ps (_mm_mul_ps (e, _mm_load_ps (dryL + i)), _mm_load_ps (qL + i)));
                _mm_store_ps (qR + i, _mm_add_ps (_mm_mul_ps (e, _mm_load_ps (dryR + i)), _mm_load_ps (qR + i)));
            }
            writeRun (lineL, writeL, qL, n);
            writeRun (lineR, writeR, qR, n);
        }
        else
            for (int i = 0; i < n; ++i)
            {
                yL[i] = readCatmullRom (lineL.data(), length, writeL, distanceL[i]);
                yR[i] = readCatmullRom (lineR.data(), length, writeR, distanceR[i]);
                lowpassState[0] += (yL[i] - lowpassState[0]) * kL;
                highpassState[0] += (lowpassState[0] - highpassState[0]) * kH;
                lowpassState[1] += (yR[i] - lowpassState[1]) * kL;
                highpassState[1] += (lowpassState[1] - highpassState[1]) * kH;
                const __m128 x = _mm_setr_ps ((lowpassState[0] - highpassState[0]) * feedback[i], (lowpassState[1] - highpassState[1]) * feedback[i], 0.0f, 0.0f);
                alignas (16) float q[4];
                _mm_store_ps (q, _mm_div_ps (tanh4 (_mm_mul_ps (inverseDrive, x)).v, inverseDrive));
                writeLine (lineL, writeL, on[i] * dryL[i] + q[0]);
                writeLine (lineR, writeR, on[i] * dryR[i] + q[1]);
            }
        for (int i = n; i < padded; ++i)
            yL[i] = yR[i] = 0.0f;

        // Wet signal from the unfiltered reads, widened by the spread, and
        // the mix law (wetDryGains).
        using kelvo::simd::select;
        const __m128 half = _mm_set1_ps (0.5f), two = _mm_set1_ps (2.0f);
        int i = eightLanes ? mixAvx2 (n, yL, yR, dryL, dryR, mix, spread, on, outL, outR) : 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 l = _mm_load_ps (yL + i), r = _mm_load_ps (yR + i);
            const __m128 mid = _mm_mul_ps (_mm_add_ps (l, r), half);
            const __m128 side = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (l, r), half), _mm_load_ps (spread + i));
            const Float4 x = kelvo::simd::clamp (_mm_load_ps (mix + i), Float4 (0.0f), Float4 (1.0f));
            const Float4 wetRaw = _mm_mul_ps (two, x.v);
            const __m128 wet = select (wetRaw < Float4 (1.0f), wetRaw, Float4 (1.0f)).v;
            const Float4 dryRaw = _mm_mul_ps (two, _mm_sub_ps (one, x.v));
            const __m128 dryWhileOn = select (dryRaw < Float4 (1.0f), dryRaw, Float4 (1.0f)).v;
            const __m128 dry = _mm_add_ps (one, _mm_mul_ps (_mm_load_ps (on + i), _mm_sub_ps (dryWhileOn, one)));
            _mm_storeu_ps (outL + i, _mm_add_ps (_mm_mul_ps (_mm_load_ps (dryL + i), dry), _mm_mul_ps (_mm_add_ps (mid, side), wet)));
            if (outR != nullptr)
                _mm_storeu_ps (outR + i, _mm_add_ps (_mm_mul_ps (_mm_load_ps (dryR + i), dry), _mm_mul_ps (_mm_sub_ps (mid, side), wet)));
        }
        for (; i < n; ++i)
        {
            const float mid = (yL[i] + yR[i]) * 0.5f;
            const float side = (yL[i] - yR[i]) * 0.5f * spread[i];
            const MixGains gains = wetDryGains (mix[i], on[i]);
            outL[i] = dryL[i] * gains.dry + (mid + side) * gains.wet;
            if (outR != nullptr)
                outR[i] = dryR[i] * gains.dry + (mid - side) * gains.wet;
        }
    }
}
#endif

} // namespace ashgrove::echo
