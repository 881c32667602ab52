#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kf::test {

// What stands under a path, as a test compares it before and after a write:
// its kind, its inode, where a link points, a regular file's bytes.
struct FileState {
    mode_t type = 0;
    ino_t inode = 0;
    QByteArray linkTarget;
    QByteArray bytes;
    bool operator==(const FileState&) const = default;
};

inline FileState fileState(const QString& path)
{
    struct stat st {};
    FileState state;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.type = st.st_mode & S_IFMT;
    state.inode = st.st_ino;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
        state.linkTarget = QByteArray(target, n > 0 ? int(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            state.bytes = f.readAll();
    }
    return state;
}

// Every entry of a folder (temporary files, pipes and nodes included) with its state.
inline std::map<QString, FileState> folderState(const QDir& dir)
{
    std::map<QString, FileState> states;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        states[name] = fileState(dir.filePath(name));
    return states;
}

// Things a user or the system may have put where the program writes a file,
// none of which it may write over.
enum class Foreign { NamedPipe, TwoMegabytes, LinkToDevice, LinkToFile, DanglingLink, Folder };
inline constexpr Foreign kForeignKinds[] = {Foreign::NamedPipe,    Foreign::TwoMegabytes, Foreign::LinkToDevice,
                                            Foreign::LinkToFile,   Foreign::DanglingLink, Foreign::Folder};

inline const char* foreignName(Foreign kind)
{
    switch (kind) {
    case Foreign::NamedPipe: return "named pipe";
    case Foreign::TwoMegabytes: return "2 MB file";
    case Foreign::LinkToDevice: return "link to a device node";
    case Foreign::LinkToFile: return "link to a regular file";
    case Foreign::DanglingLink: return "link to nothing";
    case Foreign::Folder: return "folder";
    }
    return "";
}

// Puts one at `path` (what a link points at goes into `aside`). The device
// is a node of our own as root (a failing guard then harms no system file),
// else /dev/null, which only root could replace.
inline bool makeForeign(Foreign kind, const QString& path, const QDir& aside)
{
    const QByteArray name = QFile::encodeName(path);
    const auto linkTo = [&](const QString& target) {
        return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0;
    };
    switch (kind) {
    case Foreign::NamedPipe: return ::mkfifo(name.constData(), 0600) == 0;
    case Foreign::TwoMegabytes: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(2 * 1024 * 1024, 'x')) == 2 * 1024 * 1024;
    }
    case Foreign::LinkToDevice: {
        const QString node = aside.filePath(QStringLiteral("null-device"));
        if (::geteuid() == 0)
            return ::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 && linkTo(node);
        return linkTo(QStringLiteral("/dev/null"));
    }
    case Foreign::LinkToFile: {
        const QString target = aside.filePath(QStringLiteral("elsewhere.ini"));
        QFile f(target);
        return f.open(QIODevice::WriteOnly) && f.write("[Mine]\nkept=1\n") > 0 && (f.close(), linkTo(target));
    }
    case Foreign::DanglingLink: return linkTo(aside.filePath(QStringLiteral("not-there")));
    case Foreign::Folder: return QDir().mkdir(path);
    }
    return false;
}

}  // namespace kf::test
