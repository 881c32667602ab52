#include "frameassembler.h"

namespace kf {

namespace {
// Before the length byte arrives the CR position is unknown; any value past
// the length byte's index keeps the end checks quiet until then.
constexpr int32_t kInitialFrameEnd = 7;
constexpr int32_t kLengthIndex = 3;
}  // namespace

FrameAssembler::Step FrameAssembler::push(uint8_t c)
{
    if (!FInFrame) {
        if (c == STX) {
            FInFrame = 1;
            FFrameEnd = kInitialFrameEnd;
            FFrame[0] = c;
            FFrameIndex = 1;
        }
        return Step::None;
    }
    if (FFrameIndex == kLengthIndex) {
        FFrame[kLengthIndex] = c;
        FFrameIndex = kLengthIndex + 1;
        FFrameEnd = c + 6;
        return Step::None;
    }
    if (FFrameIndex == FFrameEnd && c == CR)
        return complete(c);
    if (FFrameIndex > FFrameEnd) {
        FInFrame = 0;  // the byte at the CR position was not CR: this byte ends it
        return Step::None;
    }
    FFrame[static_cast<size_t>(FFrameIndex++)] = c;
    return Step::None;
}

FrameAssembler::Step FrameAssembler::complete(uint8_t c)
{
    FFrame[static_cast<size_t>(FFrameEnd)] = c;
    FInFrame = 0;
    const int n = FFrame[kLengthIndex];
    const bool good = FrameSum(FFrame.data()) == FFrame[static_cast<size_t>(n + 5)] &&
                      FFrame[static_cast<size_t>(n + 4)] == ETX;
    return good ? Step::Good : Step::Bad;
}

void FrameAssembler::idlePass()
{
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
