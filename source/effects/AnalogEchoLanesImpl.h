#pragma once

// The echo's lines over one piece, written once for every width: one
// sample at a time (float, the reference a reader starts from), four
// (simd::Float4, SSE2) or eight (simd::Float8, AVX2). Included by
// AnalogEchoLanesOneByOne.cpp, AnalogEchoLanesSse2.cpp and
// AnalogEchoLanesAvx2.cpp, each under its own instruction set; everything
// here is file-local to the source that includes it, so the instantiations
// never meet at link time.
//
// The signal's order, per sample (runOneByOne reads as the rules): the
// modulation moves both read times; each line is read at its read point
// with a Catmull-Rom interpolator; the repeat goes through the loop filters
// and the saturator and, with the dry input, back into its line; the output
// mixes the unfiltered repeats, widened by the spread, with the dry input.
//
// How samples map to lanes: consecutive samples of the piece sit side by
// side, sample i + j in lane j of the group starting at i. Every stage but
// the loop filters works on whole groups; the loop filters are a recursion
// from sample to sample and take a group's samples one after another, both
// lines at once in two lanes of a four-lane vector (runGroups says how the
// groups overlap). Masks are all-ones lanes where a comparison holds.
//
// Who computes what: Engine::run steps the modulator phases and the
// settings' smoothers into the piece's arrays, one value per sample;
// coefficients that follow from the sample rate come with the piece. The
// lanes compute every other value, per sample, from those.
//
// What may change a sample: nothing. Each lane performs the one-sample
// form's IEEE operations in the same order (no fused multiply-add), so
// every width gives its samples bit for bit. Where a group's reads would
// come before a write they should see (very short read distances), the
// piece runs one sample at a time instead.
//
// The stages speak the lane vocabulary (OneLane.h): an Isa is the width's
// Lanes struct (loads, stores (value first), loadFirst, storeFirst, iota),
// and the values' operations (select, any, min, floor, sin2pi, tanh,
// firstLane ...) are free functions. The vector widths' Isas add both
// lines' loop filters in one vector:
//   Pair                     simd::Float4, left and right in lanes 0 and 1
//   pair (l, r), storePair
//   splitQuads (l, r, quads), joinQuads (quads, l, r)
//                            two Floats to kLanes / 2 quads (L0 R0 L1 R1,
//                            L2 R2 L3 R3, ..) and back
//   upperPair, twoPairs      a quad's second pair, two pairs to a quad

