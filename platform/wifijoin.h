#pragma once

#include "clock.h"

#include <QString>
#include <memory>

namespace kf {

// What one step of joining or giving back the Wi-Fi came to. `note` is a
// line for the log: the reason of a failure, or what was given back. It
// never holds the access point's password.
struct WifiStep {
    bool ok = false;
    QString note;
};

// Joins the PC's Wi-Fi interface to the board's access point by itself, so
// nobody has to click through the PC's Wi-Fi menu for every board, and gives
// the interface back to the connection it had before.
class WifiJoin {
public:
    virtual ~WifiJoin() = default;
    // Connects the interface to the access point and waits for the
    // connection, at most `timeout`. A failure gives back whatever it had
    // changed already.
    virtual WifiStep join(const QString& ssid, const QString& password, Millis timeout) = 0;
    // After a join: the connection the interface had before is active again
    // and the profile the join added is gone. Nothing to do without a join.
    virtual WifiStep restore() = 0;
};

// Why this system has no way to join by itself; empty where it has one.
// Asked before the board is touched, so that a run that needs the join is
// refused at its start rather than halfway through the board's update.
QString wifiJoinUnavailable();

// The system's way: NetworkManager on the system bus on Linux, through the
// named Wi-Fi interface ("wlan1") or, without one, the first usable one.
// Elsewhere (Windows) there is none yet and every join answers "not available".
std::unique_ptr<WifiJoin> createWifiJoin(const QString& interfaceName = {});

// A text with every occurrence of the secret masked, for texts that come
// from outside (a service's error message may quote what it was given).
QString withoutSecret(QString text, const QString& secret);

}  // namespace kf
