// The echo's piece stages eight samples per vector, compiled for AVX2 while
// the rest of Kelvo stays on the x86-64 baseline. Everything shared is
// included first, under the baseline target, so that no inline function of
// a shared header is ever compiled for AVX2 here and then picked by the
// linker for code that runs everywhere; only what follows the target switch
// (all file-local but the entry points) uses AVX2, and it runs only after
// piecesAvx2Available() said yes.
//
// Every value goes through the four-lane stages' IEEE operations
// (Engine::runPieces, AnalogEcho.cpp) in the same order, with no fused
// multiply-add, so both give the same samples bit for bit. A few steps use
// other instructions with the same results for every input they can get:
// the read point's floor as one rounding, and in the saturator the limit as
// a minimum, the power of two as an addition to the exponent and the sign
// as a mask (tanhAvx2 lets a test hold those to fastmath::tanh bit for
// bit).

#include "AnalogEchoLanes.h"

#include "../dsp/CpuFeatures.h"
#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"

#include <cstdint>

// The target switch is GCC's; other compilers keep the four SSE2 lanes. The
// exact-maths build keeps them too: its sine and tanh are the standard
// library's, lane by lane.
#if KELVO_FASTMATH_SSE2 && ! KELVO_EXACT_MATH && defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KELVO_ECHO_PIECES_AVX2 1
#else
#define KELVO_ECHO_PIECES_AVX2 0
#endif

#if KELVO_ECHO_PIECES_AVX2

namespace ashgrove::echo
{
bool piecesAvx2Available() { return kelvo::simd::hasAvx2(); }
} // namespace ashgrove::echo

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "CatmullRomLanes.h"

namespace ashgrove::echo
{
namespace
{
using kelvo::simd::avx2::Double4;
using kelvo::simd::avx2::Float8;

// fastmath::tanh on eight lanes: tanh4's operations (the scalar form's, in
// double precision) on both halves. In stages, so that a caller can spread
// the work among other work: the magnitude limited to 10, tanh of each half
// of it, then the sign and the small values.
inline Float8 tanhLimited (Float8 x)
{
    namespace s = kelvo::simd::avx2;
    // The minimum instruction gives its second operand for NaN, as the
    // scalar form's a < 10 ? a : 10 does.
    return _mm256_min_ps (s::abs (x).v, _mm256_set1_ps (10.0f));
}

inline Double4 tanhMagnitude (Double4 limited)
{
    namespace s = kelvo::simd::avx2;
    const Double4 e2x = Double4 (2.8853900817779268) * limited; // 2 |x| log2 e
    // Nearest whole number, ties to even: what adding and taking off
    // 1.5 * 2^52 gives below 2^51, in one instruction.
    const Double4 n = _mm256_round_pd (e2x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // Times 2^n as n added to the exponent: the same, as the remainder's
    // power (0.7 .. 1.42) times 2^n, n from 0 to 29, is a normal number.
    const __m256i exponent = _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm256_cvttpd_epi32 (n.v)), 52);
    const Double4 e = _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (s::detail8::exp2Reduced (e2x - n).v), exponent));
    return Double4 (1.0) - Double4 (_mm256_div_pd (_mm256_set1_pd (2.0), (e + 1.0).v));
}

inline Float8 tanhSigned (Float8 x, Double4 low, Double4 high)
{
    namespace s = kelvo::simd::avx2;
    const Float8 magnitude = s::narrow (low, high);
    // x's sign on the magnitude: where it is used (1e-4 or more in
    // magnitude) the sign bit is set exactly where x < 0. Below that (or NaN)
    // x itself.
    const Float8 signed_ = _mm256_or_ps (magnitude.v, _mm256_and_ps (x.v, _mm256_set1_ps (-0.0f)));
    return s::select (s::abs (x) >= Float8 (1.0e-4f), signed_, x);
}

// Eight consecutive samples' read points (as readCatmullRom finds them).
struct ReadPoint8
{
    __m256i base;
    __m256 fraction;
};

