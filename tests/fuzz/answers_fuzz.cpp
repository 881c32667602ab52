// Well-formed frames with arbitrary contents straight into the answer
// dispatch and every report decoder. Through the receive path a fuzzer
// rarely guesses a right checksum; here every input is a frame that passed
// it, so the decoders see all the layouts a board could send.
#include "answerdecode.h"
#include "answerdispatch.h"
#include "frame.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte is the frame's code, the rest its data (as much as fits).
    static const uint8_t codes[] = {'0', '1', 'D', 'E', 'b', 'd', 'i', 'I', 'L', 'l', 'F'};
    const uint8_t code = codes[data[0] % sizeof codes];
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), int(size - 1 > 255 ? 255 : size - 1));
    const QByteArray frame = kf::buildFrame(0, code, payload);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(frame.size()));

    (void)kf::decodeAnswer(bytes);
    (void)kf::decodeTextReport(bytes);
    (void)kf::decodeDisplayBoardReport(bytes);
    (void)kf::decodeSecondUidReport(bytes);
    (void)kf::decodeTagReport(bytes);
    (void)kf::clockLine(bytes);
    return 0;
}
