#pragma once

// The reverb's signal path, written once for any number of samples per
// step. Included by three source files, each with its own instruction set
// and lane type: ReverbLinesOneSample.cpp (float, one sample per step: the
// reference), ReverbLinesSse2.cpp (simd::Float4, four consecutive samples
// per vector) and ReverbLinesAvx2.cpp (simd::Float8, eight). Everything here
// is file-local to the source that includes it, so the instantiations never
// meet at link time.
//
// Read it with Isa = OneSampleLanes (below) first: every stage is then the
// per-sample rule, sample after sample. A wider Isa puts consecutive
// samples in the lanes of a vector; each lane performs the one-sample
// form's IEEE operations in the same order, so every width gives the same
// samples bit for bit. Time in the lanes needs one thing the one-sample
// form does not: a stage may compute several samples at once only where
// none of them needs what another of them writes (renderChunk says where).
//
// The stages speak the lane vocabulary (OneLane.h): an Isa is the width's
// Lanes struct (loads, stores (value first), loadFirst, storeFirst, iota),
// and the values' operations (select, any, sin2pi ...) are free functions.
// An Isa adds the few operations of the reverb's own whose form depends on
// the width:
//   floorOfReadPoint (x)   std::floor of a read position (a write index
//                          less a positive distance: never -0, |x| < 2^31)
//   softLimit (z)          Engine::softLimit on every lane of the eight
//                          vectors z
//   taps (data, length, base)
//                          the four Catmull-Rom taps around each lane's base
//                          index in a buffer with guard copies
//   transpose (rows)       kLanes rows of kLanes lanes become columns
//   Sides, sides (l, r), split (x, l, r)
//                          a left and a right value side by side

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "CatmullRomLanes.h"
#include "DelayLine.h"
#include "Reverb.h"
#include "ReverbLines.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ashgrove::reverb
{
namespace
{

#if KELVO_FASTMATH_SSE2
// Left and right in the first two lanes of an SSE register, for the vector
// forms' Sides.
struct SseSides
{
    using Sides = kelvo::simd::Float4;
    static Sides sides (float left, float right) { return _mm_setr_ps (left, right, 0.0f, 0.0f); }
    static void split (Sides x, float& left, float& right)
    {
        left = _mm_cvtss_f32 (x.v);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (1, 1, 1, 1)));
    }
};

// What the vector widths' Isas share: a width's Lanes (simd::Lanes4,
// simd::Lanes8), the sides and the soft limit. A width's Isa adds
// floorOfReadPoint, taps and transpose.
template <typename WidthLanes>
struct VectorLanes : WidthLanes, SseSides
{
    using Float = typename WidthLanes::Float;

    static void softLimit (Float (&z)[Engine::kNumLines])
    {
        Float magnitude = 0.0f;
        for (const Float& x : z)
            magnitude = max (magnitude, abs (x));
        if (! any (magnitude >= 1.5f))
            return;
        for (Float& x : z)
            x = kelvo::simd::perLane (x, Engine::softLimit);
    }
};
#endif

// A left and a right value.
struct Stereo
{
    float left, right;

    friend Stereo operator+ (Stereo a, Stereo b) { return { a.left + b.left, a.right + b.right }; }
    friend Stereo operator- (Stereo a, Stereo b) { return { a.left - b.left, a.right - b.right }; }
    friend Stereo operator* (Stereo a, Stereo b) { return { a.left * b.left, a.right * b.right }; }
};

// One sample per step.
struct OneSampleLanes : kelvo::onelane::Lanes
{
    static float floorOfReadPoint (float x) { return std::floor (x); }
    static void softLimit (float (&z)[Engine::kNumLines])
    {
        for (float& x : z)
            x = Engine::softLimit (x);
    }

    static CatmullRomTaps<float> taps (const float* data, int32_t length, float base)
    {
        const int32_t b = (int32_t) base;
        const float* t = data + (b == 0 ? length - 1 : b - 1);
        return { t[0], t[1], t[2], t[3] };
    }

    static void transpose (float (&)[1]) {}

    using Sides = Stereo;
    static Stereo sides (float left, float right) { return { left, right }; }
    static void split (Stereo x, float& left, float& right)
    {
        left = x.left;
        right = x.right;
    }
};

constexpr int kLines = Engine::kNumLines;
constexpr int kDiffusers = Engine::kNumDiffusers;

constexpr int kPiece = Piece::kMaxLength;
constexpr int kPadded = Piece::kPadded;

