#pragma once

#include "boardstate.h"

#include <QByteArray>

namespace sim {

// The update protocol's challenge-response. Classic: a 32-hex-digit nonce and
// MD5(MD5hex(password) ":" nonce ":" cnonce). Current: a 64-hex-digit nonce,
// key = PBKDF2-HMAC-SHA256(SHA256hex(password), nonce ":" cnonce, 10000 rounds)
// and SHA256hex(keyhex ":" nonce ":" cnonce); firmware that stores the MD5 of
// the password uses MD5hex(password) in the key instead. All texts are
// lower-case hex.
inline constexpr int kOtaPbkdf2Iterations = 10000;
inline constexpr int kOtaKeyLength = 32;

// The scheme a nonce asks for, by its length; None for anything else.
AuthScheme schemeOfNonce(const QByteArray& nonce);
// A fresh random nonce (or client nonce) of the scheme's length.
QByteArray makeNonce(AuthScheme scheme);
QByteArray otaAuthResponse(AuthScheme scheme, const QByteArray& password, const QByteArray& nonce,
                           const QByteArray& cnonce, PasswordHash hash = PasswordHash::Sha256);

}  // namespace sim
