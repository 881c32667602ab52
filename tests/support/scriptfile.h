#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kf::test {

// Writes a file a test starts or hands over as a program (a script, a
// stand-in uploader); `runnable` gives the owner's run permission. False
// when any step failed.
inline bool writeScriptFile(const QString& path, const QByteArray& text, bool runnable)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return !runnable || f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace kf::test