// A four-point Catmull-Rom read (CatmullRomLanes.h) per lane,
// in two steps: where the read point lies (write and distance per lane, the
// distance from limitReadDistance), then the taps around it in the buffer
// (with its guard copies) and the interpolation.
// The stages' helpers are inlined into their loops (KELVO_ALWAYS_INLINE),
// so the constants and pointers stay in registers instead of being set up
// again around each call.
template <typename Float>
struct ReadPoint
{
    Float base;     // floor (write - distance), wrapped into the buffer
    Float fraction; // (write - distance) - floor (write - distance)
};

template <typename Isa, typename Float = typename Isa::Float>
KELVO_ALWAYS_INLINE ReadPoint<Float> readPoint (int32_t length, Float write, Float distance)
{
    const Float position = write - distance;
    const Float whole = Isa::floorOfReadPoint (position);
    return { select (whole < 0.0f, whole + (float) length, whole), position - whole };
}

template <typename Isa, typename Float = typename Isa::Float>
KELVO_ALWAYS_INLINE Float interpolate (const float* data, int32_t length, ReadPoint<Float> point, Float distance)
{
    return catmullRom (tapsWithinHistory (Isa::taps (data, length, point.base), distance), point.fraction);
}

// limitReadDistance per lane.
template <typename Isa, typename Float = typename Isa::Float>
KELVO_ALWAYS_INLINE Float limitDistance (Float distance, int32_t length)
{
    const float longest = (float) (length - 4);
    distance = select (distance > longest, Float (longest), distance);
    return select (distance >= 1.0f, distance, Float (1.0f));
}

// The write indices index, index + 1 ... across the lanes, wrapped into the
// buffer (index lies below length; a piece is far shorter than a buffer).
template <typename Isa, typename Float = typename Isa::Float>
KELVO_ALWAYS_INLINE Float writeIndices (int32_t index, int32_t length)
{
    const Float w = Float ((float) index) + Isa::iota();
    return select (w >= (float) length, w - (float) length, w);
}

// Zeroes the lanes of a last vector of up to eight past n.
inline void clearPast (float* x, int n)
{
    for (int i = n; i < n + 8; ++i)
        x[i] = 0.0f;
}

// Writes n samples into a buffer from its write index on, keeping the
// guard copies (as n calls of push would).
inline void pushRun (CircularBuffer& buffer, const float* x, int n)
{
    const int32_t length = buffer.length();
    const int32_t write = buffer.write;
    float* const data = buffer.data.data();
    const int first = std::min (n, (int) (length - write));
    std::copy (x, x + first, data + write);
    std::copy (x + first, x + n, data);
    // The guard copies mirror the first samples at all times.
    std::copy (data, data + CircularBuffer::kGuard, data + length);
    buffer.write = write + n < length ? write + n : write + n - length;
}

//==============================================================================
// Input level and pre-delay time: the two smoothers step once per sample
// (they stand still when the chunk is settled). The input enters at the
// input level; the read distance is limited to the buffer's history.
inline void inputLevel (Engine& e, const ChunkSettings& s, Piece& p)
{
    const int32_t length = e.predelayL.length();
    for (int i = 0; i < p.n; ++i)
    {
        if (! s.settled)
        {
            e.inputGain += (s.inputTarget - e.inputGain) * s.kS;
            e.smoothedPredelay += (s.predelayTarget - e.smoothedPredelay) * s.kP;
        }
        p.inL[i] = p.outL[i] * e.inputGain;
        p.inR[i] = p.outR != nullptr ? p.outR[i] * e.inputGain : p.inL[i];
        p.distance[i] = limitReadDistance (e.smoothedPredelay, length);
    }
    for (int i = p.n; i < p.n + 8; ++i)
        p.distance[i] = p.distance[p.n - 1];
    // The lanes past the piece are computed and dropped: any finite input
    // serves.
    clearPast (p.dL, p.n);
    clearPast (p.dR, p.n);
}

