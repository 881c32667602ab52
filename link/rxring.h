#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kf {

// The receive ring the transport events write and the receive pass reads.
// There is no overrun detection: bytes that arrive faster than the pass
// takes them overwrite unread ones.
class RxRing {
public:
    static constexpr int kSize = 16384;

    // Stores one delivery (wrapping at the end of the ring).
    void store(const uint8_t* bytes, int count);
    // Bytes written but not yet taken.
    int pending() const;
    // Inline: the receive pass calls it once per byte.
    uint8_t take()
    {
        const uint8_t c = FRxRing[static_cast<std::size_t>(FRxTail)];
        if (++FRxTail >= kSize)
            FRxTail = 0;
        return c;
    }
    void clear() { FRxHead = FRxTail = 0; }

    std::array<uint8_t, kSize> FRxRing{};
    int32_t FRxHead = 0;
    int32_t FRxTail = 0;
};

}  // namespace kf
