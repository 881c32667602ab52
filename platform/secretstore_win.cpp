#include "secretstore.h"

#include <qt_windows.h>
#include <wincred.h>

#include <string>

namespace kf {

namespace {
std::wstring targetName(const QString& key)
{
    return (kSecretService + QLatin1Char('/') + key).toStdWString();
}
}  // namespace

// The value is kept as UTF-16 without a terminator, the way the system's own
// credential dialogs keep a password.
std::optional<QString> SystemSecretStore::read(const QString& key)
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(targetName(key).c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    const QString value = QString::fromUtf16(reinterpret_cast<const char16_t*>(credential->CredentialBlob),
                                             qsizetype(credential->CredentialBlobSize / sizeof(char16_t)));
    CredFree(credential);
    return value;
}

bool SystemSecretStore::write(const QString& key, const QString& value)
{
    std::wstring target = targetName(key);
    std::wstring user = key.toStdWString();
    std::wstring blob = value.toStdWString();
    // The system's limit, checked here too: not every implementation of the
    // call refuses a longer value, and a cut password would be a wrong one.
    if (blob.size() * sizeof(wchar_t) > CRED_MAX_CREDENTIAL_BLOB_SIZE)
        return false;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = DWORD(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // This user on this PC only: the passwords belong to the PC's boards,
    // not to a roaming profile.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool ok = CredWriteW(&credential, 0) != FALSE;
    SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
    return ok;
}

bool SystemSecretStore::remove(const QString& key)
{
    // Nothing stored is as good as removed.
    return CredDeleteW(targetName(key).c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND;
}

}  // namespace kf