// Pre-delay: each side's input is written, then read back distance samples
// behind the write index (both sides share one length and write index, so
// one read point serves both).
// Sample j of a run reads taps up to 3 - distance samples after its own
// write index, so while every distance is at least run + 3 the run's reads
// touch only samples written before it: the reads of such a run come first,
// then its writes. Shorter distances take one sample at a time in the
// per-sample order.
template <typename Isa>
void preDelay (Engine& e, const ChunkSettings&, Piece& p)
{
    using Float = typename Isa::Float;
    constexpr int W = Isa::kLanes;
    CircularBuffer& bufferL = e.predelayL;
    CircularBuffer& bufferR = e.predelayR;
    const int32_t length = bufferL.length();
    // The smoother moves toward its target, so the distances stay within
    // the piece's first and last (less a sample for an ulp of overshoot).
    const float nearest = std::min (p.distance[0], p.distance[p.n - 1]) - 1.0f;
    const int longestRun = nearest >= 4.0f ? (int) nearest - 3 : 0;

    for (int start = 0; start < p.n;)
    {
        if (longestRun == 0)
        {
            bufferL.push (p.inL[start]);
            bufferR.push (p.inR[start]);
            const float d = p.distance[start];
            const ReadPoint<float> point = readPoint<OneSampleLanes> (length, (float) bufferL.write, d);
            p.dL[start] = interpolate<OneSampleLanes> (bufferL.data.data(), length, point, d);
            p.dR[start] = interpolate<OneSampleLanes> (bufferR.data.data(), length, point, d);
            ++start;
            continue;
        }
        const int run = std::min (longestRun, p.n - start);
        for (int i = start; i < start + run; i += W)
        {
            // Each sample reads behind its own write index, one past its slot.
            const int32_t first = bufferL.write + 1 + (i - start);
            const Float write = writeIndices<Isa> (first < length ? first : first - length, length);
            const Float d = Isa::loadUnaligned (p.distance + i);
            const ReadPoint<Float> point = readPoint<Isa> (length, write, d);
            Isa::storeUnaligned (interpolate<Isa> (bufferL.data.data(), length, point, d), p.dL + i);
            Isa::storeUnaligned (interpolate<Isa> (bufferR.data.data(), length, point, d), p.dR + i);
        }
        pushRun (bufferL, p.inL + start, run);
        pushRun (bufferR, p.inR + start, run);
        start += run;
    }
}

// Low-cut: two one-pole high-passes in series per side, 12 dB per octave
// below the corner. A recursion, so one sample after another at any width;
// the line network's damping loop steps it (renderChunk says why). The
// two sides take the same steps: Isa::Sides holds both (OneSampleLanes: a pair
// of floats; the vector forms: the first two lanes of an SSE register, so
// that each step is one instruction for both sides).
template <typename Isa>
struct LowCut
{
    using Sides = typename Isa::Sides;
    Sides first, second; // each stage's state, left and right
    Sides k;

    KELVO_ALWAYS_INLINE void step (float& left, float& right)
    {
        const Sides x = Isa::sides (left, right);
        first = first + (x - first) * k;
        const Sides h1 = x - first;
        second = second + (h1 - second) * k;
        Isa::split (h1 - second, left, right);
    }
};

// Diffusion: a side's chain of four Schroeder allpasses in place. Each
// stage's buffer holds its whole delay, so the value at the write index was
// written one length ago: v = slot - c x, slot = x + c v, out v. Up to the
// first buffer's end no slot comes twice, so each sample there meets only
// values written before the run: samples go through the chain a vector at
// a time, the run's last few one at a time.
template <typename Isa>
void diffuse (CircularBuffer (&chain)[kDiffusers], float* x, int n)
{
    using Float = typename Isa::Float;
    for (int i = 0; i < n;)
    {
        int run = n - i;
        float* slot[kDiffusers];
        for (int s = 0; s < kDiffusers; ++s)
        {
            run = std::min (run, (int) (chain[s].length() - chain[s].write));
            slot[s] = chain[s].data.data() + chain[s].write;
        }
        float* const in = x + i;
        const auto step = [&slot, in] (int j, auto load, auto store)
        {
            Float v = load (in + j);
            for (int s = 0; s < kDiffusers; ++s)
            {
                const Float input = v;
                v = load (slot[s] + j) - kDiffuserCoefficient * input;
                store (input + kDiffuserCoefficient * v, slot[s] + j);
            }
            store (v, in + j);
        };
        int j = 0;
        for (; j + Isa::kLanes <= run; j += Isa::kLanes)
            step (j, Isa::loadUnaligned, Isa::storeUnaligned);
        // The run's last few samples as a part of a vector: the lanes
        // beyond it neither read nor write memory.
        const int count = run - j;
        if (count > 0)
            step (
                j, [count] (const float* p)
                { return Isa::loadFirst (p, count); },
                [count] (Float value, float* p)
                { Isa::storeFirst (value, p, count); });
        for (auto& stage : chain)
        {
            stage.write += run;
            if (stage.write >= stage.length())
                stage.write = 0;
        }
        i += run;
    }
}

