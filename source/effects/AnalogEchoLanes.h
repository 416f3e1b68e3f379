#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ashgrove::echo
{

// The echo's stages over a piece with time in the SIMD lanes, eight samples
// per vector on AVX2 (AnalogEchoAvx2.cpp): the four-lane stages of
// Engine::runPieces on twice the lanes, every value through the same
// operations in the same order, so both give the same samples bit for bit.
// Arrays hold the piece's samples rounded up to a whole group of eight (the
// lanes past the end repeat the last sample); settings that hold one value
// over the piece (settled) are read from the first group alone.
struct PieceLanes
{
    static constexpr int kPiece = 64;
    static constexpr int kPadded = kPiece + 8; // room for a last group of eight
};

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

// Whether the functions below are compiled in and this processor runs them.
bool piecesAvx2Available();

// Read distances of both lines from the modulator phases, smoothed delay and
// spread (limitReadDistance, at most longest); returns the shortest. settled:
// the delay and spread hold one value over the piece.
float readDistancesAvx2 (int padded, bool settled, const float* wow, const float* flutter, const float* delay, const float* spread,
                         float wowDepth, float flutterDepth, float sampleRate, float longest, float* distanceL, float* distanceR);

// A piece whose reads all lie at least its length plus 2 samples back, so
// that none of them touches what the piece writes.
struct PieceRun
{
    int n; // samples, 1 .. kPiece
    // Read distances and the smoothed settings, padded to a whole group.
    const float *distanceL, *distanceR;
    const float *feedback, *mix, *spread, *on;
    float *lineL, *lineR;
    int32_t length, writeL, writeR; // the write indices at the piece's start
    float kL, kH;                   // loop low-pass and high-pass coefficients
    bool settled;                   // the settings hold one value over the piece
};

// Every stage of such a piece for each group of eight samples in turn (the
// reads, the mix into the output, the loop filters, the saturator and the
// line writes), so the loop filters' sample-by-sample recursion runs beside
// the other stages' vector work instead of on its own. left and right hold
// the dry input and get the output; right may be null (the right line then
// takes the left input). The write indices are left to the caller.
void runPieceAvx2 (const PieceRun& run, float* lowpassState, float* highpassState, float* left, float* right);

// Wet and dry mixed into the output for whole groups of eight; returns how
// many samples it wrote (the rest are left to the caller). outR may be null.
int mixAvx2 (int n, const float* yL, const float* yR, const float* dryL, const float* dryR, const float* mix, const float* spread,
             const float* on, float* outL, float* outR);

// The saturator's tanh as the eight-lane stages compute it
// (tanhLimited, tanhMagnitude, tanhSigned), for n a multiple of 8: a test
// holds it to fastmath::tanh bit for bit. Writes nothing where AVX2 is not
// available.
void tanhAvx2 (const float* x, float* out, int n);

} // namespace ashgrove::echo