inline ReadPoint8 readPoint8 (int32_t length, __m256i write, __m256 distance)
{
    const __m256 position = _mm256_sub_ps (_mm256_cvtepi32_ps (write), distance);
    // The position lies within a line's length of 0, so the rounding
    // instruction's floor is std::floor's.
    const __m256 whole = _mm256_floor_ps (position);
    const __m256i b = _mm256_cvttps_epi32 (whole);
    return { _mm256_add_epi32 (b, _mm256_and_si256 (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), b), _mm256_set1_epi32 (length))),
             _mm256_sub_ps (position, whole) };
}

// The eight Catmull-Rom reads (readCatmullRom's arithmetic) at those points
// of a line without guard copies, the points at least 2 samples back
// (readCatmullRom's special case for the newest sample never arises).
inline __m256 readLine8 (const float* line, int32_t length, ReadPoint8 point)
{
    const __m256i base = point.base;
    const __m256 f = point.fraction;

    __m256 ym1, y0, y1, y2;
    const int32_t first = _mm256_cvtsi256_si32 (base);
    const __m256i expected = _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    if (first >= 1 && first + 9 < length && _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (base, expected)) == -1)
    {
        // Eight neighbouring read points: each tap of the eight reads is one
        // run of eight samples.
        const float* t = line + first - 1;
        ym1 = _mm256_loadu_ps (t);
        y0 = _mm256_loadu_ps (t + 1);
        y1 = _mm256_loadu_ps (t + 2);
        y2 = _mm256_loadu_ps (t + 3);
    }
    else
    {
        // Each tap's index wrapped into the line on its own.
        const __m256i lengths = _mm256_set1_epi32 (length), one = _mm256_set1_epi32 (1);
        const auto next = [lengths, one] (__m256i i)
        {
            const __m256i up = _mm256_add_epi32 (i, one);
            return _mm256_sub_epi32 (up, _mm256_andnot_si256 (_mm256_cmpgt_epi32 (lengths, up), lengths));
        };
        const __m256i im1 = _mm256_add_epi32 (_mm256_sub_epi32 (base, one), _mm256_and_si256 (_mm256_cmpeq_epi32 (base, _mm256_setzero_si256()), lengths));
        const __m256i i1 = next (base);
        const __m256i i2 = next (i1);
        ym1 = _mm256_i32gather_ps (line, im1, 4);
        y0 = _mm256_i32gather_ps (line, base, 4);
        y1 = _mm256_i32gather_ps (line, i1, 4);
        y2 = _mm256_i32gather_ps (line, i2, 4);
    }
    using kelvo::simd::Float8;
    return catmullRom (Float8 (ym1), Float8 (y0), Float8 (y1), Float8 (y2), Float8 (f)).v;
}

// Write indices write .. write + 7, each wrapped into the line.
inline __m256i wrapped8 (int32_t write, int32_t length)
{
    const __m256i w = _mm256_add_epi32 (_mm256_set1_epi32 (write), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_sub_epi32 (w, _mm256_and_si256 (_mm256_cmpgt_epi32 (w, _mm256_set1_epi32 (length - 1)), _mm256_set1_epi32 (length)));
}
// All-ones in the first count lanes.
inline __m256i lanesIn (int count) { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)); }
} // namespace

