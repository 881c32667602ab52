#pragma once

#include <QString>
#include <optional>

namespace kf {

// Where the two passwords live. They are secrets: the settings file never
// holds them and no log line shows them.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // nullopt when nothing is stored or the store cannot be reached.
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
};

// The desktop's secret service (through QtKeychain). Where none runs, every
// call fails quickly and the caller keeps its values in memory only.
class KeychainSecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
};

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

}  // namespace kf
