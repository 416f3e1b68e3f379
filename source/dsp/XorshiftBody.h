// The xorshift32 step (Xorshift.h) written once for every width: uint32_t
// for one generator, simd::UInt4 and simd::UInt8 for four and eight side by
// side. This file has no include guard and opens no namespace: Xorshift.h
// includes it in kelvo::xorshift (one lane and four), VectorLanesBody.h in
// each vector width's namespace of its own, so that the eight-lane instance
// is compiled for AVX2 (a template takes its instruction set from where it
// is defined).

template <typename UIntLanes>
inline UIntLanes xorshiftStep (UIntLanes state)
{
    state = state ^ (state << xorshift::kShiftLeft1);
    state = state ^ (state >> xorshift::kShiftRight);
    return state ^ (state << xorshift::kShiftLeft2);
}
