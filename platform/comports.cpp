#include "comports.h"

#include "inifile.h"

#include <QDir>
#include <QFileInfo>

namespace kf {

QString devicePathForCom(int comNumber, const QString& settingsFolder)
{
    const IniFile table = IniFile::load(QDir(settingsFolder).filePath(QStringLiteral("comports.ini")));
    const QString identity = table.readString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(comNumber), {});
    if (!identity.isEmpty()) {
        const QString resolved = QFileInfo(identity).canonicalFilePath();
        return resolved.isEmpty() ? identity : resolved;
    }
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

}  // namespace kf
