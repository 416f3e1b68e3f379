// The echo's lines one sample at a time: the lane stages on single floats,
// the reference the vector widths are held to. Built everywhere.

#include "AnalogEchoLanesImpl.h"

namespace ashgrove::echo
{

void lanes::runPieceOneByOne (const Piece& piece, Lines& lines, float* left, float* right)
{
    runOneByOne (piece, lines, left, right);
}

const lanes::Stages& lanes::stagesOneByOne() { return stagesOf<kelvo::onelane::Lanes>(); }

} // namespace ashgrove::echo
