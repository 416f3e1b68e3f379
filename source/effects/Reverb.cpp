#include "Reverb.h"

#include "../dsp/FastMath.h"
#include "OnePole.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>

namespace ashgrove::reverb
{

static_assert (ModulationRamp::kLines == Engine::kNumLines);

namespace
{
constexpr float kDiffuserMs[Engine::kNumDiffusers] = { 3.1f, 4.7f, 7.9f, 11.3f };
constexpr float kRightDiffuserStretch = 1.07f; // decorrelates the two chains
constexpr float kDiffuserCoefficient = 0.55f;
constexpr float kInjection = 0.5f;
constexpr float kTapGain = 0.42f;
constexpr float kInverseSqrt8 = 0.35355338f; // makes the Hadamard mix orthonormal

int32_t diffuserLength (float stretch, float ms, float sampleRate)
{
    const auto length = (int32_t) (stretch * ms * 0.001f * sampleRate);
    return length < 2 ? 1 : length;
}

// Schroeder allpass whose buffer holds the stage's whole delay: the value
// at the write index was written one length ago.
inline float allpass (CircularBuffer& stage, float x)
{
    float& slot = stage.data[(size_t) stage.write];
    const float v = slot - kDiffuserCoefficient * x;
    slot = x + kDiffuserCoefficient * v;
    if (++stage.write >= stage.length())
        stage.write = 0;
    return v;
}

// The same allpass over a run of samples in place, with the buffer's
// pointer and write index held in registers.
inline void allpassRun (CircularBuffer& stage, float* x, int numSamples)
{
    float* const data = stage.data.data();
    const int32_t length = stage.length();
    int32_t write = stage.write;
    for (int i = 0; i < numSamples;)
    {
        // Up to the buffer's end without testing for the wrap.
        const int run = std::min (numSamples - i, (int) (length - write));
        float* slot = data + write;
        for (int j = 0; j < run; ++j)
        {
            const float v = slot[j] - kDiffuserCoefficient * x[i + j];
            slot[j] = x[i + j] + kDiffuserCoefficient * v;
            x[i + j] = v;
        }
        i += run;
        write += run;
        if (write >= length)
            write = 0;
    }
    stage.write = write;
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

// One sample of the eight lines: modulated Catmull-Rom reads, damping,
// decay gain, Hadamard mixing, injection, soft limit and the write. The
// lines are SIMD lanes, four at a time; the arithmetic is the scalar
// formula's, operation for operation, so the lanes give its results
// exactly. The block's per-line settings come in as arrays of eight.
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
        alignas (16) float distance[Engine::kNumLines], fraction[Engine::kNumLines];
        alignas (16) int32_t base[Engine::kNumLines];
        alignas (16) float z[Engine::kNumLines];

#if KELVO_FASTMATH_SSE2
        const float longest = (float) (length - 4);
        const __m128 one = _mm_set1_ps (1.0f);
        for (int h = 0; h < Engine::kNumLines; h += 4)
        {
            __m128 phase = _mm_add_ps (_mm_loadu_ps (e.modPhase + h), _mm_loadu_ps (modIncrement + h));
            phase = _mm_sub_ps (phase, _mm_and_ps (_mm_cmpge_ps (phase, one), one));
            _mm_storeu_ps (e.modPhase + h, phase);
        }
        alignas (16) float unitSwing[Engine::kNumLines];
        e.modulation.next (e.modPhase, modIncrement, unitSwing);
        for (int h = 0; h < Engine::kNumLines; h += 4)
        {
            const __m128 swing = _mm_mul_ps (_mm_load_ps (unitSwing + h), _mm_set1_ps (modSamples));
            __m128 d = _mm_add_ps (_mm_add_ps (swing, _mm_loadu_ps (lineSamples + h)), _mm_set1_ps (2.0f));
            d = _mm_max_ps (_mm_min_ps (d, _mm_set1_ps (longest)), one); // limitReadDistance
            _mm_store_ps (distance + h, d);
            const __m128 position = _mm_sub_ps (_mm_set1_ps ((float) write), d);
            const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (position));
            const __m128 whole = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, position), one));
            _mm_store_ps (fraction + h, _mm_sub_ps (position, whole));
            const __m128i b = _mm_cvttps_epi32 (whole);
            const __m128i wrapped = _mm_add_epi32 (b, _mm_and_si128 (_mm_cmplt_epi32 (b, _mm_setzero_si128()), _mm_set1_epi32 (length)));
            _mm_store_si128 ((__m128i*) (base + h), wrapped);
        }