float readDistancesAvx2 (int padded, bool settled, const float* wow, const float* flutter, const float* delay, const float* spread,
                         float wowDepth, float flutterDepth, float sampleRate, float longestDistance, float* distanceL, float* distanceR)
{
    const __m256 longest = _mm256_set1_ps (longestDistance);
    const __m256 one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f);
    // The right line's delay without its modulation, and how its modulation
    // turns with the spread.
    const auto rightLine = [one, sampleRate] (__m256 d, __m256 w, __m256& unmodulated, __m256& turn)
    {
        const __m256 offset = _mm256_mul_ps (w, _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.012f), d), _mm256_set1_ps (0.003f * sampleRate)));
        unmodulated = _mm256_add_ps (d, offset);
        turn = _mm256_sub_ps (one, _mm256_mul_ps (_mm256_set1_ps (1.4f), _mm256_min_ps (w, one)));
    };
    // Settled smoothers hold one delay and spread for the whole piece.
    __m256 d = _mm256_load_ps (delay), unmodulated, turn;
    rightLine (d, _mm256_load_ps (spread), unmodulated, turn);
    __m256 shortest = longest;
    for (int i = 0; i < padded; i += 8)
    {
        const __m256 m = _mm256_add_ps (_mm256_mul_ps (kelvo::simd::avx2::sin2pi (_mm256_load_ps (wow + i)).v, _mm256_set1_ps (wowDepth)),
                                        _mm256_mul_ps (kelvo::simd::avx2::sin2pi (_mm256_load_ps (flutter + i)).v, _mm256_set1_ps (flutterDepth)));
        if (! settled && i > 0)
        {
            d = _mm256_load_ps (delay + i);
            rightLine (d, _mm256_load_ps (spread + i), unmodulated, turn);
        }
        const __m256 readL = _mm256_add_ps (d, m);
        const __m256 readR = _mm256_add_ps (unmodulated, _mm256_mul_ps (turn, m));
        // limitReadDistance, a NaN landing on 1 as there.
        const __m256 l = _mm256_max_ps (_mm256_min_ps (longest, _mm256_add_ps (readL, two)), one);
        const __m256 r = _mm256_max_ps (_mm256_min_ps (longest, _mm256_add_ps (readR, two)), one);
        _mm256_store_ps (distanceL + i, l);
        _mm256_store_ps (distanceR + i, r);
        shortest = _mm256_min_ps (shortest, _mm256_min_ps (l, r));
    }
    // No lane is NaN, so the order of the minimum does not matter.
    __m128 s = _mm_min_ps (_mm256_castps256_ps128 (shortest), _mm256_extractf128_ps (shortest, 1));
    s = _mm_min_ps (s, _mm_movehl_ps (s, s));
    s = _mm_min_ss (s, _mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)));
    return _mm_cvtss_f32 (s);
}

int mixAvx2 (int n, const float* yL, const float* yR, const float* dryL, const float* dryR, const float* mix, const float* spread,
             const float* on, float* outL, float* outR)
{
    namespace s = kelvo::simd::avx2;
    const Float8 half = 0.5f, two = 2.0f, one = 1.0f;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Float8 l = Float8::load (yL + i), r = Float8::load (yR + i);
        const Float8 mid = (l + r) * half;
        const Float8 side = ((l - r) * half) * Float8::load (spread + i);
        // wetDryGains.
        const Float8 x = s::clamp (Float8::load (mix + i), Float8 (0.0f), one);
        const Float8 wetRaw = two * x;
        const Float8 wet = s::select (wetRaw < one, wetRaw, one);
        const Float8 dryRaw = two * (one - x);
        const Float8 dryWhileOn = s::select (dryRaw < one, dryRaw, one);
        const Float8 dry = one + Float8::load (on + i) * (dryWhileOn - one);
        (Float8::load (dryL + i) * dry + (mid + side) * wet).storeUnaligned (outL + i);
        if (outR != nullptr)
            (Float8::load (dryR + i) * dry + (mid - side) * wet).storeUnaligned (outR + i);
    }
    return i;
}

