#pragma once

#include <QtGlobal>
#include <functional>

namespace kf {

// The modem control lines a serial port drives towards the board.
enum ModemLine : unsigned {
    ModemDtr = 1u << 0,
    ModemRts = 1u << 1,
};

// Drops the given lines of the open serial device `handle` in one request,
// so the board never sees one of them without the other: with the usual
// auto-reset wiring, RTS asserted while DTR is not holds the chip in reset.
// False where the device has no modem lines (a pseudo-terminal) or the
// system has no such request; the caller then drops RTS before DTR.
bool clearModemLines(qintptr handle, unsigned lines);

// The system request behind clearModemLines: (handle, request, line bits)
// -> 0 or -1, as ioctl. Tests replace it to see what reaches the device.
using ModemLineRequest = std::function<int(qintptr handle, unsigned long request, int* bits)>;

// The request a test put in place; nullptr when the system's own is used.
ModemLineRequest* modemLineRequest();

class ModemLineOverride {
public:
    explicit ModemLineOverride(ModemLineRequest request);
    ~ModemLineOverride();
    ModemLineOverride(const ModemLineOverride&) = delete;
    ModemLineOverride& operator=(const ModemLineOverride&) = delete;

private:
    ModemLineRequest request_;
    ModemLineRequest* previous_;
};

}  // namespace kf
