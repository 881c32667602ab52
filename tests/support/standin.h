#pragma once

#include "uploaderfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

// The stand-in program (tests/support/standin.cpp): a target that uses this
// header defines KF_STANDIN_PATH as its path.
namespace kf::test {

inline QString standInPath()
{
    return QFileInfo(QStringLiteral(KF_STANDIN_PATH)).absoluteFilePath();
}

// A copy of the stand-in at `path` (the system's program suffix added) that
// runs `steps` whatever arguments it is given; the copy's path, or empty
// when it could not be made.
inline QString copyStandIn(const QString& path, const QStringList& steps)
{
    const QString copy = path + kProgramSuffix;
    QFile plan(copy + QStringLiteral(".plan"));
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(steps)).toJson();
    if (!QFile::copy(standInPath(), copy) || !plan.open(QIODevice::WriteOnly) || plan.write(json) != json.size())
        return {};
    return copy;
}

}  // namespace kf::test