#else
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
#endif

#if KELVO_FASTMATH_SSE2
        __m128 v[2];
        for (int h = 0; h < Engine::kNumLines; h += 4)
        {
            // Each line's four taps lie side by side (tapsAt); one load per
            // line and a 4 x 4 transpose give the taps as lanes.
            __m128 ym1 = _mm_loadu_ps (tapStart (e.lines[h], base[h]));
            __m128 y0 = _mm_loadu_ps (tapStart (e.lines[h + 1], base[h + 1]));
            __m128 y1 = _mm_loadu_ps (tapStart (e.lines[h + 2], base[h + 2]));
            __m128 farTap = _mm_loadu_ps (tapStart (e.lines[h + 3], base[h + 3]));
            _MM_TRANSPOSE4_PS (ym1, y0, y1, farTap);
            const __m128 near = _mm_cmplt_ps (_mm_load_ps (distance + h), _mm_set1_ps (2.0f));
            const __m128 y2 = _mm_or_ps (_mm_and_ps (near, y1), _mm_andnot_ps (near, farTap));
            const __m128 f = _mm_load_ps (fraction + h);
            const __m128 c1 = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (y1, ym1));
            const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (ym1, _mm_mul_ps (_mm_set1_ps (2.5f), y0)), _mm_mul_ps (_mm_set1_ps (2.0f), y1)),
                                          _mm_mul_ps (_mm_set1_ps (0.5f), y2));
            const __m128 c3 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (y2, ym1)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y0, y1)));
            const __m128 read = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, f), c2), f), c1), f), y0);
            _mm_storeu_ps (y + h, read);
            __m128 damp = _mm_loadu_ps (e.dampState + h);
            damp = _mm_add_ps (damp, _mm_mul_ps (_mm_sub_ps (read, damp), _mm_set1_ps (kD)));
            _mm_storeu_ps (e.dampState + h, damp);
            __m128 u = _mm_mul_ps (_mm_loadu_ps (lineGain + h), damp);

            // Hadamard butterflies of span 1 and 2 inside the four lanes.
            const __m128 flip1 = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
            const __m128 flip2 = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, (int) 0x80000000, 0, 0));
            u = _mm_add_ps (_mm_shuffle_ps (u, u, _MM_SHUFFLE (2, 2, 0, 0)), _mm_xor_ps (_mm_shuffle_ps (u, u, _MM_SHUFFLE (3, 3, 1, 1)), flip1));
            u = _mm_add_ps (_mm_shuffle_ps (u, u, _MM_SHUFFLE (1, 0, 1, 0)), _mm_xor_ps (_mm_shuffle_ps (u, u, _MM_SHUFFLE (3, 2, 3, 2)), flip2));
            v[h / 4] = u;
        }
        // Span 4 between the halves.
        const __m128 low = _mm_add_ps (v[0], v[1]);
        const __m128 high = _mm_sub_ps (v[0], v[1]);

        const float a = kInjection * dL, b = kInjection * dR;
        const __m128 injection = _mm_setr_ps (a, b, -kInjection * dL, -kInjection * dR);
        const __m128 scale = _mm_set1_ps (kInverseSqrt8);
        const __m128 zLow = _mm_add_ps (_mm_mul_ps (scale, low), injection);
        const __m128 zHigh = _mm_add_ps (_mm_mul_ps (scale, high), injection);
        _mm_store_ps (z, zLow);
        _mm_store_ps (z + 4, zHigh);
        const __m128 magnitude = _mm_max_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), zLow), _mm_andnot_ps (_mm_set1_ps (-0.0f), zHigh));
        const bool limit = _mm_movemask_ps (_mm_cmpge_ps (magnitude, _mm_set1_ps (1.5f))) != 0;
#else
        float taps[4][Engine::kNumLines];
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            const CatmullRomTaps t = tapsAt (e.lines[k], base[k]);
            taps[0][k] = t.ym1;
            taps[1][k] = t.y0;
            taps[2][k] = t.y1;
            taps[3][k] = t.y2;
        }
        float u[Engine::kNumLines];
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            y[k] = interpolateCatmullRom ({ taps[0][k], taps[1][k], taps[2][k], taps[3][k] }, fraction[k], distance[k]);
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
#endif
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
} // namespace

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

