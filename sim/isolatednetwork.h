#pragma once

#include <QHostAddress>

namespace sim {

// Where the simulated board may take its address and serve its peers:
// loopback anywhere; any unicast IPv4 address only where this machine's one
// network interface is `lo` (a network namespace made for a test or a
// demonstration, where such an address reaches nothing outside). Never on a
// network others share.
bool addressStaysHere(const QHostAddress& address);

}  // namespace sim
