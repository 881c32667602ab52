#include "secretstore.h"

#include "clock.h"

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>

namespace kf {

namespace {

using namespace std::chrono_literals;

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

std::optional<QString> SystemSecretStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(kSecretService);
    job->setKey(key);
    std::optional<QString> value;
    runJob(job, false, [&](QKeychain::Job* j) { value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData(); });
    return value;
}

bool SystemSecretStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(kSecretService);
    job->setKey(key);
    job->setTextData(value);
    return runJob(job);
}

bool SystemSecretStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(kSecretService);
    job->setKey(key);
    return runJob(job, true);  // nothing stored is as good as removed
}

}  // namespace kf
