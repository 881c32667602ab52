#include "firmwareimage.h"

#include "firmware.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kf {

QString imageFolder(int binPathMode, const QString& iniPath)
{
    const QFileInfo ini(iniPath);
    if (binPathMode == 1)
        return ini.absolutePath();
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("APPDATA");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return base + QStringLiteral("/moriva/") + ini.completeBaseName();
}

bool ExtractImage(const QString& versionCode, const QString& filePath)
{
    QFile image(firmwareResourcePath(versionCode));
    if (!image.open(QIODevice::ReadOnly))
        return false;
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // Written beside the target and renamed only when complete.
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = image.readAll();
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace kf
