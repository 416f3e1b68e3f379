#include "AnalogEcho.h"

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "DelayLine.h"
#include "OnePole.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>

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

// loopFeedback on both sides, their saturators as one pair of lanes where
// SSE2 is there.
inline void loopFeedbackPair (float yL, float yR, float* lowpass, float* highpass, LoopFilters k, float feedback, float& qL, float& qR)
{
#if ! KELVO_FASTMATH_SSE2
    qL = loopFeedback (yL, lowpass[0], highpass[0], k, feedback);
    qR = loopFeedback (yR, lowpass[1], highpass[1], k, feedback);
#else
    lowpass[0] += (yL - lowpass[0]) * k.kL;
    highpass[0] += (lowpass[0] - highpass[0]) * k.kH;
    lowpass[1] += (yR - lowpass[1]) * k.kL;
    highpass[1] += (lowpass[1] - highpass[1]) * k.kH;
    const kelvo::simd::Float4 x = _mm_setr_ps ((lowpass[0] - highpass[0]) * feedback, (lowpass[1] - highpass[1]) * feedback, 0.0f, 0.0f);
    alignas (16) float saturated[4];
    kelvo::simd::tanhLow2 (1.15f * x).store (saturated);
    qL = saturated[0] / 1.15f; // Engine::satAnalog
    qR = saturated[1] / 1.15f;
#endif
}

inline void writeLine (std::vector<float>& line, int32_t& write, float x)
{
    line[(size_t) write] = x;
    if (++write >= (int32_t) line.size())
        write = 0;
}
} // namespace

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

    const float kT = smoothingCoefficient (0.12f, sr);
    const float kP = smoothingCoefficient (0.02f, sr);
    const LoopFilters loop{ cornerCoefficient (std::min (0.45f * sr, kLoopLowpassHz), sr),
                            cornerCoefficient (kLoopHighpassHz, sr) };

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
            for (int i = 0; i < numSamples; ++i)
                advanceCycle (wowPhase, wowIncrement);
            for (int i = 0; i < numSamples; ++i)
                advanceCycle (flutterPhase, flutterIncrement);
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

    for (int i = 0; i < numSamples; ++i)
    {
        advanceCycle (wowPhase, wowIncrement);
        advanceCycle (flutterPhase, flutterIncrement);
            // Both modulator sines in one pair of lanes (the same values as two
            // scalar calls).
#if KELVO_FASTMATH_SSE2
        alignas (16) float sines[4];
        kelvo::simd::sin2pi (_mm_setr_ps (wowPhase, flutterPhase, 0.0f, 0.0f)).store (sines);
        const float m = sines[0] * wowDepth + sines[1] * flutterDepth;
#else
        const float m = kelvo::fastmath::sin2pi (wowPhase) * wowDepth + kelvo::fastmath::sin2pi (flutterPhase) * flutterDepth;
#endif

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

        float qL, qR;
        loopFeedbackPair (yL, yR, lowpassState, highpassState, loop, smoothedFeedback, qL, qR);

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
}

} // namespace ashgrove::echo
