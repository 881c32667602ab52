#include "passwords.h"

namespace kf {

namespace {
const QString kApKey = QStringLiteral("AccessPointPassword");
const QString kUploadKey = QStringLiteral("UploadPassword");
const QString kStationKey = QStringLiteral("StationPassword");
}  // namespace

TPasswords LoadPasswords(SecretStore* store)
{
    TPasswords p;
    if (!store)
        return p;
    // An empty stored value counts as not stored and leaves the default in place.
    if (auto v = store->read(kApKey); v && !v->isEmpty())
        p.AccessPoint = *v;
    if (auto v = store->read(kUploadKey); v && !v->isEmpty())
        p.Upload = *v;
    return p;
}

bool StorePasswords(SecretStore* store, const TPasswords& passwords)
{
    if (!store)
        return false;
    const auto keep = [store](const QString& key, const QString& value, const QString& def) {
        return value == def ? store->remove(key) : store->write(key, value);
    };
    // Both changes are tried before the results are combined, so a refused first one does not skip
    // the second; false can therefore mean that one of them was kept.
    const bool ap = keep(kApKey, passwords.AccessPoint, kDefaultApPassword);
    const bool upload = keep(kUploadKey, passwords.Upload, kDefaultUploadPassword);
    return ap && upload;
}

QString LoadStationPassword(SecretStore* store)
{
    if (!store)
        return {};
    return store->read(kStationKey).value_or(QString());
}

bool StoreStationPassword(SecretStore* store, const QString& password)
{
    if (!store)
        return false;
    return password.isEmpty() ? store->remove(kStationKey) : store->write(kStationKey, password);
}

}  // namespace kf
