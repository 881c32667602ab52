/*
 * Checks a frame once push has its last byte, and drops one that stalls.
 */
#include "frameassembler.h"

namespace kf {

FrameAssembler::Step FrameAssembler::complete(uint8_t c)
{
    FFrame[static_cast<size_t>(FFrameEnd)] = c;
    FInFrame = 0;
    const int n = FFrame[kLengthIndex];
    // With N = 1, ETX sits at index 5 and SUM at 6.
    const bool good = FrameSum(FFrame.data()) == FFrame[static_cast<size_t>(n + 5)] &&
                      FFrame[static_cast<size_t>(n + 4)] == ETX;
    return good ? Step::Good : Step::Bad;
}

void FrameAssembler::idlePass()
{
    // From 100, the 101st empty pass in a row drops the partial frame.
    if (FIdleCount > 0)
        --FIdleCount;
    else
        FInFrame = 0;
}

void FrameAssembler::reset()
{
    FIdleCount = 0;
    FInFrame = 0;
}

std::span<const uint8_t> FrameAssembler::frame() const
{
    return {FFrame.data(), static_cast<size_t>(FFrame[kLengthIndex]) + kFrameOverhead};
}

}  // namespace kf
