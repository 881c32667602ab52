/*
 * Wraps OpenSSL's one-shot digest and PBKDF2 calls in byte arrays; a failed call comes back as an
 * empty array.
 */
#include "digest.h"

#include <openssl/evp.h>

namespace sim {

namespace {
QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md, nullptr) != 1)
        return {};
    // EVP_Digest sets length to the real size, 16 bytes for MD5 and 32 for SHA-256; out has room
    // for the largest digest.
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}
}  // namespace

QByteArray md5(const QByteArray& data)
{
    return digest(EVP_md5(), data);
}

QByteArray sha256(const QByteArray& data)
{
    return digest(EVP_sha256(), data);
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength)
{
    QByteArray key(keyLength, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(), keyLength,
                                     reinterpret_cast<unsigned char*>(key.data()));
    // After a failure the buffer may still hold its initial zeros, which must not pass for a key.
    return ok == 1 ? key : QByteArray();
}

}  // namespace sim