//==============================================================================
// The eight lines: modulated Catmull-Rom reads, damping and decay, the
// Hadamard mixing, injection of the diffused input, soft limit and the
// writes. The lines have one length and are written in step, so they
// share one write index. Every read lies further back than a piece is long
// (longestRun), so a piece's reads all come before its writes.
template <typename Isa>
struct LineNetwork
{
    using Float = typename Isa::Float;
    static constexpr int W = Isa::kLanes;
    static constexpr int kLineVectors = kLines / W; // the eight lines as vectors of W lines

    // The longest piece whose reads all lie before its first write: a read
    // at distance T touches taps up to 2 samples newer than write - T, so
    // sample j of the piece may read only if T >= j + 3. The swing is at
    // most modSamples (the sine's error and the float rounding are far
    // below the margin of one sample kept here).
    static int longestRun (const ChunkSettings& s, int32_t length)
    {
        float shortest = (float) (length - 4);
        for (int k = 0; k < kLines; ++k)
            shortest = std::min (shortest, s.lineSamples[k] + 2.0f - std::fabs (s.modSamples) - 1.0f);
        if (! (shortest >= 3.0f))
            return 1;
        return (int) std::min ((float) kPiece, shortest - 2.0f);
    }

    // A modulator's phase one sample on, kept in [0, 1) cycles. The wrap
    // is taken only when a lane needs it, so a run of steps waits on one
    // addition per step rather than on the whole wrap (this saves about 9 %
    // of the reverb's time, 3 % of the instrument's on "Init").
    KELVO_ALWAYS_INLINE static Float advance (Float phase, Float increment)
    {
        phase = phase + increment;
        const auto wrapped = phase >= 1.0f;
        if (any (wrapped))
            phase = select (wrapped, phase - 1.0f, phase);
        return phase;
    }

    // The modulators' unit swings sin (2 pi phase) for the piece's samples,
    // line by line into swing. The phases step once per sample. With the
    // fast maths the sine is taken every ModulationRamp::kStride samples
    // and followed as a straight line in between (ModulationRamp explains
    // the bound); with the exact maths at every sample.
    static void swings (Engine& e, const float* increments, int n, float (*swing)[kPadded])
    {
        ModulationRamp& ramp = e.modulation;
        Float phase[kLineVectors], increment[kLineVectors];
        for (int h = 0; h < kLineVectors; ++h)
        {
            phase[h] = Isa::loadUnaligned (e.modPhase + W * h);
            increment[h] = Isa::loadUnaligned (increments + W * h);
        }
        for (int i = 0; i < n;)
        {
            for (int h = 0; h < kLineVectors; ++h)
                phase[h] = advance (phase[h], increment[h]);
            if constexpr (kelvo::fastmath::kExact)
            {
                float now[kLines];
                for (int h = 0; h < kLineVectors; ++h)
                    Isa::storeUnaligned (phase[h], now + W * h);
                for (int k = 0; k < kLines; ++k)
                    swing[k][i] = kelvo::fastmath::sin2pi (now[k]);
                ++i;
                continue;
            }

            const int run = std::min (ModulationRamp::kStride - ramp.step, n - i);
            if (ramp.step == 0)
            {
                Float last[kLineVectors];
                restart (ramp, phase, increment, last);
                // A whole stride ends at the phases restart stepped to (the
                // usual case: a piece holds whole strides), so they need
                // not be stepped again sample by sample, and its fill is of
                // a fixed length (together about 7 % of the reverb's time,
                // 2 % of the instrument's on "Init").
                if (run == ModulationRamp::kStride)
                {
                    for (int h = 0; h < kLineVectors; ++h)
                        phase[h] = last[h];
                    fill (ramp, i, std::integral_constant<int, ModulationRamp::kStride>(), swing);
                    ramp.step = 0;
                    i += run;
                    continue;
                }
            }
            for (int j = 1; j < run; ++j)
                for (int h = 0; h < kLineVectors; ++h)
                    phase[h] = advance (phase[h], increment[h]);
            fill (ramp, i, run, swing);
            ramp.step += run;
            if (ramp.step == ModulationRamp::kStride)
                ramp.step = 0;
            i += run;
        }
        for (int h = 0; h < kLineVectors; ++h)
            Isa::storeUnaligned (phase[h], e.modPhase + W * h);
        // Lanes past the piece hold a still read point.
        for (int k = 0; k < kLines; ++k)
            clearPast (swing[k], n);
    }

