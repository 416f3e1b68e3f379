// The xorshift32 step (Xorshift.h) written once for every width: uint32_t
// for one generator, simd::UInt4 and simd::UInt8 for four and eight side by
// side, named LaneUInt by the includer. This file has no include guard and
// opens no namespace: Xorshift.h includes it in kelvo::xorshift for one
// lane, VectorLanesBody.h in each vector width's namespace, so that the
// eight-lane copy is compiled for AVX2.

inline LaneUInt xorshiftStep (LaneUInt state)
{
    state = state ^ (state << xorshift::kShiftLeft1);
    state = state ^ (state >> xorshift::kShiftRight);
    return state ^ (state << xorshift::kShiftLeft2);
}
