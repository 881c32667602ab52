#pragma once

#include "frame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ostream>
#include <span>

// Readable test failures for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

namespace kf::test {

// An answer frame from ID 0 with the given code and hex data ("90 31 30").
inline QByteArray answer(char code, const char* hexData = "")
{
    return buildFrame(0, static_cast<uint8_t>(code), QByteArray::fromHex(hexData));
}

inline std::span<const uint8_t> bytesOf(const QByteArray& b)
{
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

}  // namespace kf::test