    // The ramp's next count samples from the piece's sample i on: from +
    // slope * (samples since the ramp's start). A whole stride's count is a
    // constant, so its loops unroll.
    template <typename Count>
    KELVO_ALWAYS_INLINE static void fill (const ModulationRamp& ramp, int i, Count count, float (*swing)[kPadded])
    {
        const Float firstStep = Float ((float) ramp.step) + Isa::iota();
        for (int k = 0; k < kLines; ++k)
        {
            const Float from = ramp.from[k], slope = ramp.slope[k];
            Float t = firstStep;
            for (int j = 0; j < count; j += W)
            {
                Isa::storeUnaligned (from + slope * t, swing[k] + i + j);
                t = t + (float) W;
            }
        }
    }

    // Starts a straight piece of the sines at this sample's phases: the
    // sines here and kStride samples on (the phases stepped there as the
    // samples step them) give its start and slope. last receives the
    // phases of the stride's last sample.
    static void restart (ModulationRamp& ramp, const Float (&phase)[kLineVectors], const Float (&increment)[kLineVectors],
                         Float (&last)[kLineVectors])
    {
        constexpr float inverseStride = 1.0f / (float) ModulationRamp::kStride; // a power of two: exact
        for (int h = 0; h < kLineVectors; ++h)
        {
            Float stepped = phase[h];
            for (int i = 1; i < ModulationRamp::kStride; ++i)
                stepped = advance (stepped, increment[h]);
            last[h] = stepped;
            const Float from = sin2pi (phase[h]);
            Isa::storeUnaligned (from, ramp.from + W * h);
            Isa::storeUnaligned ((sin2pi (advance (stepped, increment[h])) - from) * inverseStride, ramp.slope + W * h);
        }
    }

    // The lines' reads y at the swung distances: D_k + 2 + swing (2 samples
    // further back than the line time keep the newest tap behind the write
    // index), limited to the buffer's history. The read points of the whole
    // piece come first, then the taps and the interpolation: two short
    // chains of dependent steps per read instead of one long one, so more
    // reads are under way at once (this saves about 12 % of the reverb's
    // time, 4 % of the instrument's on "Init").
    static void read (const Engine& e, const ChunkSettings& s, int n, const float (*swing)[kPadded], float (*y)[kPadded])
    {
        if (readsMayBeLimited (s, e.lines[0].length()))
            readLines<true> (e, s, n, swing, y);
        else
            readLines<false> (e, s, n, swing, y);
    }

    // Whether a read distance may need limitReadDistance: whether it may come
    // closer than 2 samples to the write index (the newest tap then stands
    // in for the one beyond) or further back than length - 4. Otherwise the
    // limits leave every distance as it is, with a margin of one sample for
    // the swing's excess over 1 (the sine's error) and the rounding. Reads
    // that skip the limits save about 6 % of the reverb's time, 2 % of the
    // instrument's on "Init".
    static bool readsMayBeLimited (const ChunkSettings& s, int32_t length)
    {
        const float swing = std::fabs (s.modSamples) + 1.0f;
        for (int k = 0; k < kLines; ++k)
            if (! (s.lineSamples[k] + 2.0f - swing >= 2.0f && s.lineSamples[k] + 2.0f + swing <= (float) (length - 4)))
                return true;
        return false;
    }

    template <bool limited>
    static void readLines (const Engine& e, const ChunkSettings& s, int n, const float (*swing)[kPadded], float (*y)[kPadded])
    {
        // In locals: the stores could otherwise alias them.
        const int32_t length = e.lines[0].length();
        const int32_t firstWrite = e.lines[0].write;
        const float modSamples = s.modSamples;
        float lineSamples[kLines];
        const float* data[kLines];
        for (int k = 0; k < kLines; ++k)
        {
            lineSamples[k] = s.lineSamples[k];
            data[k] = e.lines[k].data.data();
        }
        alignas (32) float base[kLines][kPadded], fraction[kLines][kPadded], distance[limited ? kLines : 1][kPadded];
        for (int i = 0; i < n; i += W)
        {
            const Float write = writeIndices<Isa> (firstWrite + i < length ? firstWrite + i : firstWrite + i - length, length);
            for (int k = 0; k < kLines; ++k)
            {
                Float d = Isa::loadUnaligned (swing[k] + i) * modSamples + lineSamples[k] + 2.0f;
                if constexpr (limited)
                {
                    d = limitDistance<Isa> (d, length);
                    Isa::storeUnaligned (d, distance[k] + i);
                }
                const ReadPoint<Float> point = readPoint<Isa> (length, write, d);
                Isa::storeUnaligned (point.base, base[k] + i);
                Isa::storeUnaligned (point.fraction, fraction[k] + i);
            }
        }
        for (int i = 0; i < n; i += W)
            for (int k = 0; k < kLines; ++k)
            {
                const ReadPoint<Float> point{ Isa::loadUnaligned (base[k] + i), Isa::loadUnaligned (fraction[k] + i) };
                CatmullRomTaps<Float> t = Isa::taps (data[k], length, point.base);
                if constexpr (limited)
                    t = tapsWithinHistory (t, Isa::loadUnaligned (distance[k] + i));
                Isa::storeUnaligned (catmullRom (t, point.fraction), y[k] + i);
            }
    }

