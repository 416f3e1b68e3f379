#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ashgrove::echo
{

// The running echo over one piece of a block (AnalogEchoLanesImpl.h holds
// the body, written once for every width). Engine::run works through a
// block in pieces of at most kPiece samples: it steps the modulator phases
// and the settings' smoothers into the arrays below, then hands the piece
// to one of these functions, which take the samples in groups of one, four
// or eight side by side. A piece's setup and its first and last groups
// (which have no loop filter steps beside them) cost about a group's time:
// pieces of 128 samples rather than 64 make the echo about 4 % faster at
// eight lanes in 256-sample blocks.
struct PieceLanes
{
    static constexpr int kPiece = 128;
    static constexpr int kPadded = kPiece + 8; // room for a last group of eight
};

// What a piece needs, one value per sample, each array padded to a whole
// group of eight (the lanes past n repeat the last sample). Held settings
// (smoothers that have settled) fill only the first eight values of their
// arrays (at eight lanes in 32-sample blocks, filling them all costs about
// 4 % of the echo's time).
struct Piece
{
    int n;                            // samples, 1 .. kPiece
    const float *wow, *flutter;       // modulator phases, cycles
    const float *delay, *spread;      // smoothed delay (samples) and spread
    const float *feedback, *mix, *on; // smoothed levels
    float wowDepth, flutterDepth;     // samples
    float sampleRate;
    float kL, kH;      // loop low-pass and high-pass coefficients
    bool held = false; // delay .. on hold one value, in their first eight
};

// The two lines and the loop filters' states, which a piece moves on.
struct Lines
{
    float *lineL, *lineR;
    int32_t length;
    int32_t writeL, writeR;
    float lowpass[2], highpass[2]; // left, right
};

namespace lanes
{
// Runs a piece in place on left and right (right may be null: the right
// line then takes the left input and only left is written), one entry
// point per kelvo::simd::Width. Every width gives the one-sample form's
// samples bit for bit; the vector ones do nothing where they are not
// compiled in.
using PieceFunction = void (*) (const Piece& piece, Lines& lines, float* left, float* right);
void runPieceOneByOne (const Piece& piece, Lines& lines, float* left, float* right);
void runPieceSse2 (const Piece& piece, Lines& lines, float* left, float* right);
void runPieceAvx2 (const Piece& piece, Lines& lines, float* left, float* right);

// The piece's stages in the signal's order (EchoLanes in
// AnalogEchoLanesImpl.h), each on its own over n samples in groups of the
// width's lanes, for the tests. Arrays are padded to a whole group of eight;
// what a vector width computes past n is not part of the result.
struct Stages
{
    // m from the piece's wow and flutter phases.
    void (*modulation) (const Piece& piece, float* m);
    // How far back each line reads, from the piece's delay and spread and m.
    void (*readDistances) (const Piece& piece, const float* m, float longest, float* distanceL, float* distanceR);
    // A line's reads: sample i distance[i] behind write + i.
    void (*readLine) (const float* line, int32_t length, int32_t write, const float* distance, float* y, int n);
    // Both lines' loop filters on the reads, carrying the lines' states on.
    void (*loopFilter) (const Piece& piece, Lines& lines, const float* yL, const float* yR, float* filteredL, float* filteredR);
    void (*saturate) (const float* x, float* out, int n);
    // x into a line from the write index on, which moves on past it.
    void (*writeLine) (float* line, int32_t length, int32_t& write, const float* x, int n);
    // The output from the reads and the dry input, by the piece's levels.
    void (*mixOutput) (const Piece& piece, const float* yL, const float* yR, const float* dryL, const float* dryR, float* outL, float* outR);
};
// The vector widths' stages are the one-sample form's where the width is not
// compiled in.
const Stages& stagesOneByOne();
const Stages& stagesSse2();
const Stages& stagesAvx2();

// The saturator's tanh at each vector width, for n a multiple of 8: a test
// holds them to fastmath::tanh bit for bit. Write nothing where the width
// is not compiled in (kelvo::simd::runsHere).
void tanhSse2 (const float* x, float* out, int n);
void tanhAvx2 (const float* x, float* out, int n);
} // namespace lanes

// A modulator phase (cycles) stepped n times at once, where that can be done
// exactly: each step adds the increment and takes 1 off a sum of 1 or more.
// Inside one binade [2^e, 2^(e+1)) every sum phase + increment is rounded to
// the same grid of 2^(e-23), so each step adds the same amount, the
// increment rounded to that grid (unless the increment lies exactly halfway
// between two grid points, where rounding to even alternates the step).
// Within such a run k steps land exactly on phase + k * step, as both the
// product and the sum lie on the grid inside the binade. Returns that step
// when all n steps stay inside the phase's binade and below 1 (no wrap), or
// -1 when they must be taken one by one.
inline float uniformPhaseStep (float phase, float increment, int n)
{
    if (! (phase >= 0x1p-100f && increment >= 0.0f && n <= (1 << 20)))
        return -1.0f;
    const float step = (phase + increment) - phase; // exact (Sterbenz)
    uint32_t bits;
    std::memcpy (&bits, &phase, sizeof bits);
    const uint32_t exponent = bits & 0x7f800000u;
    const auto power = [] (uint32_t b)
    {
        float x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    };
    const float top = power (exponent + (1u << 23));       // 2^(e+1)
    const float halfGrid = power (exponent - (24u << 23)); // 2^(e-24)
    const float last = phase + (float) n * step;
    // increment - step is exact too: the two lie within a factor of 2.
    if (last < top && last < 1.0f && std::fabs (increment - step) != halfGrid)
        return step;
    return -1.0f;
}

} // namespace ashgrove::echo
