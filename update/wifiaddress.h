#pragma once

#include "netadapters.h"

#include <QStringList>
#include <vector>

namespace kf {

// Whether the PC's Wi-Fi adapter holds an address in the board's network.
// The last decisive address wins: one in the board's network makes it true,
// a self-assigned (link-local) one makes it false and is reported in
// `linkLocalLines` ("IPv4:" + dotted address).
bool CheckWiFiAddress(const std::vector<NetAdapter>& adapters, QStringList& linkLocalLines);

}  // namespace kf