void runPieceAvx2 (const PieceRun& run, float* lowpassState, float* highpassState, float* left, float* right)
{
    namespace s = kelvo::simd::avx2;
    // Locals rather than the record's fields: the stores below could alias
    // them.
    const int n = run.n;
    const int32_t length = run.length, writeL = run.writeL, writeR = run.writeR;
    float* const lineL = run.lineL;
    float* const lineR = run.lineR;
    const float *const distanceL = run.distanceL, *const distanceR = run.distanceR;
    const float *const feedback = run.feedback, *const mix = run.mix, *const spread = run.spread, *const on = run.on;
    const __m128 lowpassK = _mm_set1_ps (run.kL), highpassK = _mm_set1_ps (run.kH);
    __m128 lowpass = _mm_setr_ps (lowpassState[0], lowpassState[1], 0.0f, 0.0f);
    __m128 highpass = _mm_setr_ps (highpassState[0], highpassState[1], 0.0f, 0.0f);
    const Float8 inverseDrive = 1.15f; // satAnalog: tanh (1.15 x) / 1.15
    // Settled settings sit in the arrays' first group alone.
    const int settledMask = run.settled ? 0 : -1;
    const auto setting = [settledMask] (const float* x, int i) { return Float8::load (x + (i & settledMask)); };

    const auto wrap = [length] (int32_t index) { return index < length ? index : index - length; };
    const auto countFrom = [n] (int i) { return n - i < 8 ? n - i : 8; };

    const auto read = [=] (const float* line, int32_t write, const float* distance, int i)
    { return Float8 (readLine8 (line, length, readPoint8 (length, wrapped8 (wrap (write + i), length), _mm256_load_ps (distance + i)))); };
    const auto loadDry = [=] (const float* dry, int i)
    {
        const int count = countFrom (i);
        return Float8 (count == 8 ? _mm256_loadu_ps (dry + i) : _mm256_maskload_ps (dry + i, lanesIn (count)));
    };

    // Wet and dry mixed into the output (wetDryGains); the wet signal comes
    // from the unfiltered reads, widened by the spread.
    struct Gains
    {
        Float8 wet, dry;
    };
    const auto gainsAt = [mix, on] (int i)
    {
        const Float8 two = 2.0f, one = 1.0f;
        const Float8 x = s::clamp (Float8::load (mix + i), Float8 (0.0f), one);
        const Float8 wetRaw = two * x;
        const Float8 dryRaw = two * (one - x);
        const Float8 dryWhileOn = s::select (dryRaw < one, dryRaw, one);
        return Gains{ s::select (wetRaw < one, wetRaw, one), one + Float8::load (on + i) * (dryWhileOn - one) };
    };
    // Settled smoothers hold one set of gains for the whole piece.
    const Gains settledGains = gainsAt (0);
    const bool settled = run.settled;
    const auto mixInto = [=] (int i, Float8 yL, Float8 yR, Float8 dryL, Float8 dryR)
    {
        const Float8 half = 0.5f;
        const Float8 mid = (yL + yR) * half;
        const Float8 side = ((yL - yR) * half) * setting (spread, i);
        const Gains gains = settled ? settledGains : gainsAt (i);
        const Float8 wet = gains.wet, dry = gains.dry;
        const Float8 outL = dryL * dry + (mid + side) * wet;
        const Float8 outR = dryR * dry + (mid - side) * wet;
        const int count = countFrom (i);
        if (count == 8)
        {
            outL.storeUnaligned (left + i);
            if (right != nullptr)
                outR.storeUnaligned (right + i);
        }
        else
        {
            _mm256_maskstore_ps (left + i, lanesIn (count), outL.v);
            if (right != nullptr)
                _mm256_maskstore_ps (right + i, lanesIn (count), outR.v);
        }
    };

    // One-pole low-pass, then a one-pole high-pass (input minus its own
    // low-pass) on a left/right pair in lanes 0 and 1; gives what the
    // saturator gets before the feedback gain.
    const auto loopFilters = [&lowpass, &highpass, lowpassK, highpassK] (__m128 y)
    {
        lowpass = _mm_add_ps (lowpass, _mm_mul_ps (_mm_sub_ps (y, lowpass), lowpassK));
        highpass = _mm_add_ps (highpass, _mm_mul_ps (_mm_sub_ps (lowpass, highpass), highpassK));
        return _mm_sub_ps (lowpass, highpass);
    };

    // The saturator's output on one line's group (tanh of drive, the
    // magnitude's halves already found), the dry input let in unfiltered
    // (the first repeat is a clean copy), and the line write.
    const auto finishAndWrite = [=] (int i, Float8 drive, Double4 low, Double4 high, Float8 dry, float* line, int32_t write)
    {
        const Float8 q = setting (on, i) * dry + tanhSigned (drive, low, high) / inverseDrive;
        const int count = countFrom (i);
        const int32_t w = wrap (write + i);
        if (count == 8 && w <= length - 8)
            q.storeUnaligned (line + w);
        else
        {
            alignas (32) float lanes[8];
            q.store (lanes);
            for (int j = 0; j < count; ++j)
                line[wrap (w + j)] = lanes[j];
        }
    };
    const auto saturateAndWrite = [=] (int i, Float8 drive, Float8 dry, float* line, int32_t write)
    {
        const Float8 limited = tanhLimited (drive);
        finishAndWrite (i, drive, tanhMagnitude (s::lowHalf (limited)), tanhMagnitude (s::highHalf (limited)), dry, line, write);
    };

    // A software pipeline over the groups: the steps of a group's
    // loop-filter recursion (a chain of dependent operations, sample by
    // sample) are written between parts of the previous group's saturators
    // and the next group's reads and mix, none of which wait on them, so
    // the processor has independent work beside the chain.
    Float8 yL = read (lineL, writeL, distanceL, 0), yR = read (lineR, writeR, distanceR, 0);
    Float8 dryL = loadDry (left, 0), dryR = right != nullptr ? loadDry (right, 0) : dryL;
    mixInto (0, yL, yR, dryL, dryR);
    Float8 previousDryL = dryL, previousDryR = dryR;
    Float8 driveL = 0.0f, driveR = 0.0f; // the previous group's saturator inputs
    for (int i = 0; i < n; i += 8)
    {
        // Left and right as pairs: L0 R0 L1 R1 | L4 R4 L5 R5 and
        // L2 R2 L3 R3 | L6 R6 L7 R7.
        const __m256 pairsLow = _mm256_unpacklo_ps (yL.v, yR.v);
        const __m256 pairsHigh = _mm256_unpackhi_ps (yL.v, yR.v);
        __m256 filteredLow, filteredHigh;
        const bool more = i + 8 < n;
        if (n - i >= 8)
        {
            const __m128 y01 = _mm256_castps256_ps128 (pairsLow), y23 = _mm256_castps256_ps128 (pairsHigh);
            const __m128 y45 = _mm256_extractf128_ps (pairsLow, 1), y67 = _mm256_extractf128_ps (pairsHigh, 1);
            Float8 limited;
            Double4 low, high;

            const __m128 h0 = loopFilters (y01);
            if (i > 0)
            {
                limited = tanhLimited (driveL);
                low = tanhMagnitude (s::lowHalf (limited));
            }
            const __m128 h1 = loopFilters (_mm_movehl_ps (y01, y01));
            if (i > 0)
            {
                high = tanhMagnitude (s::highHalf (limited));
                finishAndWrite (i - 8, driveL, low, high, previousDryL, lineL, writeL);
            }
            const __m128 h2 = loopFilters (y23);
            if (i > 0)
            {
                limited = tanhLimited (driveR);
                low = tanhMagnitude (s::lowHalf (limited));
            }
            const __m128 h3 = loopFilters (_mm_movehl_ps (y23, y23));
            if (i > 0)
            {
                high = tanhMagnitude (s::highHalf (limited));
                finishAndWrite (i - 8, driveR, low, high, previousDryR, lineR, writeR);
            }
            previousDryL = dryL;
            previousDryR = dryR;
            const __m128 h4 = loopFilters (y45);
            Float8 nextL = yL, nextR = yR;
            if (more)
            {
                nextL = read (lineL, writeL, distanceL, i + 8);
                dryL = loadDry (left, i + 8);
            }
            const __m128 h5 = loopFilters (_mm_movehl_ps (y45, y45));
            if (more)
            {
                nextR = read (lineR, writeR, distanceR, i + 8);
                dryR = right != nullptr ? loadDry (right, i + 8) : dryL;
            }
            const __m128 h6 = loopFilters (y67);
            if (more)
                mixInto (i + 8, nextL, nextR, dryL, dryR);
            const __m128 h7 = loopFilters (_mm_movehl_ps (y67, y67));
            filteredLow = _mm256_set_m128 (_mm_movelh_ps (h4, h5), _mm_movelh_ps (h0, h1));
            filteredHigh = _mm256_set_m128 (_mm_movelh_ps (h6, h7), _mm_movelh_ps (h2, h3));
            yL = nextL;
            yR = nextR;
        }
        else
        {
            // The piece's last few samples.
            if (i > 0)
            {
                saturateAndWrite (i - 8, driveL, previousDryL, lineL, writeL);
                saturateAndWrite (i - 8, driveR, previousDryR, lineR, writeR);
            }
            previousDryL = dryL;
            previousDryR = dryR;
            alignas (32) float pairs[16];
            _mm256_store_ps (pairs, _mm256_permute2f128_ps (pairsLow, pairsHigh, 0x20));     // L0 R0 .. L3 R3
            _mm256_store_ps (pairs + 8, _mm256_permute2f128_ps (pairsLow, pairsHigh, 0x31)); // L4 R4 .. L7 R7
            for (int j = 0; j < n - i; ++j)
                _mm_store_sd ((double*) (pairs + 2 * j), _mm_castps_pd (loopFilters (_mm_castpd_ps (_mm_load_sd ((const double*) (pairs + 2 * j))))));
            const __m256 first = _mm256_load_ps (pairs), second = _mm256_load_ps (pairs + 8);
            filteredLow = _mm256_permute2f128_ps (first, second, 0x20);
            filteredHigh = _mm256_permute2f128_ps (first, second, 0x31);
        }
        const Float8 gain = setting (feedback, i);
        driveL = inverseDrive * (Float8 (_mm256_shuffle_ps (filteredLow, filteredHigh, _MM_SHUFFLE (2, 0, 2, 0))) * gain);
        driveR = inverseDrive * (Float8 (_mm256_shuffle_ps (filteredLow, filteredHigh, _MM_SHUFFLE (3, 1, 3, 1))) * gain);
    }
    const int last = (n - 1) & ~7;
    saturateAndWrite (last, driveL, previousDryL, lineL, writeL);
    saturateAndWrite (last, driveR, previousDryR, lineR, writeR);

    alignas (16) float state[4];
    _mm_store_ps (state, _mm_movelh_ps (lowpass, highpass));
    lowpassState[0] = state[0];
    lowpassState[1] = state[1];
    highpassState[0] = state[2];
    highpassState[1] = state[3];
}

void tanhAvx2 (const float* x, float* out, int n)
{
    namespace s = kelvo::simd::avx2;
    for (int i = 0; i + 8 <= n; i += 8)
    {
        const Float8 v = Float8::loadUnaligned (x + i);
        const Float8 limited = tanhLimited (v);
        tanhSigned (v, tanhMagnitude (s::lowHalf (limited)), tanhMagnitude (s::highHalf (limited))).storeUnaligned (out + i);
    }
}

} // namespace ashgrove::echo

#pragma GCC pop_options

#else

namespace ashgrove::echo
{
bool piecesAvx2Available() { return false; }
float readDistancesAvx2 (int, bool, const float*, const float*, const float*, const float*, float, float, float, float longest, float*, float*)
{
    return longest;
}
void runPieceAvx2 (const PieceRun&, float*, float*, float*, float*) {}
void tanhAvx2 (const float*, float*, int) {}
int mixAvx2 (int, const float*, const float*, const float*, const float*, const float*, const float*, const float*, float*, float*)
{
    return 0;
}
} // namespace ashgrove::echo

#endif
