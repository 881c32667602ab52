#include "passwords.h"

#include "clock.h"

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>

namespace kf {

namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("KestrelFlash");
const QString kApKey = QStringLiteral("AccessPointPassword");
const QString kUploadKey = QStringLiteral("UploadPassword");

// A secret service that does not answer must not hang the start of the tool.
constexpr Millis kKeychainTimeout = 10s;

// Runs one job to its end inside the event loop; true when it succeeded (or,
// with notFoundIsOk, found nothing to act on). The job deletes itself when it
// finishes, also after we gave up waiting; the context object cuts the
// connection to this frame then.
bool runJob(QKeychain::Job* job, bool notFoundIsOk = false,
            const std::function<void(QKeychain::Job*)>& onSuccess = {})
{
    bool done = false;
    bool ok = false;
    QObject context;
    QObject::connect(job, &QKeychain::Job::finished, &context, [&](QKeychain::Job* j) {
        done = true;
        ok = j->error() == QKeychain::NoError || (notFoundIsOk && j->error() == QKeychain::EntryNotFound);
        if (ok && onSuccess)
            onSuccess(j);
    });
    job->setInsecureFallback(false);  // never plain text on disk
    job->start();
    appClock().waitUntil([&] { return done; }, kKeychainTimeout);
    return ok;
}

}  // namespace

std::optional<QString> KeychainSecretStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    std::optional<QString> value;
    runJob(job, false, [&](QKeychain::Job* j) { value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData(); });
    return value;
}

bool KeychainSecretStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(value);
    return runJob(job);
}

bool KeychainSecretStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    return runJob(job, true);  // nothing stored is as good as removed
}

TPasswords LoadPasswords(SecretStore* store)
{
    TPasswords p;
    if (!store)
        return p;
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
    const bool ap = keep(kApKey, passwords.AccessPoint, kDefaultApPassword);
    const bool upload = keep(kUploadKey, passwords.Upload, kDefaultUploadPassword);
    return ap && upload;
}

}  // namespace kf
