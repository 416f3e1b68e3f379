#pragma once

#include <cstdint>

namespace ashgrove::reverb
{

inline constexpr float kInjection = 0.5f;
inline constexpr float kTapGain = 0.42f;
inline constexpr float kInverseSqrt8 = 0.35355338f; // makes the Hadamard mix orthonormal

// One run of the reverb's eight lines with time in the SIMD lanes, once the
// modulator swings are known: the read points, the Catmull-Rom reads, the
// wet taps, the damping recursion, the Hadamard mixing, injection and the
// soft limit. The writes are left to the caller. Both widths (four samples
// per vector on SSE2, eight on AVX2) give the same values bit for bit.
struct LineRun
{
    static constexpr int kNumLines = 8;
    static constexpr int kMaxRun = 64;
    static constexpr int kPadded = kMaxRun + 8; // room for a last group of eight

    const float* lineSamples; // D_k
    const float* lineGain;    // g_k
    float modSamples;         // read swing
    float kD;                 // damping
    int32_t length;           // of every line
    bool mayBeLimited;        // a read distance may need limitReadDistance (else it lies well within)
    const float* lineData[kNumLines]; // each line's samples with the guard copies past length
    float* dampState;                 // eight, carried from run to run

    int32_t write; // the lines' write index at the run's first sample
    int n;         // 1..kMaxRun
    const float* dL; // diffused inputs, n rounded up to a whole group
    const float* dR;
    float* wetL; // wet taps, n rounded up to a whole group
    float* wetR;
};

// The input's two-stage low-cut over a piece that is one run of the lines,
// stepped in the damping loop so that its chain of steps overlaps the
// damping's. pairs holds the piece's pre-delayed samples, left and right
// interleaved, and receives the filtered ones; state: first stage left,
// right, second stage left, right.
struct LowCutRun
{
    float* pairs;
    float k;
    float* state;
};

struct ModulationRamp;

// Whether the functions below are compiled in and this processor runs them.
bool linesAvx2Available();

// The modulators' unit swings over a run of n samples (1..kMaxRun), as the
// four-lane form steps them (LineBlock::swings in Reverb.cpp): phase (eight,
// cycles) advances once per sample and is left at the run's last sample,
// and the ramp restarts every ModulationRamp::kStride samples, with all
// eight lines in one vector. swing receives per line the run's swings and 0
// past n, up to a whole group of eight. Only for the fast maths.
void modulationSwingsAvx2 (ModulationRamp& ramp, float* phase, const float* increment, int n, float (*swing)[LineRun::kPadded]);

// A run in two steps, so that the diffusers can run between them. First the
// read points, the reads, the wet taps and the damping (with the low-cut
// when lowCut is given): swing holds per line the unit swings of the run's
// samples (0 past n, up to a whole group of eight), y receives the reads
// and u the damped lines. Then the Hadamard mixing, the injection of dL and
// dR and the soft limit: out[k][j] receives line k's input of the run's
// sample j, for n rounded up to a whole group of eight.
void dampLinesAvx2 (const LineRun& run, const float (*swing)[LineRun::kPadded], float (*y)[LineRun::kPadded], float (*u)[LineRun::kPadded],
                    const LowCutRun* lowCut);
void mixLinesAvx2 (const LineRun& run, const float (*u)[LineRun::kPadded], float* const* out);

// One Schroeder allpass of a chain: data holds its length samples, the
// value at write written one length ago.
struct AllpassStage
{
    float* data;
    int32_t length;
    int32_t write;
};

// A chain of four allpasses over n samples of x in place, each stage as
// allpassRun in Reverb.cpp; each write advances by n and wraps.
void diffuseAvx2 (AllpassStage (&stages)[4], float coefficient, float* x, int n);

// The output mix while every smoother holds: the wet taps' mid and side
// (side scaled by width), added to the dry signal at one set of gains.
struct OutputGains
{
    float width, dry, wet, output;
};

// Mixes the whole groups of eight of n samples into left and right (right
// may be null: left alone, its dry signal standing for both) and returns
// how many samples it mixed.
int mixOutputAvx2 (float* left, float* right, const float* wetL, const float* wetR, int n, const OutputGains& gains);

// The pre-delay's reads over a piece of n samples, both sides at one read
// point per sample: sample j reads distance[j] (from limitReadDistance, at
// least 2) behind write index firstWrite + j (wrapped into the buffers),
// where every tap lies before the piece's writes. distance holds n rounded
// up to a whole group of eight (the last value repeated); pairs receives as
// many reads, left and right interleaved.
void readPredelayAvx2 (const float* dataL, const float* dataR, int32_t length, int32_t firstWrite, const float* distance, int n,
                       float* pairs);

} // namespace ashgrove::reverb
