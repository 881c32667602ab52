#include "firmwareimage.h"

#include "firmware.h"
#include "hostsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
    const QString folder = QFileInfo(filePath).absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec)
        return fail(folder, QString::fromLocal8Bit(ec.message()));
    // Written beside the target and renamed only when complete. The flush is
    // checked here: commit() would rename a file whose buffered tail was lost
    // to a full disk, and the uploader would send a cut image.
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(filePath, out.errorString());
    const QByteArray bytes = image.readAll();
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return fail(filePath, reason);
    }
    if (!out.commit())
        return fail(filePath, out.errorString());
    return true;
}

}  // namespace kf