void Engine::runChunk (float* left, float* right, int numSamples, const Params& params)
{
    const float sr = sampleRate;

    Targets target;
    target.input = params.enabled && ! params.freeze ? 1.0f : 0.0f;
    target.gain = std::pow (10.0f, std::clamp (params.gainDb, -36.0f, 12.0f) / 20.0f);
    target.mix = std::clamp (params.mix, 0.0f, 1.0f);
    target.width = std::clamp (params.width, 0.0f, 1.5f);
    target.on = params.enabled ? 1.0f : 0.0f;

    // The extra sample is taken back by the read: the newest input sits at
    // write - 1. ms * sr / 1000 keeps whole milliseconds on whole samples.
    target.predelay = std::clamp (params.predelayMs, 0.0f, 250.0f) * sr / 1000.0f + 1.0f;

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

    float lineSamples[kNumLines];
    float lineGain[kNumLines];
    float modIncrement[kNumLines];
    for (int k = 0; k < kNumLines; ++k)
    {
        lineSamples[k] = sr * kLineSeconds[k];
        lineGain[k] = lineFeedbackGain (kLineSeconds[k], params.decay);
        modIncrement[k] = kModHz[k] / sr;
    }

    const float kS = smoothingCoefficient (0.02f, sr);
    const float kP = smoothingCoefficient (0.1f, sr);

    // A smoother whose step leaves it where it is stays there while its
    // target holds. With all six there, this chunk skips their steps and
    // uses one set of mixing gains.
    const auto still = [] (float value, float goal, float k)
    { return value + (goal - value) * k == value; };
    const bool settled = still (inputGain, target.input, kS) && still (smoothedPredelay, target.predelay, kP)
                         && still (smoothedOutputGain, target.gain, kS) && still (smoothedMix, target.mix, kS)
                         && still (smoothedWidth, target.width, kS) && still (onLevel, target.on, kS);
    const MixGains settledGains = wetDryGains (smoothedMix, onLevel);

    const float kD = cornerCoefficient (std::min (0.45f * sr, 1500.0f * std::pow (10.0f, params.tone)), sr);
    const float kC = cornerCoefficient (std::clamp (params.lowCutHz, 20.0f, 600.0f), sr);
    const float modSamples = 0.0009f * params.modDepth * sr;

    // The eight lines have one length and are written in step, so they
    // share one write index.
    const int32_t lineLength = lines[0].length();
    int32_t lineWrite = lines[0].write;
    const LineNetwork lineNetwork{ lineSamples, lineGain, modIncrement, modSamples, kD, lineLength };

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
        float dL[kPiece], dR[kPiece];

        for (int i = 0; i < n; ++i)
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

        for (int stage = 0; stage < kNumDiffusers; ++stage)
        {
            allpassRun (diffusersL[stage], dL, n);
            allpassRun (diffusersR[stage], dR, n);
        }

        for (int i = 0; i < n; ++i)
        {
            const float dryL = outL[i];
            const float dryR = outR != nullptr ? outR[i] : dryL;

            // Reads 2 samples further back than the line time keep the newest
            // interpolator tap behind the write index.
            float y[kNumLines];
            lineNetwork.run (*this, lineWrite, dL[i], dR[i], y);
            if (++lineWrite >= lineLength)
                lineWrite = 0;

            MixGains gains = settledGains;
            if (! settled)
            {
                smoothedOutputGain += (target.gain - smoothedOutputGain) * kS;
                smoothedMix += (target.mix - smoothedMix) * kS;
                smoothedWidth += (target.width - smoothedWidth) * kS;
                onLevel += (target.on - onLevel) * kS;
                gains = wetDryGains (smoothedMix, onLevel);
            }

            const float wL = kTapGain * (y[0] - y[2] + y[4] - y[6]);
            const float wR = kTapGain * (y[1] - y[3] + y[5] - y[7]);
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
    const float kS = smoothingCoefficient (0.02f, sr);
    const float kP = smoothingCoefficient (0.1f, sr);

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

    for (int k = 0; k < kNumLines; ++k)
    {
        const float increment = kModHz[k] / sr;
        for (int i = 0; i < numSamples; ++i)
        {
            modPhase[k] += increment;
            modPhase[k] = modPhase[k] >= 1.0f ? modPhase[k] - 1.0f : modPhase[k];
        }
    }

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