    // The wet signal: the undamped reads with alternating signs.
    static void wetTaps (int n, const float (*y)[kPadded], float* wetL, float* wetR)
    {
        for (int i = 0; i < n; i += W)
        {
            const Float left = Isa::loadUnaligned (y[0] + i) - Isa::loadUnaligned (y[2] + i) + Isa::loadUnaligned (y[4] + i) - Isa::loadUnaligned (y[6] + i);
            const Float right = Isa::loadUnaligned (y[1] + i) - Isa::loadUnaligned (y[3] + i) + Isa::loadUnaligned (y[5] + i) - Isa::loadUnaligned (y[7] + i);
            Isa::storeUnaligned (kTapGain * left, wetL + i);
            Isa::storeUnaligned (kTapGain * right, wetR + i);
        }
    }

    // Damping and decay: a one-pole low-pass per line, then the line's
    // feedback gain. A recursion in time, so it runs sample after sample
    // with the lines in the lanes: each vector of W samples of W lines is
    // transposed, stepped and transposed back. Lanes past n stay at 0.
    // The input's low-cut steps alongside, on dL and dR in place.
    static void damp (Engine& e, const ChunkSettings& s, Piece& p, const float (*y)[kPadded], float (*u)[kPadded], LowCut<Isa>& lowCut)
    {
        const int n = p.n;
        // In locals: the stores could otherwise alias them.
        LowCut cut = lowCut;
        const Float damping = s.kD;
        Float state[kLineVectors], gain[kLineVectors];
        for (int h = 0; h < kLineVectors; ++h)
        {
            state[h] = Isa::loadUnaligned (e.dampState + W * h);
            gain[h] = Isa::loadUnaligned (s.lineGain + W * h);
        }
        for (int i = 0; i < n; i += W)
        {
            Float r[kLineVectors][W];
            for (int h = 0; h < kLineVectors; ++h)
            {
                for (int m = 0; m < W; ++m)
                    r[h][m] = Isa::loadUnaligned (y[W * h + m] + i);
                Isa::transpose (r[h]);
            }
            const auto dampSample = [&] (int j)
            {
                for (int h = 0; h < kLineVectors; ++h)
                {
                    state[h] = state[h] + (r[h][j] - state[h]) * damping;
                    r[h][j] = gain[h] * state[h];
                }
                cut.step (p.dL[i + j], p.dR[i + j]);
            };
            // A whole vector of samples takes no test per sample.
            if (i + W <= n)
                for (int j = 0; j < W; ++j)
                    dampSample (j);
            else
                for (int j = 0; j < W; ++j)
                {
                    if (i + j < n)
                        dampSample (j);
                    else
                        for (int h = 0; h < kLineVectors; ++h)
                            r[h][j] = 0.0f;
                }
            for (int h = 0; h < kLineVectors; ++h)
            {
                Isa::transpose (r[h]);
                for (int m = 0; m < W; ++m)
                    Isa::storeUnaligned (r[h][m], u[W * h + m] + i);
            }
        }
        for (int h = 0; h < kLineVectors; ++h)
            Isa::storeUnaligned (state[h], e.dampState + W * h);
        lowCut = cut;
    }

