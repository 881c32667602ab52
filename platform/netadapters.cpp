/*
 * Turns recorded adapter table entries into adapters by checking and converting their raw address
 * bytes, with no system call.
 */
#include "netadapters.h"

namespace kf {

std::vector<NetAdapter> adaptersFromTable(const std::vector<AdapterTableEntry>& table)
{
    std::vector<NetAdapter> adapters;
    for (const AdapterTableEntry& entry : table) {
        NetAdapter a{entry.friendlyName, entry.friendlyName.contains(QStringLiteral("Wi-Fi")), {}};
        for (const AdapterTableEntry::Unicast& u : entry.unicast) {
            const auto* bytes = reinterpret_cast<const quint8*>(u.address.constData());
            // The size is checked before a byte is read. The first byte is the highest: C0 A8 01
            // 02 gives 0xC0A80102, 192.168.1.2.
            if (u.family == kTableIPv4 && u.address.size() == 4)
                a.addresses << QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 |
                                            quint32(bytes[2]) << 8 | quint32(bytes[3]));
            else if (u.family == kTableIPv6 && u.address.size() == 16)
                a.addresses << QHostAddress(bytes);
        }
        adapters.push_back(std::move(a));
    }
    return adapters;
}

}  // namespace kf
