#pragma once

#include "secretstore.h"

#include <QString>
#include <optional>

namespace kf {

inline const QString kDefaultApPassword = QStringLiteral("PelicanBox");
inline const QString kDefaultUploadPassword = QStringLiteral("KW5ZRN4072");

struct TPasswords {
    QString AccessPoint = kDefaultApPassword;  // the board's access point, shown to the user
    QString Upload = kDefaultUploadPassword;   // handed to the uploader
};

// The stored values, or the defaults for what is not stored. No store: the
// defaults.
TPasswords LoadPasswords(SecretStore* store);

// Keeps only what differs from the defaults: a value back at its default is
// removed from the store, so the store never holds a copy of a default.
// False when the store is missing or refused a change.
bool StorePasswords(SecretStore* store, const TPasswords& passwords);

// The password that unlocks a running station window, in the same store.
// There is none until a manager chooses one: no built-in value, since a
// default anyone can read locks nothing. Empty when none is stored (or
// there is no store).
QString LoadStationPassword(SecretStore* store);
// False when the store is missing or refused it; empty removes it.
bool StoreStationPassword(SecretStore* store, const QString& password);

}  // namespace kf
