#include "firmwareimage.h"

#include "firmware.h"
#include "hostsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <array>
#include <filesystem>
#include <system_error>

namespace kf {

QString imageFolder(int binPathMode, const QString& iniPath)
{
    const QFileInfo ini(iniPath);
    if (binPathMode == 1)
        return ini.absolutePath();
    return userDataFolder() + QStringLiteral("/moriva/") + ini.completeBaseName();
}

bool ExtractImage(const QString& versionCode, const QString& filePath, QString* why)
{
    const auto fail = [why](const QString& what, const QString& reason) {
        if (why)
            *why = what + QStringLiteral(": ") + reason;
        return false;
    };
    QFile image(firmwareResourcePath(versionCode));
    if (!image.open(QIODevice::ReadOnly))
        return fail(image.fileName(), image.errorString());
    // Through the file system library for its reason: QDir only says no.
    const QFileInfo target(filePath);
    const QString folder = target.absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(QFileInfo(folder).filesystemFilePath(), ec);
    if (ec)
        return fail(folder, QString::fromLocal8Bit(ec.message()));
    // Written under a temporary name beside the target and renamed only when
    // complete, so the uploader never sees half an image. Not synced to the
    // disk first: the file lives for one run and is deleted after it, and a
    // crash loses nothing a new run would not write again.
    QString written;
    {
        QTemporaryFile out(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
        if (!out.open())
            return fail(filePath, out.errorString());
        // In chunks straight from the resource: the image is never held whole.
        std::array<char, 64 * 1024> chunk{};
        for (;;) {
            const qint64 n = image.read(chunk.data(), qint64(chunk.size()));
            if (n < 0)
                return fail(image.fileName(), image.errorString());
            if (n == 0)
                break;
            if (out.write(chunk.data(), n) != n)
                return fail(filePath, out.errorString());
        }
        // The flush is checked before the rename: a buffered tail lost to a
        // full disk would otherwise leave a cut image for the uploader.
        if (!out.flush())
            return fail(filePath, out.errorString());
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
        out.setAutoRemove(false);
        written = out.fileName();
    }  // A temporary file's close() keeps it open; Windows renames no open file.
    // Replaces an image a crashed run left behind in one step.
    std::error_code error;
    std::filesystem::rename(QFileInfo(written).filesystemFilePath(), target.filesystemAbsoluteFilePath(), error);
    if (error) {
        QFile::remove(written);
        return fail(filePath, QString::fromLocal8Bit(error.message()));
    }
    return true;
}

}  // namespace kf
