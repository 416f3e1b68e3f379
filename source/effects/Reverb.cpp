#include "Reverb.h"

#include "OnePole.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>

namespace ashgrove::reverb
{

namespace
{
constexpr float kTwoPi = 6.28318531f;
constexpr float kDiffuserMs[Engine::kNumDiffusers] = { 3.1f, 4.7f, 7.9f, 11.3f };
constexpr float kRightDiffuserStretch = 1.07f; // decorrelates the two chains
constexpr float kDiffuserCoefficient = 0.55f;
constexpr float kInjection = 0.5f;
constexpr float kTapGain = 0.42f;
constexpr float kInverseSqrt8 = 0.35355338f; // makes the Hadamard mix orthonormal

int32_t diffuserLength (float stretch, float ms, float sampleRate)
{
    const auto length = (int32_t)(stretch * ms * 0.001f * sampleRate);
    return length < 2 ? 1 : length;
}

// Schroeder allpass whose buffer holds the stage's whole delay: the value
// at the write index was written one length ago.
inline float allpass (CircularBuffer& stage, float x)
{
    float& slot = stage.data[(size_t)stage.write];
    const float v = slot - kDiffuserCoefficient * x;
    slot = x + kDiffuserCoefficient * v;
    if (++stage.write >= stage.length())
        stage.write = 0;
    return v;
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

inline float readBuffer (const CircularBuffer& buffer, float distance)
{
    const int32_t length = buffer.length();
    return readCatmullRom (buffer.data.data(), length, buffer.write, limitReadDistance (distance, length));
}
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
    predelayL.prepare ((int32_t)(0.27f * sr) + 4);
    predelayR.prepare ((int32_t)(0.27f * sr) + 4);
    for (auto& line : lines)
        line.prepare ((int32_t)(0.13f * sr) + 4);
    for (int s = 0; s < kNumDiffusers; ++s)
    {
        diffusersL[s].prepare (diffuserLength (1.0f, kDiffuserMs[s], sr));
        diffusersR[s].prepare (diffuserLength (kRightDiffuserStretch, kDiffuserMs[s], sr));
    }
    std::fill (std::begin (dampState), std::end (dampState), 0.0f);
    std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
    blockCapacity = std::max (64, maxBlock);
    snapPending = true;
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

    const float inputTarget = params.enabled && ! params.freeze ? 1.0f : 0.0f;
    const float gainTarget = std::pow (10.0f, std::clamp (params.gainDb, -36.0f, 12.0f) / 20.0f);
    const float mixTarget = std::clamp (params.mix, 0.0f, 1.0f);
    const float widthTarget = std::clamp (params.width, 0.0f, 1.5f);
    const float onTarget = params.enabled ? 1.0f : 0.0f;

    // The extra sample is taken back by the read: the newest input sits at
    // write - 1. ms * sr / 1000 keeps whole milliseconds on whole samples.
    const float predelayTarget = std::clamp (params.predelayMs, 0.0f, 250.0f) * sr / 1000.0f + 1.0f;

    if (snapPending)
    {
        inputGain = inputTarget;
        smoothedOutputGain = gainTarget;
        smoothedMix = mixTarget;
        smoothedWidth = widthTarget;
        onLevel = onTarget;
        smoothedPredelay = predelayTarget;
        snapPending = false;
    }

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
    const float kD = cornerCoefficient (std::min (0.45f * sr, 1500.0f * std::pow (10.0f, params.tone)), sr);
    const float kC = cornerCoefficient (std::clamp (params.lowCutHz, 20.0f, 600.0f), sr);
    const float modSamples = 0.0009f * params.modDepth * sr;

    for (int i = 0; i < numSamples; ++i)
    {
        inputGain += (inputTarget - inputGain) * kS;
        smoothedPredelay += (predelayTarget - smoothedPredelay) * kP;

        const float dryL = left[i];
        const float dryR = right != nullptr ? right[i] : dryL;
        const float xL = dryL * inputGain;
        const float xR = right != nullptr ? dryR * inputGain : xL;

        predelayL.push (xL);
        predelayR.push (xR);
        const float pL = readBuffer (predelayL, smoothedPredelay);
        const float pR = readBuffer (predelayR, smoothedPredelay);

        // Two one-pole high-passes in series: 12 dB per octave below the corner.
        lowCutState[0] += (pL - lowCutState[0]) * kC;
        lowCutState[1] += (pR - lowCutState[1]) * kC;
        const float h1L = pL - lowCutState[0];
        const float h1R = pR - lowCutState[1];
        lowCutState[2] += (h1L - lowCutState[2]) * kC;
        lowCutState[3] += (h1R - lowCutState[3]) * kC;

        float dL = h1L - lowCutState[2];
        float dR = h1R - lowCutState[3];
        for (int s = 0; s < kNumDiffusers; ++s)
        {
            dL = allpass (diffusersL[s], dL);
            dR = allpass (diffusersR[s], dR);
        }

        // Reads 2 samples further back than the line time keep the newest
        // interpolator tap behind the write index.
        float y[kNumLines];
        float v[kNumLines];
        for (int k = 0; k < kNumLines; ++k)
        {
            modPhase[k] += modIncrement[k];
            if (modPhase[k] >= 1.0f)
                modPhase[k] -= 1.0f;
            const float swing = std::sin (kTwoPi * modPhase[k]) * modSamples;
            y[k] = readBuffer (lines[k], swing + lineSamples[k] + 2.0f);
            dampState[k] += (y[k] - dampState[k]) * kD;
            v[k] = lineGain[k] * dampState[k];
        }

        hadamard8 (v);

        // Each side feeds alternate lines with alternating signs, matching the
        // wet taps below, so a left-only input first returns on the left.
        const float injection[kNumLines] = { kInjection * dL, kInjection * dR, -kInjection * dL, -kInjection * dR,
                                             kInjection * dL, kInjection * dR, -kInjection * dL, -kInjection * dR };
        for (int k = 0; k < kNumLines; ++k)
            lines[k].push (softLimit (kInverseSqrt8 * v[k] + injection[k]));

        smoothedOutputGain += (gainTarget - smoothedOutputGain) * kS;
        smoothedMix += (mixTarget - smoothedMix) * kS;
        smoothedWidth += (widthTarget - smoothedWidth) * kS;
        onLevel += (onTarget - onLevel) * kS;

        const float wL = kTapGain * (y[0] - y[2] + y[4] - y[6]);
        const float wR = kTapGain * (y[1] - y[3] + y[5] - y[7]);
        const float mid = 0.5f * (wL + wR);
        const float side = 0.5f * (wL - wR) * smoothedWidth;

        const MixGains gains = wetDryGains (smoothedMix, onLevel);
        left[i] = smoothedOutputGain * (dryL * gains.dry + (mid + side) * gains.wet);
        if (right != nullptr)
            right[i] = smoothedOutputGain * (dryR * gains.dry + (mid - side) * gains.wet);
    }
}

} // namespace ashgrove::reverb
