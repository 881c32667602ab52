#pragma once

#include <array>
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
    Step push(uint8_t c);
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
    Step complete(uint8_t c);
};

}  // namespace kf