#include "AnalogEchoLanes.h"
#include "CatmullRomLanes.h"

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ashgrove::echo
{
namespace
{

// The stages are inlined into the piece's loop (KELVO_ALWAYS_INLINE), so
// their constants stay in registers and a group's stages can overlap the
// next group's. The common branches are marked likely so that the loop
// runs straight through them (about 1 %).

#if KELVO_SIMD_FOUR_LANES
// What the vector widths' Isas share: a width's Lanes (simd::Lanes4,
// simd::Lanes8) and the pairs. A width's Isa adds splitQuads and
// joinQuads.
template <typename WidthLanes>
struct VectorIsa : WidthLanes
{
    // Both lines' loop filters side by side in one four-lane vector.
    using Pair = kelvo::simd::Float4;
    static Pair pair (float l, float r) { return _mm_setr_ps (l, r, 0.0f, 0.0f); }
    static void storePair (Pair x, float* p) { _mm_store_sd ((double*) p, _mm_castps_pd (x.v)); }
    // Two pairs side by side in one vector (a quad, L R L R): its second
    // pair moved to lanes 0 and 1, and two pairs joined into a quad.
    static Pair upperPair (Pair quad) { return _mm_movehl_ps (quad.v, quad.v); }
    static Pair twoPairs (Pair first, Pair second) { return _mm_movelh_ps (first.v, second.v); }
};
#endif

// One-pole low-pass, then a one-pole high-pass (input minus its own
// low-pass): what a repeat goes through on each trip round the loop. A
// recursion from sample to sample; gives what the saturator gets before the
// feedback gain. On a float (one line), or on both lines at once in the
// first two lanes of a simd::Float4.
template <typename Pair>
struct LoopFilter
{
    Pair lowpass, highpass;

    KELVO_ALWAYS_INLINE Pair step (Pair y, Pair kL, Pair kH)
    {
        lowpass = lowpass + (y - lowpass) * kL;
        highpass = highpass + (lowpass - highpass) * kH;
        return lowpass - highpass;
    }
};

template <typename Isa>
struct EchoLanes
{
    using Float = typename Isa::Float;
    static constexpr int kLanes = Isa::kLanes;

    // Wow and flutter: how far the read times swing (samples).
    KELVO_ALWAYS_INLINE static Float modulation (Float wow, Float flutter, float wowDepth, float flutterDepth)
    {
        return sin2pi (wow) * Float (wowDepth) + sin2pi (flutter) * Float (flutterDepth);
    }

    // limitReadDistance: at most longest and at least 1 back, NaN on 1.
    KELVO_ALWAYS_INLINE static Float limitReadDistance (Float distance, Float longest)
    {
        return max (Float (1.0f), min (distance, longest));
    }

    // How far back each line reads (samples). The right line runs 1.2 % +
    // 3 ms per unit of spread later, and its modulation turns over as the
    // spread passes 1/1.4, so the two sides drift against each other. The
    // read point lies 2 samples further back than the read time, which keeps
    // the interpolator's newest tap behind the write index.
    struct Distances
    {
        Float left, right;
    };

    // The right line's read time before its modulation, and how the
    // modulation turns with the spread.
    struct RightLine
    {
        Float unmodulated, turn;
    };

    KELVO_ALWAYS_INLINE static RightLine rightLine (Float delay, Float spread, float sampleRate)
    {
        const Float one = 1.0f;
        return { delay + spread * (Float (0.012f) * delay + Float (0.003f * sampleRate)), one - Float (1.4f) * min (one, spread) };
    }

    KELVO_ALWAYS_INLINE static Distances readDistances (Float delay, RightLine right, Float m, float longest)
    {
        const Float two = 2.0f;
        const Float readL = delay + m;
        const Float readR = right.unmodulated + right.turn * m;
        return { limitReadDistance (readL + two, Float (longest)), limitReadDistance (readR + two, Float (longest)) };
    }

    KELVO_ALWAYS_INLINE static Distances readDistances (Float delay, Float spread, Float m, float sampleRate, float longest)
    {
        return readDistances (delay, rightLine (delay, spread, sampleRate), m, longest);
    }

    // Catmull-Rom reads (CatmullRomLanes.h) distance behind the write indices
    // write, write + 1, .. of the lanes; atLeastTwoBack: the caller knows
    // every distance is 2 or more.
    KELVO_ALWAYS_INLINE static Float readLine (const float* line, int32_t length, int32_t write, Float distance, bool atLeastTwoBack = false)
    {
        // The read point's whole part and fraction; the indices are whole
        // floats, exact up to 2^24.
        const Float size = (float) length;
        Float writeAt = Float ((float) write) + Isa::iota();
        writeAt = select (writeAt >= size, writeAt - size, writeAt);
        const Float position = writeAt - distance;
        Float whole = floor (position);
        const Float f = position - whole;
        whole = select (whole < Float (0.0f), whole + size, whole);

        Float ym1, y0, y1, y2;
        const float first = firstLane (whole);
        const auto base = (int32_t) first;
        if (KELVO_LIKELY (kLanes > 1 && base >= 1 && base + kLanes + 1 < length && all (whole == Float (first) + Isa::iota())))
        {
            // Neighbouring read points away from the line's ends, the common
            // case (the read times move slowly): each tap of the lanes is one
            // run of samples. Without this, one load per tap and lane, the
            // echo costs half again as much at eight lanes.
            const float* t = line + base - 1;
            ym1 = Isa::loadUnaligned (t);
            y0 = Isa::loadUnaligned (t + 1);
            y1 = Isa::loadUnaligned (t + 2);
            y2 = Isa::loadUnaligned (t + 3);
        }
        else
        {
            alignas (32) float bases[kLanes], taps[4][kLanes];
            Isa::store (whole, bases);
            for (int j = 0; j < kLanes; ++j)
            {
                const auto i0 = (int32_t) bases[j];
                const int32_t im1 = i0 == 0 ? length - 1 : i0 - 1;
                const int32_t i1 = i0 + 1 >= length ? i0 + 1 - length : i0 + 1;
                const int32_t i2 = i1 + 1 >= length ? i1 + 1 - length : i1 + 1;
                taps[0][j] = line[im1];
                taps[1][j] = line[i0];
                taps[2][j] = line[i1];
                taps[3][j] = line[i2];
            }
            ym1 = Isa::load (taps[0]);
            y0 = Isa::load (taps[1]);
            y1 = Isa::load (taps[2]);
            y2 = Isa::load (taps[3]);
        }
        CatmullRomTaps<Float> taps{ ym1, y0, y1, y2 };
        if (! atLeastTwoBack)
            taps = tapsWithinHistory (taps, distance);
        return catmullRom (taps, f);
    }

    // tanh (1.15 x) / 1.15 (Engine::satAnalog): unity slope at zero,
    // saturating toward +-1/1.15, so a trip round the loop stays bounded.
    KELVO_ALWAYS_INLINE static Float saturate (Float x) { return tanh (Float (1.15f) * x) / Float (1.15f); }

    // The wet signal from the unfiltered reads, widened by the spread, mixed
    // with the dry by wetDryGains.
    struct Gains
    {
        Float wet, dry;
    };

    KELVO_ALWAYS_INLINE static Gains wetDryGains (Float mix, Float on)
    {
        const Float one = 1.0f, two = 2.0f;
        const Float x = clamp (mix, Float (0.0f), one);
        const Float dryWhileOn = min (one, two * (one - x));
        return { min (one, two * x), one + on * (dryWhileOn - one) };
    }

    KELVO_ALWAYS_INLINE static void mixOutput (Float yL, Float yR, Float dryL, Float dryR, Gains gains, Float spread, Float& outL, Float& outR)
    {
        const Float half = 0.5f;
        const Float mid = (yL + yR) * half;
        const Float side = (yL - yR) * half * spread;
        outL = dryL * gains.dry + (mid + side) * gains.wet;
        outR = dryR * gains.dry + (mid - side) * gains.wet;
    }

    // A line's next count samples from the write index on.
    KELVO_ALWAYS_INLINE static void writeLine (float* line, int32_t length, int32_t& write, Float x, int count)
    {
        if (KELVO_LIKELY (write <= length - count))
            Isa::storeFirst (x, line + write, count);
        else
        {
            alignas (32) float lanes[kLanes];
            Isa::store (x, lanes);
            for (int j = 0; j < count; ++j)
                line[write + j < length ? write + j : write + j - length] = lanes[j];
        }
        write = write < length - count ? write + count : write + count - length;
    }

    // Both lines' loop filters over samples from .. end - 1 of a group, in
    // place on the group's quads (splitQuads: samples 2k and 2k + 1 of both
    // lines in quad k); from is even.
    template <typename Pair>
    KELVO_ALWAYS_INLINE static void filterQuads (LoopFilter<Pair>& loop, Pair* quads, int from, int end, Pair kL, Pair kH)
    {
        for (int j = from; j < end; j += 2)
        {
            const Pair first = loop.step (quads[j / 2], kL, kH);
            const Pair second = j + 1 < end ? loop.step (Isa::upperPair (quads[j / 2]), kL, kH) : first;
            quads[j / 2] = Isa::twoPairs (first, second);
        }
    }

    struct GroupPipeline;
    static bool readsLieFarBack (const Piece& piece, float longest, float* distanceL, float* distanceR);
    static void runGroups (const Piece& piece, Lines& lines, float* left, float* right);

    // The stages on their own over arrays (lanes::Stages), for the tests.
    struct Stages
    {
        static void modulation (const Piece& piece, float* m)
        {
            for (int i = 0; i < piece.n; i += kLanes)
                Isa::store (EchoLanes::modulation (Isa::load (piece.wow + i), Isa::load (piece.flutter + i), piece.wowDepth, piece.flutterDepth), m + i);
        }

        static void readDistances (const Piece& piece, const float* m, float longest, float* distanceL, float* distanceR)
        {
            for (int i = 0; i < piece.n; i += kLanes)
            {
                const Distances d = EchoLanes::readDistances (Isa::load (piece.delay + i), Isa::load (piece.spread + i), Isa::load (m + i), piece.sampleRate, longest);
                Isa::store (d.left, distanceL + i);
                Isa::store (d.right, distanceR + i);
            }
        }

        static void readLine (const float* line, int32_t length, int32_t write, const float* distance, float* y, int n)
        {
            for (int i = 0; i < n; i += kLanes)
            {
                const int32_t at = write + i < length ? write + i : write + i - length;
                Isa::store (EchoLanes::readLine (line, length, at, Isa::load (distance + i)), y + i);
            }
        }

        // As runOneByOne and runGroups step them: one line per float, or
        // both lines in one pair.
        static void loopFilter (const Piece& piece, Lines& lines, const float* yL, const float* yR, float* filteredL, float* filteredR)
        {
            if constexpr (kLanes == 1)
            {
                LoopFilter<float> loopL{ lines.lowpass[0], lines.highpass[0] };
                LoopFilter<float> loopR{ lines.lowpass[1], lines.highpass[1] };
                for (int i = 0; i < piece.n; ++i)
                {
                    filteredL[i] = loopL.step (yL[i], piece.kL, piece.kH);
                    filteredR[i] = loopR.step (yR[i], piece.kL, piece.kH);
                }
                lines.lowpass[0] = loopL.lowpass, lines.highpass[0] = loopL.highpass;
                lines.lowpass[1] = loopR.lowpass, lines.highpass[1] = loopR.highpass;
            }
            else
            {
                using Pair = typename Isa::Pair;
                LoopFilter<Pair> loop{ Isa::pair (lines.lowpass[0], lines.lowpass[1]), Isa::pair (lines.highpass[0], lines.highpass[1]) };
                const Pair kL = piece.kL, kH = piece.kH;
                for (int i = 0; i < piece.n; i += kLanes)
                {
                    Pair quads[kLanes / 2];
                    Isa::splitQuads (Isa::load (yL + i), Isa::load (yR + i), quads);
                    filterQuads (loop, quads, 0, std::min (kLanes, piece.n - i), kL, kH);
                    Float l, r;
                    Isa::joinQuads (quads, l, r);
                    Isa::store (l, filteredL + i);
                    Isa::store (r, filteredR + i);
                }
                alignas (16) float state[4];
                Isa::storePair (loop.lowpass, state);
                Isa::storePair (loop.highpass, state + 2);
                lines.lowpass[0] = state[0], lines.lowpass[1] = state[1];
                lines.highpass[0] = state[2], lines.highpass[1] = state[3];
            }
        }

        static void saturate (const float* x, float* out, int n)
        {
            for (int i = 0; i < n; i += kLanes)
                Isa::store (EchoLanes::saturate (Isa::load (x + i)), out + i);
        }

        static void writeLine (float* line, int32_t length, int32_t& write, const float* x, int n)
        {
            for (int i = 0; i < n; i += kLanes)
                EchoLanes::writeLine (line, length, write, Isa::load (x + i), std::min (kLanes, n - i));
        }

        static void mixOutput (const Piece& piece, const float* yL, const float* yR, const float* dryL, const float* dryR, float* outL, float* outR)
        {
            for (int i = 0; i < piece.n; i += kLanes)
            {
                Float l, r;
                EchoLanes::mixOutput (Isa::load (yL + i), Isa::load (yR + i), Isa::load (dryL + i), Isa::load (dryR + i),
                                      wetDryGains (Isa::load (piece.mix + i), Isa::load (piece.on + i)), Isa::load (piece.spread + i), l, r);
                Isa::store (l, outL + i);
                Isa::store (r, outR + i);
            }
        }
    };
};

template <typename Isa>
const lanes::Stages& stagesOf()
{
    using S = typename EchoLanes<Isa>::Stages;
    static constexpr lanes::Stages stages{ S::modulation, S::readDistances, S::readLine, S::loopFilter, S::saturate, S::writeLine, S::mixOutput };
    return stages;
}

// The per-sample rules, in the signal's order: each sample's reads, then the
// loop and the line writes, then the output.
void runOneByOne (const Piece& piece, Lines& lines, float* left, float* right)
{
    using Sample = EchoLanes<kelvo::onelane::Lanes>;
    const int32_t length = lines.length;
    const float longest = (float) (length - 4);
    LoopFilter<float> loopL{ lines.lowpass[0], lines.highpass[0] };
    LoopFilter<float> loopR{ lines.lowpass[1], lines.highpass[1] };

    for (int i = 0; i < piece.n; ++i)
    {
        const float m = Sample::modulation (piece.wow[i], piece.flutter[i], piece.wowDepth, piece.flutterDepth);
        const int at = piece.held ? 0 : i; // the settings' index
        const Sample::Distances distance = Sample::readDistances (piece.delay[at], piece.spread[at], m, piece.sampleRate, longest);
        const float yL = Sample::readLine (lines.lineL, length, lines.writeL, distance.left);
        const float yR = Sample::readLine (lines.lineR, length, lines.writeR, distance.right);

        // The dry input enters unfiltered: the first repeat is a clean copy.
        const float dryL = left[i];
        const float dryR = right != nullptr ? right[i] : dryL;
        const float qL = Sample::saturate (loopL.step (yL, piece.kL, piece.kH) * piece.feedback[at]);
        const float qR = Sample::saturate (loopR.step (yR, piece.kL, piece.kH) * piece.feedback[at]);
        Sample::writeLine (lines.lineL, length, lines.writeL, piece.on[at] * dryL + qL, 1);
        Sample::writeLine (lines.lineR, length, lines.writeR, piece.on[at] * dryR + qR, 1);

        float outL, outR;
        Sample::mixOutput (yL, yR, dryL, dryR, Sample::wetDryGains (piece.mix[at], piece.on[at]), piece.spread[at], outL, outR);
        left[i] = outL;
        if (right != nullptr)
            right[i] = outR;
    }

    lines.lowpass[0] = loopL.lowpass, lines.highpass[0] = loopL.highpass;
    lines.lowpass[1] = loopR.lowpass, lines.highpass[1] = loopR.highpass;
}

// Held settings: what follows from them alone (the right line's read time
// before its modulation, the wet and dry gains) is found once for the
// piece. With the reads' guard left out (readAndMix) and the read limits as
// a minimum and a maximum, this makes the echo about 3 % faster at eight
// lanes and 5 % at four.
template <typename Float, typename Isa>
struct HeldSettings
{
    const Piece& piece;
    int mask = piece.held ? 0 : -1;

    // A setting's values for the group starting at sample i.
    KELVO_ALWAYS_INLINE Float at (const float* x, int i) const { return Isa::load (x + (i & mask)); }
};

// The read distances of the whole piece into distanceL and distanceR, and
// whether every read lies at least two groups and the interpolator's 2
// samples back (runGroups needs that).
template <typename Isa>
bool EchoLanes<Isa>::readsLieFarBack (const Piece& piece, float longest, float* distanceL, float* distanceR)
{
    const HeldSettings<Float, Isa> setting{ piece };
    const RightLine heldRight = rightLine (Isa::load (piece.delay), Isa::load (piece.spread), piece.sampleRate);
    Float shortest = longest;
    for (int i = 0; i < piece.n; i += kLanes)
    {
        const Float m = modulation (Isa::load (piece.wow + i), Isa::load (piece.flutter + i), piece.wowDepth, piece.flutterDepth);
        const Float delay = setting.at (piece.delay, i);
        const RightLine right = piece.held ? heldRight : rightLine (delay, setting.at (piece.spread, i), piece.sampleRate);
        const Distances distance = readDistances (delay, right, m, longest);
        Isa::store (distance.left, distanceL + i);
        Isa::store (distance.right, distanceR + i);
        shortest = min (shortest, min (distance.left, distance.right));
    }
    return ! any (shortest < Float ((float) (2 * kLanes + 2)));
}

// A piece's groups in runGroups' order: each group's loop filters beside the
// previous group's saturators and line writes and the next group's reads.
template <typename Isa>
struct EchoLanes<Isa>::GroupPipeline
{
    using Pair = typename Isa::Pair;

    // A group's reads and its dry input.
    struct Group
    {
        Float yL, yR, dryL, dryR;
    };

    const Piece& piece;
    Lines& lines;
    float* const left;
    float* const right;
    const float* const distanceL;
    const float* const distanceR;
    const int n = piece.n;
    const bool held = piece.held;
    float* const lineL = lines.lineL;
    float* const lineR = lines.lineR;
    const int32_t length = lines.length;
    const int32_t writeL = lines.writeL, writeR = lines.writeR; // at the piece's start
    const HeldSettings<Float, Isa> setting{ piece };
    const Gains heldGains = wetDryGains (Isa::load (piece.mix), Isa::load (piece.on));
    // Both lines' loop filters in the first two lanes of one vector: half
    // the operations of two scalar recursions (the echo measured 4.35 us per
    // 256-sample block at eight lanes against 4.6).
    LoopFilter<Pair> loop{ Isa::pair (lines.lowpass[0], lines.lowpass[1]), Isa::pair (lines.highpass[0], lines.highpass[1]) };
    const Pair kL = piece.kL, kH = piece.kH;
    Group current = readAndMix (0), previous = current;
    Float filteredL = 0.0f, filteredR = 0.0f; // the previous group's loop filter outputs

    GroupPipeline (const Piece& p, Lines& l, float* leftChannel, float* rightChannel, const float* dL, const float* dR)
        : piece (p)
        , lines (l)
        , left (leftChannel)
        , right (rightChannel)
        , distanceL (dL)
        , distanceR (dR)
    {
    }

    KELVO_ALWAYS_INLINE int32_t wrap (int32_t index) const { return index < length ? index : index - length; }

    // A group's reads, its dry input and its output. Every read lies at
    // least 2 back here, so the reads skip their guard (about 2 % of the
    // echo).
    KELVO_ALWAYS_INLINE Group readAndMix (int i)
    {
        const int count = std::min (kLanes, n - i);
        Group g;
        g.yL = readLine (lineL, length, wrap (writeL + i), Isa::load (distanceL + i), true);
        g.yR = readLine (lineR, length, wrap (writeR + i), Isa::load (distanceR + i), true);
        g.dryL = Isa::loadFirst (left + i, count);
        g.dryR = right != nullptr ? Isa::loadFirst (right + i, count) : g.dryL;
        Float outL, outR;
        const Gains gains = held ? heldGains : wetDryGains (setting.at (piece.mix, i), setting.at (piece.on, i));
        mixOutput (g.yL, g.yR, g.dryL, g.dryR, gains, setting.at (piece.spread, i), outL, outR);
        Isa::storeFirst (outL, left + i, count);
        if (right != nullptr)
            Isa::storeFirst (outR, right + i, count);
        return g;
    }

    // A group's saturator on one line, the dry input let in unfiltered (the
    // first repeat is a clean copy), and the line write.
    KELVO_ALWAYS_INLINE void saturateAndWrite (int i, int count, Float filtered, Float dry, float* line, int32_t write)
    {
        const Float q = setting.at (piece.on, i) * dry + saturate (filtered * setting.at (piece.feedback, i));
        int32_t w = wrap (write + i);
        writeLine (line, length, w, q, count);
    }

    // The group at sample i: its loop filters, the previous group's
    // saturators and writes between their steps, then the next group's
    // reads.
    template <typename Count>
    KELVO_ALWAYS_INLINE void runGroup (int i, Count count)
    {
        Pair quads[kLanes / 2];
        Isa::splitQuads (current.yL, current.yR, quads);
        filterQuads (loop, quads, 0, std::min<int> (kLanes / 2, count), kL, kH);
        if (i > 0)
            saturateAndWrite (i - kLanes, kLanes, filteredL, previous.dryL, lineL, writeL);
        filterQuads (loop, quads, kLanes / 2, count, kL, kH);
        if (i > 0)
            saturateAndWrite (i - kLanes, kLanes, filteredR, previous.dryR, lineR, writeR);
        previous = current;
        if (i + kLanes < n)
            current = readAndMix (i + kLanes);
        Isa::joinQuads (quads, filteredL, filteredR);
    }

    // The last group's saturators and writes, and the lines' state.
    void finish()
    {
        const int last = (n - 1) / kLanes * kLanes;
        saturateAndWrite (last, n - last, filteredL, previous.dryL, lineL, writeL);
        saturateAndWrite (last, n - last, filteredR, previous.dryR, lineR, writeR);
        lines.writeL = wrap (writeL + n);
        lines.writeR = wrap (writeR + n);
        alignas (16) float state[8];
        Isa::storePair (loop.lowpass, state);
        Isa::storePair (loop.highpass, state + 2);
        lines.lowpass[0] = state[0], lines.lowpass[1] = state[1];
        lines.highpass[0] = state[2], lines.highpass[1] = state[3];
    }
};

// The same stages on groups of kLanes samples. The loop filters' recursion
// is a chain of dependent steps that limits a group; so that the processor
// has independent vector work beside it, each group's reads and output mix
// run one group ahead of its loop filters, and the previous group's
// saturator and line writes run between its filter steps (at eight lanes
// this measured 4.2 us per 256-sample block against 5.5 for each group's
// stages in turn). A group's reads then come before its own line writes
// and those of the group before it, which gives the per-sample rules'
// samples while every read lies at least two groups and the interpolator's
// 2 samples back (the newest tap lies 2 ahead of the read point). A piece
// with a closer read (short times at low sample rates) runs one sample at a
// time.
template <typename Isa>
void EchoLanes<Isa>::runGroups (const Piece& piece, Lines& lines, float* left, float* right)
{
    const int n = piece.n;
    alignas (32) float distanceL[PieceLanes::kPadded], distanceR[PieceLanes::kPadded];
    if (! readsLieFarBack (piece, (float) (lines.length - 4), distanceL, distanceR))
        return runOneByOne (piece, lines, left, right);

    GroupPipeline groups (piece, lines, left, right, distanceL, distanceR);
    // count is a constant for a whole group, which lets the filter steps
    // unroll with the quads in registers (taken as a variable, the echo
    // takes three times as long).
    for (int i = 0; i < n; i += kLanes)
    {
        if (n - i >= kLanes)
            groups.runGroup (i, std::integral_constant<int, kLanes>());
        else
            groups.runGroup (i, n - i);
    }
    groups.finish();
}

} // namespace
} // namespace ashgrove::echo
