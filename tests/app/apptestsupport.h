#pragma once

#include "passwords.h"

#include <QMap>

namespace kf::test {

// A secret store in memory; refuses changes when told to (a missing service).
class MemorySecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& key) override
    {
        return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
    bool write(const QString& key, const QString& value) override
    {
        if (refuse)
            return false;
        values.insert(key, value);
        return true;
    }
    bool remove(const QString& key) override
    {
        if (refuse)
            return false;
        values.remove(key);
        return true;
    }

    QMap<QString, QString> values;
    bool refuse = false;
};

}  // namespace kf::test
