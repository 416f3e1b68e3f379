#include "AnalogEcho.h"

#include "../dsp/FastMath.h"
#include "AnalogEchoLanes.h"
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

// The phase after each of n advanceCycle steps into phases[0 .. n), taken
// at once where uniformPhaseStep finds that exact (oneStep: always one by
// one).
void advanceCycles (float& phase, float increment, float* phases, int n, bool oneStep)
{
    const float step = oneStep ? -1.0f : uniformPhaseStep (phase, increment, n);
    if (step >= 0.0f)
    {
        // From a local: the phase could alias the array, which would keep
        // the loop from running on vectors.
        const float start = phase;
        for (int i = 0; i < n; ++i)
            phases[i] = start + (float) (i + 1) * step;
        phase = phases[n - 1];
    }
    else
        for (int i = 0; i < n; ++i)
        {
            advanceCycle (phase, increment);
            phases[i] = phase;
        }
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
        // With every smoother settled the dry gain is one value for the
        // whole call (exactly 1 once the echo is fully off).
        if (smoothersSettled (Targets{ targetDelay, targetFeedback, targetMix, targetSpread, targetOn }))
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

    runPieces (left, right, numSamples, Targets{ targetDelay, targetFeedback, targetMix, targetSpread, targetOn }, wowIncrement, flutterIncrement,
               wowDepth, flutterDepth);
}

// What the lines get from the modulators and smoothers over one piece, one
// value per sample.
struct Engine::PieceArrays
{
    static constexpr int kPadded = PieceLanes::kPadded;
    alignas (32) float wow[kPadded], flutter[kPadded]; // phases, cycles
    alignas (32) float delay[kPadded], feedback[kPadded], mix[kPadded], spread[kPadded], on[kPadded];

    // Up to a whole group of eight, the lanes past the end repeat the last
    // sample; their results are never used. Held settings are left alone.
    void pad (int n, bool held)
    {
        if (n % 8 == 0)
            return;
        for (float* x : { wow, flutter, delay, feedback, mix, spread, on })
            if (! held || x == wow || x == flutter)
                std::fill (x + n, x + ((n + 7) & ~7), x[n - 1]);
    }
};

void Engine::stepModulators (PieceArrays& arrays, int n, float wowIncrement, float flutterIncrement, bool oneStep)
{
    advanceCycles (wowPhase, wowIncrement, arrays.wow, n, oneStep);
    advanceCycles (flutterPhase, flutterIncrement, arrays.flutter, n, oneStep);
}

void Engine::holdSmoothers (PieceArrays& arrays) const
{
    constexpr int n = 8; // Piece::held
    std::fill_n (arrays.delay, n, smoothedDelay);
    std::fill_n (arrays.feedback, n, smoothedFeedback);
    std::fill_n (arrays.mix, n, smoothedMix);
    std::fill_n (arrays.spread, n, smoothedSpread);
    std::fill_n (arrays.on, n, onLevel);
}

void Engine::stepSmoothers (PieceArrays& arrays, int n, const Targets& target)
{
    const float kT = timeSmoothing;
    const float kP = levelSmoothing;
    for (int i = 0; i < n; ++i)
    {
        smoothedDelay += (target.delay - smoothedDelay) * kT;
        smoothedFeedback += (target.feedback - smoothedFeedback) * kP;
        smoothedMix += (target.mix - smoothedMix) * kP;
        smoothedSpread += (target.spread - smoothedSpread) * kP;
        onLevel += (target.on - onLevel) * kP;
        arrays.delay[i] = smoothedDelay;
        arrays.feedback[i] = smoothedFeedback;
        arrays.mix[i] = smoothedMix;
        arrays.spread[i] = smoothedSpread;
        arrays.on[i] = onLevel;
    }
}

bool Engine::smoothersSettled (const Targets& target) const
{
    const auto still = [] (float value, float goal, float k)
    { return value + (goal - value) * k == value; };
    const float kT = timeSmoothing;
    const float kP = levelSmoothing;
    return still (smoothedDelay, target.delay, kT) && still (smoothedFeedback, target.feedback, kP) && still (smoothedMix, target.mix, kP) && still (smoothedSpread, target.spread, kP) && still (onLevel, target.on, kP);
}

void Engine::runPieces (float* left, float* right, int numSamples, const Targets& target, float wowIncrement, float flutterIncrement, float wowDepth,
                        float flutterDepth)
{
    static constexpr kelvo::simd::PerWidth<lanes::PieceFunction> pieceFunctions{ lanes::runPieceOneByOne, lanes::runPieceSse2, lanes::runPieceAvx2 };
    const lanes::PieceFunction runPiece = pieceFunctions[width];
    // The one-sample form takes every step of the per-sample rules; the
    // vector widths take two exact shortcuts, which the tests hold to it:
    // phases stepped a run at a time, and settled smoothers held (stepping
    // them every sample adds about a fifth to the echo's cost at eight
    // lanes, 5.0 against 4.1 us per 256-sample block).
    const bool oneStep = kelvo::simd::supportedWidth (width) == kelvo::simd::Width::oneByOne;
    const bool settled = ! oneStep && smoothersSettled (target);

    Lines lines{ lineL.data(), lineR.data(), (int32_t) lineL.size(), writeL, writeR, { lowpassState[0], lowpassState[1] }, { highpassState[0], highpassState[1] } };
    PieceArrays arrays;
    if (settled)
        holdSmoothers (arrays);
    for (int start = 0; start < numSamples; start += PieceLanes::kPiece)
    {
        const int n = std::min (PieceLanes::kPiece, numSamples - start);
        stepModulators (arrays, n, wowIncrement, flutterIncrement, oneStep);
        if (! settled)
            stepSmoothers (arrays, n, target);
        arrays.pad (n, settled);
        const Piece piece{ n, arrays.wow, arrays.flutter, arrays.delay, arrays.spread, arrays.feedback, arrays.mix, arrays.on, wowDepth, flutterDepth,
                           sampleRate, loopLowpass, loopHighpass, settled };
        runPiece (piece, lines, left + start, right != nullptr ? right + start : nullptr);
    }
    writeL = lines.writeL;
    writeR = lines.writeR;
    lowpassState[0] = lines.lowpass[0];
    lowpassState[1] = lines.lowpass[1];
    highpassState[0] = lines.highpass[0];
    highpassState[1] = lines.highpass[1];
}

} // namespace ashgrove::echo
