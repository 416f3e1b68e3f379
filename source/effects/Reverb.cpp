#include "Reverb.h"

#include "OnePole.h"
#include "ReverbLines.h"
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

int32_t diffuserLength (float stretch, float ms, float sampleRate)
{
    const auto length = (int32_t) (stretch * ms * 0.001f * sampleRate);
    return length < 2 ? 1 : length;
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

ChunkSettings Engine::chunkSettings (const Params& params)
{
    const Derived& d = derivedFor (params);

    ChunkSettings s;
    s.lineSamples = d.lineSamples;
    s.lineGain = d.lineGain;
    s.modIncrement = d.modIncrement;
    s.modSamples = d.modSamples;
    s.kD = d.kD;
    s.kC = d.kC;
    s.kS = d.kS;
    s.kP = d.kP;
    s.inputTarget = params.enabled && ! params.freeze ? 1.0f : 0.0f;
    s.gainTarget = d.gain;
    s.mixTarget = std::clamp (params.mix, 0.0f, 1.0f);
    s.widthTarget = std::clamp (params.width, 0.0f, 1.5f);
    s.onTarget = params.enabled ? 1.0f : 0.0f;
    // The extra sample is taken back by the read: the newest input sits at
    // write - 1. ms * sr / 1000 keeps whole milliseconds on whole samples.
    s.predelayTarget = std::clamp (params.predelayMs, 0.0f, 250.0f) * sampleRate / 1000.0f + 1.0f;
    return s;
}

void Engine::runChunk (float* left, float* right, int numSamples, const Params& params)
{
    ChunkSettings s = chunkSettings (params);
    if (snapPending)
    {
        inputGain = s.inputTarget;
        smoothedOutputGain = s.gainTarget;
        smoothedMix = s.mixTarget;
        smoothedWidth = s.widthTarget;
        onLevel = s.onTarget;
        smoothedPredelay = s.predelayTarget;
        snapPending = false;
    }

    // A smoother whose step leaves it where it is stays there while its
    // target holds. With all six there, the chunk skips their steps and
    // mixes at one set of gains: the instrument's settings hold still, so
    // that is the usual case, and the steps' chains of dependent operations
    // would cost about a fifth of the reverb's time (8 % of the instrument's
    // on "Init").
    const auto still = [] (float value, float goal, float k)
    { return value + (goal - value) * k == value; };
    s.settled = still (inputGain, s.inputTarget, s.kS) && still (smoothedPredelay, s.predelayTarget, s.kP)
                && still (smoothedOutputGain, s.gainTarget, s.kS) && still (smoothedMix, s.mixTarget, s.kS)
                && still (smoothedWidth, s.widthTarget, s.kS) && still (onLevel, s.onTarget, s.kS);

    // With nothing in the network and nothing let in, every read is zero.
    if (networkSilent && inputGain == 0.0f && s.inputTarget == 0.0f)
    {
        runSilentChunk (left, right, numSamples, s);
        return;
    }
    networkSilent = false;

    static constexpr kelvo::simd::PerWidth<lines::RenderFunction> render{ lines::renderOneSample, lines::renderSse2, lines::renderAvx2 };
    render[width](*this, left, right, numSamples, s);
}

// The network is all zeros and stays so: only the smoothers, the
// modulators and the write indices move, and the wet signal is exactly 0.
void Engine::runSilentChunk (float* left, float* right, int numSamples, const ChunkSettings& s)
{
    // Settled, the gains are one pair of values, and a gain of exactly 1
    // leaves the signal as it is.
    if (s.settled)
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
            inputGain += (s.inputTarget - inputGain) * s.kS;
            smoothedPredelay += (s.predelayTarget - smoothedPredelay) * s.kP;
            smoothedOutputGain += (s.gainTarget - smoothedOutputGain) * s.kS;
            smoothedMix += (s.mixTarget - smoothedMix) * s.kS;
            smoothedWidth += (s.widthTarget - smoothedWidth) * s.kS;
            onLevel += (s.onTarget - onLevel) * s.kS;

            const MixGains gains = wetDryGains (smoothedMix, onLevel);
            left[i] = smoothedOutputGain * (left[i] * gains.dry);
            if (right != nullptr)
                right[i] = smoothedOutputGain * (right[i] * gains.dry);
        }

    // The modulators run on.
    static constexpr kelvo::simd::PerWidth<lines::PhaseFunction> stepPhases{ lines::stepPhasesOneSample, lines::stepPhasesSse2,
                                                                             lines::stepPhasesAvx2 };
    stepPhases[width](*this, s.modIncrement, numSamples);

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