    // The lines' inputs: the damped lines through the unnormalised 8-point
    // Sylvester Hadamard transform (out[r] = sum over c of
    // (-1)^popcount(r & c) in[c], three butterfly passes) made orthonormal,
    // the diffused input injected with alternating signs, and the soft
    // limit. z[k] receives line k's inputs.
    static void mix (int n, const float (*u)[kPadded], const float* dL, const float* dR, float* const (&z)[kLines])
    {
        for (int i = 0; i < n; i += W)
        {
            const Float u0 = Isa::loadUnaligned (u[0] + i), u1 = Isa::loadUnaligned (u[1] + i), u2 = Isa::loadUnaligned (u[2] + i), u3 = Isa::loadUnaligned (u[3] + i);
            const Float u4 = Isa::loadUnaligned (u[4] + i), u5 = Isa::loadUnaligned (u[5] + i), u6 = Isa::loadUnaligned (u[6] + i), u7 = Isa::loadUnaligned (u[7] + i);
            // Span 1.
            const Float a0 = u0 + u1, a1 = u0 - u1, a2 = u2 + u3, a3 = u2 - u3;
            const Float a4 = u4 + u5, a5 = u4 - u5, a6 = u6 + u7, a7 = u6 - u7;
            // Span 2.
            const Float b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
            const Float b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
            // Span 4.
            Float v[kLines] = { b0 + b4, b1 + b5, b2 + b6, b3 + b7, b0 - b4, b1 - b5, b2 - b6, b3 - b7 };

            const Float inL = Isa::loadUnaligned (dL + i), inR = Isa::loadUnaligned (dR + i);
            const Float injection[4] = { kInjection * inL, kInjection * inR, -kInjection * inL, -kInjection * inR };
            for (int k = 0; k < kLines; ++k)
                v[k] = kInverseSqrt8 * v[k] + injection[k & 3];
            Isa::softLimit (v);
            for (int k = 0; k < kLines; ++k)
                Isa::storeUnaligned (v[k], z[k] + i);
        }
    }

    // A piece of the lines in two steps, so that the input can be made
    // ready between them: first the swings, the reads, the wet taps (to
    // wetL and wetR) and the damping, with the input's low-cut stepping
    // alongside on dL and dR; then, once dL and dR hold the diffused input,
    // the mixing and the writes.
    static void readAndDamp (Engine& e, const ChunkSettings& s, Piece& p)
    {
        LowCut<Isa> lowCut{ Isa::sides (e.lowCutState[0], e.lowCutState[1]), Isa::sides (e.lowCutState[2], e.lowCutState[3]),
                            Isa::sides (s.kC, s.kC) };
        swings (e, s.modIncrement, p.n, p.swing);
        read (e, s, p.n, p.swing, p.y);
        wetTaps (p.n, p.y, p.wetL, p.wetR);
        damp (e, s, p, p.y, p.u, lowCut);
        Isa::split (lowCut.first, e.lowCutState[0], e.lowCutState[1]);
        Isa::split (lowCut.second, e.lowCutState[2], e.lowCutState[3]);
    }

    // The lines' inputs go straight into the lines when the piece fills
    // whole vectors and stops short of the buffers' end (the usual case),
    // else through y and pushRun. Writing in place saves a copy of each
    // line's piece, about 4 % of the reverb's time (1.3 % of the
    // instrument's on "Init").
    static void mixAndWrite (Engine& e, const ChunkSettings&, Piece& p)
    {
        const int32_t length = e.lines[0].length();
        const int32_t write = e.lines[0].write;
        const bool inPlace = p.n % W == 0 && write + p.n <= length;
        float* z[kLines];
        for (int k = 0; k < kLines; ++k)
            z[k] = inPlace ? e.lines[k].data.data() + write : p.y[k];
        mix (p.n, p.u, p.dL, p.dR, z);
        for (int k = 0; k < kLines; ++k)
        {
            CircularBuffer& line = e.lines[k];
            if (! inPlace)
            {
                pushRun (line, z[k], p.n);
                continue;
            }
            // The guard copies mirror the first samples at all times.
            for (int32_t slot = write; slot < std::min (CircularBuffer::kGuard, write + p.n); ++slot)
                line.data[(size_t) (length + slot)] = line.data[(size_t) slot];
            line.write = write + p.n < length ? write + p.n : 0;
        }
    }
};

// Both sides' diffusers.
template <typename Isa>
void diffuseSides (Engine& e, const ChunkSettings&, Piece& p)
{
    diffuse<Isa> (e.diffusersL, p.dL, p.n);
    diffuse<Isa> (e.diffusersR, p.dR, p.n);
}

