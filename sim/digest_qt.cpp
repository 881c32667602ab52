#include "digest.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>

// The same digests from Qt, where no system crypto library is at hand (the
// Windows build of the uploader).
namespace sim {

QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength)
{
    if (iterations < 1 || keyLength < 1)
        return {};
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations,
                                              static_cast<quint64>(keyLength));
}

}  // namespace sim
