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

// The system's own store of secrets. Linux: the desktop's secret service
// (through QtKeychain); where none runs, every call fails quickly and the
// caller keeps its values in memory only. Windows: the Credential Manager,
// one generic credential of the user per key ("KestrelFlash/" + key).
class SystemSecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
};

// The service name the secrets are filed under.
inline const QString kSecretService = QStringLiteral("KestrelFlash");

}  // namespace kf
