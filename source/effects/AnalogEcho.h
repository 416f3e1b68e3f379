#pragma once

#include "../dsp/SimdWidth.h"

#include <cstdint>
#include <vector>

namespace ashgrove::echo
{

// Settings handed over once per block.
struct Params
{
    float timeMs = 375.0f; // delay of the left line; limited to 5..2500 ms
    float feedback = 0.45f;
    float mix = 0.0f;    // wet/dry balance 0..1
    float spread = 1.2f; // right-line offset and mid/side side gain
    bool on = false;     // input into the lines
};

// Stereo tape-style echo: two independent lines (no cross-feed) whose
// read times wander with a slow wow and a fast flutter, a low-pass,
// high-pass and soft saturator in each feedback loop, and delay and
// settings smoothers so tempo changes bend the repeats' pitch instead of
// clicking. The right line runs longer and its modulation is inverted.
class Engine
{
public:
    // Sizes and clears the lines for the longest time plus the right
    // line's offset, the modulation and the interpolator's taps; the next
    // run() snaps every smoother to its target. Only allocating call.
    void prepare (float newSampleRate);

    // In place. right may be null: the right line then takes the left input
    // and only left is written. Does nothing to the audio before prepare().
    void run (float* left, float* right, int numSamples, const Params& settings);

    // tanh (1.15 x) / 1.15: unity slope at zero, saturating toward
    // +-1/1.15 so a trip round the loop can never exceed that.
    // The fast tanh keeps it within 1.2e-7 relative.
    static float satAnalog (float x);

    float sampleRate = 48000.0f;
    float smoothedDelay = -1.0f;    // samples; negative = unset, snaps next block
    float wowPhase = 0.0f;          // cycles
    float flutterPhase = 0.25f;     // cycles, a quarter ahead of the wow
    float smoothedFeedback = -1.0f; // negative = all four settings unset
    float smoothedMix = -1.0f;
    float smoothedSpread = -1.0f;
    float onLevel = 1.0f;
    std::vector<float> lineL, lineR;
    int32_t writeL = 0, writeR = 0;
    float lowpassState[2] = {};  // left, right
    float highpassState[2] = {}; // low-pass inside the loop high-pass
    // The lines and loop filters hold exact zeros: true after prepare until
    // input is first let in. While it holds and the echo is off, nothing
    // can come out of the lines, so they are not run.
    bool linesSilent = true;

    // Scales the wow and flutter depth; 1 is the tape's character. 0 holds
    // the read times still so an impulse response lands on whole samples.
    float modulationScale = 1.0f;

    // How many consecutive samples the lines take side by side: one at a
    // time (the reference, built everywhere), four per vector or eight
    // where the processor has AVX2 (AnalogEchoLanesImpl.h); all give the
    // same samples bit for bit. The instrument hands over its engine's
    // width; one that does not run here falls back to the next narrower.
    kelvo::simd::Width width = kelvo::simd::fastestWidth();

private:
    // Where the smoothers are heading in this call.
    struct Targets
    {
        float delay, feedback, mix, spread, on;
    };

    // Coefficients that follow from the sample rate alone, set by prepare.
    float timeSmoothing = 0.0f;  // the delay time's smoother
    float levelSmoothing = 0.0f; // feedback, mix, spread and on level
    float loopLowpass = 0.0f;    // the loop filters' corners
    float loopHighpass = 0.0f;

    // The running echo over the block in pieces of up to 128 samples, each in
    // three stages: the modulator phases and the settings' smoothers stepped
    // sample by sample into the piece's arrays, then the lines over the
    // piece at the chosen width (lanes::PieceFunction, AnalogEchoLanesImpl.h:
    // modulation, read points, reads, loop filters, saturator, line writes,
    // output mix).
    void runPieces (float* left, float* right, int numSamples, const Targets& target, float wowIncrement, float flutterIncrement, float wowDepth,
                    float flutterDepth);

    struct PieceArrays;
    // The wow and flutter phases after each sample of a piece (cycles).
    void stepModulators (PieceArrays& arrays, int n, float wowIncrement, float flutterIncrement, bool oneStep);
    // The smoothed delay, feedback, mix, spread and on level after each
    // sample of a piece: one-pole glides toward the targets, so a tempo
    // change bends the repeats' pitch instead of clicking.
    void stepSmoothers (PieceArrays& arrays, int n, const Targets& target);
    // The same settings held where they are (Piece::held: the arrays' first
    // eight values), filled once for every piece of a call whose smoothers
    // are settled.
    void holdSmoothers (PieceArrays& arrays) const;
    // Whether every smoother's step leaves it where it is: it then stays
    // there while its target holds.
    bool smoothersSettled (const Targets& target) const;
};

} // namespace ashgrove::echo
