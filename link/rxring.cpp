#include "rxring.h"

#include <cstring>

namespace kf {

void RxRing::store(const uint8_t* bytes, int count)
{
    // A delivery larger than the ring would overtake itself; only its last
    // kSize bytes could survive anyway.
    while (count > kSize) {
        store(bytes, kSize);
        bytes += kSize;
        count -= kSize;
    }
    if (count <= 0)
        return;
    if (FRxHead + count <= kSize) {
        std::memcpy(FRxRing.data() + FRxHead, bytes, static_cast<size_t>(count));
        FRxHead += count;
    } else {
        const int first = kSize - FRxHead;
        std::memcpy(FRxRing.data() + FRxHead, bytes, static_cast<size_t>(first));
        std::memcpy(FRxRing.data(), bytes + first, static_cast<size_t>(count - first));
        FRxHead = count - first;
    }
    if (FRxHead >= kSize)
        FRxHead = 0;
}

int RxRing::pending() const
{
    if (FRxHead > FRxTail)
        return FRxHead - FRxTail;
    if (FRxHead < FRxTail)
        return kSize - FRxTail + FRxHead;
    return 0;
}

}  // namespace kf
