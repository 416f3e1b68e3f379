// The reverb's signal path four samples per vector on SSE2, the x86-64
// baseline.

#include "ReverbLines.h"

#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#if KELVO_SIMD_FOUR_LANES

#include "ReverbLinesImpl.h"

namespace ashgrove::reverb
{
namespace
{
struct Sse2Lanes : VectorLanes<kelvo::simd::Lanes4>
{
    // Truncation moved down for negative fractions, exact for read
    // positions (|x| < 2^31 and never -0).
    static Float floorOfReadPoint (Float x)
    {
        const Float truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v));
        return truncated - (Float (_mm_cmpgt_ps (truncated.v, x.v)) & Float (1.0f));
    }

    // Neighbouring read points, the usual case, take each tap as one run of
    // four samples (the last up to two guard copies past the end); others
    // gather four runs and transpose them.
    KELVO_ALWAYS_INLINE static CatmullRomTaps<Float> taps (const float* data, int32_t length, Float base)
    {
        const __m128i b = _mm_cvttps_epi32 (base.v);
        const int32_t first = _mm_cvtsi128_si32 (b);
        if (first >= 1 && kelvo::simd::all (base == Float ((float) first) + iota()))
        {
            const float* t = data + first - 1;
            return { Float::loadUnaligned (t), Float::loadUnaligned (t + 1), Float::loadUnaligned (t + 2), Float::loadUnaligned (t + 3) };
        }
        alignas (16) int32_t bases[kLanes];
        _mm_store_si128 ((__m128i*) bases, b);
        const auto start = [data, length] (int32_t i)
        { return data + (i == 0 ? length - 1 : i - 1); };
        __m128 ym1 = _mm_loadu_ps (start (bases[0]));
        __m128 y0 = _mm_loadu_ps (start (bases[1]));
        __m128 y1 = _mm_loadu_ps (start (bases[2]));
        __m128 y2 = _mm_loadu_ps (start (bases[3]));
        _MM_TRANSPOSE4_PS (ym1, y0, y1, y2);
        return { ym1, y0, y1, y2 };
    }

    static void transpose (Float (&r)[kLanes]) { _MM_TRANSPOSE4_PS (r[0].v, r[1].v, r[2].v, r[3].v); }
};
} // namespace

void lines::renderSse2 (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings)
{
    renderChunk<Sse2Lanes> (engine, left, right, numSamples, settings);
}

const lines::Stages& lines::stagesSse2() { return stagesOf<Sse2Lanes>(); }

void lines::stepPhasesSse2 (Engine& engine, const float* increments, int numSamples) { stepPhases<Sse2Lanes> (engine, increments, numSamples); }

} // namespace ashgrove::reverb

#else

namespace ashgrove::reverb
{
void lines::renderSse2 (Engine&, float*, float*, int, const ChunkSettings&) {}
const lines::Stages& lines::stagesSse2() { return lines::stagesOneSample(); }
void lines::stepPhasesSse2 (Engine&, const float*, int) {}
} // namespace ashgrove::reverb

#endif