//==============================================================================
// Output: the wet signal's mid and side (side scaled by the width) added to
// the dry signal at the wet/dry gains, times the output gain. The four
// smoothers step once per sample unless the chunk is settled (then one set
// of gains serves); the mixing runs a vector at a time, the last few
// samples one at a time (the output is the caller's buffer, with no room
// past the piece).
template <typename Isa>
void outputMix (Engine& e, const ChunkSettings& s, Piece& p)
{
    alignas (32) float outputGain[kPadded], dryGain[kPadded], wetGain[kPadded], width[kPadded];
    const MixGains settled = wetDryGains (e.smoothedMix, e.onLevel);
    for (int i = 0; i < p.n && ! s.settled; ++i)
    {
        e.smoothedOutputGain += (s.gainTarget - e.smoothedOutputGain) * s.kS;
        e.smoothedMix += (s.mixTarget - e.smoothedMix) * s.kS;
        e.smoothedWidth += (s.widthTarget - e.smoothedWidth) * s.kS;
        e.onLevel += (s.onTarget - e.onLevel) * s.kS;
        const MixGains gains = wetDryGains (e.smoothedMix, e.onLevel);
        outputGain[i] = e.smoothedOutputGain;
        dryGain[i] = gains.dry;
        wetGain[i] = gains.wet;
        width[i] = e.smoothedWidth;
    }

    const auto mixAt = [&] (auto lanes, int i)
    {
        using Lanes = decltype (lanes);
        using Float = typename Lanes::Float;
        const auto gainAt = [&s, i] (const float* perSample, float value)
        { return s.settled ? Float (value) : Lanes::loadUnaligned (perSample + i); };
        const Float gain = gainAt (outputGain, e.smoothedOutputGain), dry = gainAt (dryGain, settled.dry);
        const Float wet = gainAt (wetGain, settled.wet), widthGain = gainAt (width, e.smoothedWidth);
        const Float wL = Lanes::loadUnaligned (p.wetL + i), wR = Lanes::loadUnaligned (p.wetR + i);
        const Float mid = 0.5f * (wL + wR);
        const Float side = 0.5f * (wL - wR) * widthGain;
        const Float dryL = Lanes::loadUnaligned (p.outL + i);
        const Float dryR = p.outR != nullptr ? Lanes::loadUnaligned (p.outR + i) : dryL;
        Lanes::storeUnaligned (gain * (dryL * dry + (mid + side) * wet), p.outL + i);
        if (p.outR != nullptr)
            Lanes::storeUnaligned (gain * (dryR * dry + (mid - side) * wet), p.outR + i);
    };
    int i = 0;
    for (; i + Isa::kLanes <= p.n; i += Isa::kLanes)
        mixAt (Isa(), i);
    for (; i < p.n; ++i)
        mixAt (kelvo::onelane::Lanes(), i);
}

//==============================================================================
// The chunk, piece by piece, in the signal's order.
template <typename Isa>
void renderChunk (Engine& e, float* left, float* right, int numSamples, const ChunkSettings& s)
{
    const int piece = std::min (kPiece, LineNetwork<Isa>::longestRun (s, e.lines[0].length()));
    Piece p;
    for (int start = 0; start < numSamples; start += piece)
    {
        p.n = std::min (piece, numSamples - start);
        p.outL = left + start;
        p.outR = right != nullptr ? right + start : nullptr;
        inputLevel (e, s, p);
        preDelay<Isa> (e, s, p);
        // The lines' reads and damping need nothing of this piece's input
        // (every read lies further back than a piece is long), so they come
        // before the input's low-cut and diffusion, and the low-cut, a
        // recursion as long as the damping's, steps in the damping's loop:
        // their two chains of dependent steps overlap (this saves about
        // 15 % of the reverb's time, 5 % of the instrument's on "Init").
        LineNetwork<Isa>::readAndDamp (e, s, p);
        diffuseSides<Isa> (e, s, p);
        LineNetwork<Isa>::mixAndWrite (e, s, p);
        outputMix<Isa> (e, s, p);
    }
}

// The modulators' phases n samples on, as the line network steps them: the
// silent network's only motion.
template <typename Isa>
void stepPhases (Engine& e, const float* increments, int n)
{
    using Float = typename Isa::Float;
    constexpr int W = Isa::kLanes;
    Float phase[kLines / W], increment[kLines / W];
    for (int h = 0; h < kLines / W; ++h)
    {
        phase[h] = Isa::loadUnaligned (e.modPhase + W * h);
        increment[h] = Isa::loadUnaligned (increments + W * h);
    }
    for (int i = 0; i < n; ++i)
        for (int h = 0; h < kLines / W; ++h)
            phase[h] = LineNetwork<Isa>::advance (phase[h], increment[h]);
    for (int h = 0; h < kLines / W; ++h)
        Isa::storeUnaligned (phase[h], e.modPhase + W * h);
}

// The stages one by one, for the tests.
template <typename Isa>
const lines::Stages& stagesOf()
{
    static constexpr lines::Stages stages{ preDelay<Isa>, LineNetwork<Isa>::readAndDamp, diffuseSides<Isa>, LineNetwork<Isa>::mixAndWrite,
                                           outputMix<Isa> };
    return stages;
}

} // namespace
} // namespace ashgrove::reverb
