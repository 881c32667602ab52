#pragma once

#include <QString>
#include <cstdint>

namespace kf {

// The board's access point and over-the-air end point.
struct TOtaAccessPoint {
    QString Ssid;
    QString Password;   // shown to the user; a setting of the tool, never read from the board
    uint16_t Port = 0;
    uint32_t IpAddr = 0;  // most significant byte = first number of the dotted form
};

// The board's Wi-Fi and TCP/IP parameters.
struct TCPIPPARAM {
    QString WIFI_SSID;
    QString WIFI_PASSWD;
    uint8_t NetFlags = 0;
    uint32_t NetMASK = 0;
    uint16_t TCPPort = 0;
    uint32_t TCPAddr = 0;
    uint16_t TCPServPort = 0;
    uint32_t TCPServAddr = 0;
    uint32_t GeteWayAddr = 0;
    uint32_t DNSAddr = 0;
};

// Operation mode word: bits 0-2 are the mode, 0 is USB mode.
inline constexpr uint16_t OP_MODE_USB = 0;
inline constexpr uint16_t kModeBits = 0x7;

// An IPv4 address as four decimal numbers, most significant byte first.
inline QString dottedAddress(uint32_t a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
}

}  // namespace kf
