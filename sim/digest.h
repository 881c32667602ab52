#pragma once

#include <QByteArray>

namespace sim {

// Digests the board's update path needs, from the system's crypto library.
QByteArray md5(const QByteArray& data);
QByteArray sha256(const QByteArray& data);
// PBKDF2 with HMAC-SHA-256; an empty result means the library refused.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength);

}  // namespace sim
