#pragma once

#include "netadapters.h"

#include <QStringList>
#include <cstdint>
#include <vector>

namespace kf {

// The board's network: its address and netmask (most significant byte
// first), as the board reports them.
struct BoardNetwork {
    uint32_t address = 0;
    uint32_t netmask = 0;
};

// Whether an IPv4 address (most significant byte first) names one host: not
// 0.x.x.x, not a broadcast (the limited one, or the directed one of the
// network `netmask` gives) nor that network's own address, not multicast or
// reserved (224.0.0.0 and up).
// A loopback address is one: the simulator's board lives there.
bool isUnicastAddress(uint32_t address, uint32_t netmask);

// The mask the check uses: the board's own, or 255.255.255.0 when the board
// reported none or no valid one (a mask of zero would take every address in).
uint32_t usableNetmask(uint32_t netmask);

// Whether the PC holds an IPv4 address in the board's network on a Wi-Fi
// adapter, or on its loopback adapter (the simulator's board is on the PC
// itself). When it holds none,
// `linkLocalLines` lists the self-assigned (link-local) addresses of its
// Wi-Fi adapters ("IPv4:" + dotted address): the PC asked for an address on
// the board's access point and was given none.
bool CheckWiFiAddress(const std::vector<NetAdapter>& adapters, const BoardNetwork& board,
                      QStringList& linkLocalLines);

}  // namespace kf
