#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

namespace kf::test {

// The variable that moves the user's state folder (where a mode record goes
// when the settings folder takes none), so no test reads a record from, or
// leaves one in, the user's own folder.
#ifdef Q_OS_WIN
inline constexpr char kStateFolderVariable[] = "LOCALAPPDATA";
#else
inline constexpr char kStateFolderVariable[] = "XDG_STATE_HOME";
#endif

// The user's state folder is `path` for as long as this lives.
class StateFolder {
public:
    explicit StateFolder(const QString& path) : old_(qgetenv(kStateFolderVariable))
    {
        qputenv(kStateFolderVariable, QDir::toNativeSeparators(path).toUtf8());
    }
    ~StateFolder() { qputenv(kStateFolderVariable, old_); }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

private:
    QByteArray old_;
};

}  // namespace kf::test
