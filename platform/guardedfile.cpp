#include "guardedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace kf {

namespace {
constexpr QFileDevice::Permissions kNewFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}  // namespace

QString writeRefusalText(WriteRefusal refusal)
{
    switch (refusal) {
    case WriteRefusal::Link: return QStringLiteral("リンクのため書き込みません");
    case WriteRefusal::NotRegular: return QStringLiteral("通常のファイルではないため書き込みません");
    case WriteRefusal::TooLarge: return QStringLiteral("大きすぎるため書き込みません");
    case WriteRefusal::ReadOnly: return QStringLiteral("書き込みが禁止されています");
    case WriteRefusal::None: break;
    }
    return {};
}

std::optional<QString> writeFileWhole(const QString& path, qint64 maxBytes, Durability durability,
                                      const FileFiller& fill)
{
    const WriteRefusal refusal = writeRefusal(path, maxBytes);
    if (refusal != WriteRefusal::None)
        return writeRefusalText(refusal);
    const QFileInfo target(path);
    const QFileDevice::Permissions permissions = target.exists() ? target.permissions() : kNewFilePermissions;
    QString written;
    {
        QTemporaryFile out(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
        if (!out.open())
            return out.errorString();
        if (auto why = fill(out))
            return why;
        // Qt's own save would rename even after a buffered write failed (disk
        // full): the flush and the device's error are checked here instead.
        if (!out.flush() || out.error() != QFileDevice::NoError)
            return out.errorString();
        if (out.size() > maxBytes)
            return writeRefusalText(WriteRefusal::TooLarge);
        out.setPermissions(permissions);
        out.setAutoRemove(false);
        written = out.fileName();
    }  // A temporary file's close() keeps it open; Windows renames no open file.
    const auto failed = [&written](const QString& why) {
        QFile::remove(written);
        return std::optional<QString>(why);
    };
    if (durability == Durability::Synced && !syncFileToDisk(written))
        return failed(QStringLiteral("ディスクへの書き込みを確認できません"));
    // The rename replaces whatever is under the name now, a link put there
    // since the check included, and never writes through it.
    std::error_code error;
    std::filesystem::rename(QFileInfo(written).filesystemFilePath(), target.filesystemAbsoluteFilePath(), error);
    if (error)
        return failed(QString::fromLocal8Bit(error.message()));
    if (durability == Durability::Synced && !syncFolderToDisk(target.absolutePath()))
        return QStringLiteral("ディスクへの書き込みを確認できません");
    return std::nullopt;
}

std::optional<QString> writeFileWhole(const QString& path, const QByteArray& bytes, qint64 maxBytes)
{
    return writeFileWhole(path, maxBytes, Durability::Synced, [&bytes](QFileDevice& out) -> std::optional<QString> {
        if (out.write(bytes) != bytes.size())
            return out.errorString();
        return std::nullopt;
    });
}

}  // namespace kf
