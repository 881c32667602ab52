#include "wifiaddress.h"

#include <algorithm>

namespace kf {

namespace {
constexpr uint32_t kCommonNetmask = 0xFFFFFF00;  // 255.255.255.0
const QHostAddress kLinkLocal(QStringLiteral("169.254.0.0"));
constexpr int kLinkLocalPrefix = 16;

// The PC joins the board's access point through a Wi-Fi adapter; a board on
// the PC itself (the simulator) is reached through the loopback adapter, the
// one that holds a loopback address. A wired adapter that happens to be in a
// network of the same numbers is not the board's.
bool reachesBoard(const NetAdapter& adapter)
{
    return adapter.wifi || std::any_of(adapter.addresses.begin(), adapter.addresses.end(),
                                       [](const QHostAddress& a) { return a.isLoopback(); });
}

bool inBoardNetwork(const QHostAddress& pc, const BoardNetwork& board, uint32_t mask)
{
    // Every 127.x address is the PC's own, whichever one lo lists.
    if (pc.isLoopback() && QHostAddress(board.address).isLoopback())
        return true;
    return (pc.toIPv4Address() & mask) == (board.address & mask);
}
}  // namespace

bool isUnicastAddress(uint32_t address, uint32_t netmask)
{
    const uint32_t host = ~usableNetmask(netmask);
    if ((address >> 24) == 0 || (address >> 28) >= 0xE)
        return false;
    // Every 127.x address is one host: the PC itself.
    return (address >> 24) == 127 || ((address & host) != host && (address & host) != 0);
}

uint32_t usableNetmask(uint32_t netmask)
{
    const bool contiguous = (~netmask & (~netmask + 1)) == 0;  // ones, then zeros only
    return netmask != 0 && contiguous ? netmask : kCommonNetmask;
}

bool CheckWiFiAddress(const std::vector<NetAdapter>& adapters, const BoardNetwork& board, QStringList& linkLocalLines)
{
    const uint32_t mask = usableNetmask(board.netmask);
    QStringList linkLocal;
    for (const NetAdapter& adapter : adapters) {
        for (const QHostAddress& address : adapter.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (reachesBoard(adapter) && inBoardNetwork(address, board, mask))
                return true;
            if (adapter.wifi && address.isInSubnet(kLinkLocal, kLinkLocalPrefix))
                linkLocal << QStringLiteral("IPv4:") + address.toString();
        }
    }
    linkLocalLines << linkLocal;
    return false;
}

}  // namespace kf
