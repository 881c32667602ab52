/*
 * Reads the Windows adapter table and copies it into plain entries, which adaptersFromTable() then
 * turns into the adapter list. The system's records point into one buffer, so everything needed is
 * copied out before that buffer goes.
 */
#include "netadapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

namespace kf {

// The shared header spells the families as plain numbers; the build stops here should they differ
// from the Windows headers.
static_assert(AF_INET == kTableIPv4 && AF_INET6 == kTableIPv6);

namespace {
std::vector<AdapterTableEntry> readAdapterTable()
{
    // The usual pair of calls: the size first, then the table. A table that
    // grew in between, or any other answer, reads as no adapters.
    ULONG size = 0;
    // Without a buffer the call can only report the size it needs, so ERROR_BUFFER_OVERFLOW is the
    // answer that lets the reading go on.
    if (GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW ||
        size == 0)
        return {};
    QByteArray buffer(qsizetype(size), '\0');
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, first, &size) != NO_ERROR)
        return {};
    std::vector<AdapterTableEntry> table;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter; adapter = adapter->Next) {
        AdapterTableEntry entry{QString::fromWCharArray(adapter->FriendlyName ? adapter->FriendlyName : L""), {}};
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = adapter->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* address = u->Address.lpSockaddr;
            if (!address)
                continue;
            if (address->sa_family == AF_INET) {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
                // The address already lies in network order, so its bytes are copied unswapped, as
                // adaptersFromTable() expects them.
                entry.unicast.push_back(
                    {kTableIPv4, QByteArray(reinterpret_cast<const char*>(&v4->sin_addr), sizeof(v4->sin_addr))});
            } else if (address->sa_family == AF_INET6) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
                entry.unicast.push_back(
                    {kTableIPv6, QByteArray(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof(v6->sin6_addr))});
            } else {
                // Kept without bytes; adaptersFromTable() skips the address but still lists the
                // adapter.
                entry.unicast.push_back({int(address->sa_family), {}});
            }
        }
        table.push_back(std::move(entry));
    }
    return table;
}
}  // namespace

std::vector<NetAdapter> listNetAdapters()
{
    return adaptersFromTable(readAdapterTable());
}

}  // namespace kf
