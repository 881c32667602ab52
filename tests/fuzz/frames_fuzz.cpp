// Arbitrary bytes through the receive path: ring deliveries of varying size,
// the frame assembler, and the answer dispatcher with its report decoders.
#include "answerdispatch.h"
#include "frameassembler.h"
#include "rxring.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the delivery size, so splits fall everywhere.
    const size_t chunk = size_t(data[0] % 64) + 1;
    ++data;
    --size;

    kf::RxRing ring;
    kf::FrameAssembler assembler;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        ring.store(data + at, int(n));
        assembler.bytesArrived();
        while (ring.pending() > 0) {
            const auto step = assembler.push(ring.take());
            if (step == kf::FrameAssembler::Step::None)
                continue;
            const auto frame = assembler.frame();
            if (frame.size() < 7 || frame.size() > 262 || frame.back() != 0x0D)
                std::abort();
            if (step == kf::FrameAssembler::Step::Good)
                (void)kf::decodeAnswer(frame);
        }
        assembler.idlePass();
    }
    return 0;
}
