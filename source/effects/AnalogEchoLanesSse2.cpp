// The echo's lines four samples at a time on SSE2, the x86-64 baseline.

#include "AnalogEchoLanes.h"

#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#if KELVO_SIMD_FOUR_LANES

#include "AnalogEchoLanesImpl.h"

namespace ashgrove::echo
{
namespace
{
namespace simd = kelvo::simd;

struct Sse2Isa
{
    using Float = simd::Float4;
    using Double = simd::Double2;
    static constexpr int kLanes = 4;

    static Float load (const float* p) { return Float::load (p); }
    static Float loadUnaligned (const float* p) { return Float::loadUnaligned (p); }
    static void store (Float x, float* p) { x.store (p); }
    static void storeUnaligned (Float x, float* p) { x.storeUnaligned (p); }
    static Float select (Float mask, Float a, Float b) { return simd::select (mask, a, b); }
    static bool any (Float mask) { return simd::any (mask); }
    static bool all (Float mask) { return simd::all (mask); }
    static Float min (Float a, Float b) { return simd::min (a, b); }
    static Float clamp (Float x, Float lo, Float hi) { return simd::clamp (x, lo, hi); }
    static Float floor (Float x) { return simd::floor (x); }
    static Float abs (Float x) { return simd::abs (x); }
    static Float sin2pi (Float x) { return simd::sin2pi (x); }
    static Float tanh (Float x) { return tanhLanes<Sse2Isa> (x); }
    static Float laneOffsets() { return _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f); }
    static float firstLane (Float x) { return _mm_cvtss_f32 (x.v); }

    static Double lowHalf (Float x) { return simd::lowHalf (x); }
    static Double highHalf (Float x) { return simd::highHalf (x); }
    static Float narrow (Double low, Double high) { return simd::narrow (low, high); }
    static Double roundToInteger (Double x) { return simd::detail::roundToInteger (x); }
    static Double exp2Reduced (Double f) { return simd::detail::exp2Reduced (f); }
    // 2^n as a float's exponent field, widened.
    static Double powerOfTwo (Double n)
    {
        const __m128i power = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttpd_epi32 (n.v), _mm_set1_epi32 (127)), 23);
        return _mm_cvtps_pd (_mm_castsi128_ps (power));
    }
    static Double divide (Double a, Double b) { return _mm_div_pd (a.v, b.v); }

    using Pair = simd::Float4;
    static Pair pair (float l, float r) { return _mm_setr_ps (l, r, 0.0f, 0.0f); }
    static Pair loadPair (const float* p) { return _mm_castpd_ps (_mm_load_sd ((const double*) p)); }
    static void storePair (Pair x, float* p) { _mm_store_sd ((double*) p, _mm_castps_pd (x.v)); }
    static void interleave (Float l, Float r, float* pairs)
    {
        _mm_store_ps (pairs, _mm_unpacklo_ps (l.v, r.v));
        _mm_store_ps (pairs + 4, _mm_unpackhi_ps (l.v, r.v));
    }
    static void deinterleave (const float* pairs, Float& l, Float& r)
    {
        const __m128 a = _mm_load_ps (pairs), b = _mm_load_ps (pairs + 4);
        l = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        r = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    }
};
} // namespace

void lanes::runPieceSse2 (const Piece& piece, Lines& lines, float* left, float* right)
{
    EchoLanes<Sse2Isa>::runGroups (piece, lines, left, right);
}

void lanes::tanhSse2 (const float* x, float* out, int n)
{
    for (int i = 0; i + 4 <= n; i += 4)
        Sse2Isa::tanh (Sse2Isa::loadUnaligned (x + i)).storeUnaligned (out + i);
}

} // namespace ashgrove::echo

#else

namespace ashgrove::echo
{
void lanes::runPieceSse2 (const Piece&, Lines&, float*, float*) {}
void lanes::tanhSse2 (const float*, float*, int) {}
} // namespace ashgrove::echo

#endif
