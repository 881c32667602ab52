/*
 * Compares the PC's IPv4 addresses with the board's under one mask and stops at the first match.
 * Link-local Wi-Fi addresses met on the way are reported only when nothing matches.
 */
#include "wifiaddress.h"

namespace kf {

namespace {
constexpr uint32_t kCommonNetmask = 0xFFFFFF00;  // 255.255.255.0
const QHostAddress kLinkLocal(QStringLiteral("169.254.0.0"));
constexpr int kLinkLocalPrefix = 16;

bool inBoardNetwork(const QHostAddress& pc, const BoardNetwork& board, uint32_t mask)
{
    // Every 127.x address is the PC's own, whichever one lo lists.
    if (pc.isLoopback() && QHostAddress(board.address).isLoopback())
        return true;
    return (pc.toIPv4Address() & mask) == (board.address & mask);
}
}  // namespace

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
            if (inBoardNetwork(address, board, mask))
                return true;
            if (adapter.wifi && address.isInSubnet(kLinkLocal, kLinkLocalPrefix))
                linkLocal << QStringLiteral("IPv4:") + address.toString();
        }
    }
    // Appended, so the caller's earlier lines stay; a match returns before this and leaves the
    // list untouched.
    linkLocalLines << linkLocal;
    return false;
}

}  // namespace kf
