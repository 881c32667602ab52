#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame.h"

namespace kf {

// Collects answer frames byte by byte. A frame is delimited by its length
// byte alone; the byte at the CR position must be CR, and a frame whose ETX
// or SUM is wrong is reported as bad. Bytes outside a frame are ignored.
class FrameAssembler {
public:
    enum class Step { None, Good, Bad };

    // Empty receive passes a partial frame survives before it is dropped.
    static constexpr int32_t kIdlePasses = 100;

    // Feeds one byte; after Good or Bad, frame() holds the complete frame.
    // Inline: the receive pass calls it once per byte.
    Step push(uint8_t c)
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
        FFrame[static_cast<std::size_t>(FFrameIndex++)] = c;
        return Step::None;
    }
    // A receive pass that found new bytes.
    void bytesArrived() { FIdleCount = kIdlePasses; }
    // A receive pass that found none: counts down, then drops a partial frame.
    void idlePass();
    void reset();

    // The last completed frame, CR included.
    std::span<const uint8_t> frame() const;

    std::array<uint8_t, kMaxFrameSize> FFrame{};
    int32_t FIdleCount = 0;
    int32_t FInFrame = 0;
    int32_t FFrameIndex = 0;
    int32_t FFrameEnd = 0;

private:
    // Before the length byte arrives the CR position is unknown; any value
    // past the length byte's index keeps the end checks quiet until then.
    static constexpr int32_t kInitialFrameEnd = 7;
    static constexpr int32_t kLengthIndex = 3;

    Step complete(uint8_t c);
};

}  // namespace kf
