#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <map>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace kf::test {

#ifdef Q_OS_WIN
// What stands under a path, as a test compares it before and after a write:
// its attributes (a link, a folder), its file number (the same file, not a
// new one under its name), where a link points, a regular file's bytes.
struct FileState {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    quint64 fileNumber = 0;
    QByteArray linkTarget;
    QByteArray bytes;
    bool operator==(const FileState&) const = default;
};

inline FileState fileState(const QString& path)
{
    FileState state;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE h = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return state;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        state.attributes = info.dwFileAttributes;
        state.fileNumber = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        state.linkTarget = fi.symLinkTarget().toUtf8();
    } else if (fi.isFile()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            state.bytes = f.readAll();
    }
    return state;
}
#else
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
#endif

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

// A symbolic link at `path` to `target`; false where none can be made (on
// Windows it needs developer mode or an administrator, and Wine makes none).
inline bool makeLink(const QString& path, const QString& target)
{
#ifdef Q_OS_WIN
    const std::wstring link = QDir::toNativeSeparators(path).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    CreateSymbolicLinkW(link.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return QFileInfo(path).isSymLink();
#else
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
#endif
}

// Puts one at `path` (what a link points at goes into `aside`); false where
// the system has no such thing (Windows keeps no named pipe or device node
// in a folder) or it cannot be made here. The device is a node of our own as
// root (a failing guard then harms no system file), else /dev/null, which
// only root could replace.
inline bool makeForeign(Foreign kind, const QString& path, const QDir& aside)
{
    const auto linkTo = [&](const QString& target) { return makeLink(path, target); };
    switch (kind) {
    case Foreign::NamedPipe:
#ifdef Q_OS_WIN
        return false;
#else
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
    case Foreign::TwoMegabytes: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(2 * 1024 * 1024, 'x')) == 2 * 1024 * 1024;
    }
    case Foreign::LinkToDevice: {
#ifdef Q_OS_WIN
        return false;
#else
        const QString node = aside.filePath(QStringLiteral("null-device"));
        if (::geteuid() == 0)
            return ::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 && linkTo(node);
        return linkTo(QStringLiteral("/dev/null"));
#endif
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
