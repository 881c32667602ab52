/*
 * Makes the challenge and the matching response for an update login. The caller draws a nonce with
 * makeNonce, keeps it, and compares the uploader's reply with otaAuthResponse over that nonce and
 * the uploader's cnonce. Nothing is remembered between calls.
 */
#include "otaauth.h"

#include "digest.h"

#include <QRandomGenerator>

namespace sim {

AuthScheme schemeOfNonce(const QByteArray& nonce)
{
    if (nonce.size() == 32)
        return AuthScheme::Md5;
    if (nonce.size() == 64)
        return AuthScheme::Sha256;
    return AuthScheme::None;
}

QByteArray makeNonce(AuthScheme scheme)
{
    QByteArray seed(32, '\0');
    // fillRange counts 32-bit words, so 32 bytes are 8 words.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), seed.size() / 4);
    return (scheme == AuthScheme::Md5 ? md5(seed) : sha256(seed)).toHex();
}

QByteArray otaAuthResponse(AuthScheme scheme, const QByteArray& password, const QByteArray& nonce,
                           const QByteArray& cnonce, PasswordHash hash)
{
    const QByteArray tail = ":" + nonce + ":" + cnonce;
    switch (scheme) {
    case AuthScheme::Md5:
        return md5(md5(password).toHex() + tail).toHex();
    case AuthScheme::Sha256: {
        const QByteArray stored =
            hash == PasswordHash::Md5 ? md5(password).toHex() : sha256(password).toHex();
        const QByteArray key =
            pbkdf2Sha256(stored, nonce + ":" + cnonce, kOtaPbkdf2Iterations, kOtaKeyLength);
        return sha256(key.toHex() + tail).toHex();
    }
    case AuthScheme::None:
        break;
    }
    // Reached for None: there is nothing to prove, so the response is empty.
    return {};
}

}  // namespace sim
