#include "guardedfile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kf {

WriteRefusal writeRefusal(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Not there (or not to be seen): the write itself then says why not.
    if (::lstat(name.constData(), &st) != 0)
        return WriteRefusal::None;
    if (S_ISLNK(st.st_mode))
        return WriteRefusal::Link;
    if (!S_ISREG(st.st_mode))
        return WriteRefusal::NotRegular;
    if (maxBytes >= 0 && st.st_size > maxBytes)
        return WriteRefusal::TooLarge;
    // The owner's write bit is the file's read-only attribute, for root too.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(name.constData(), W_OK) != 0)
        return WriteRefusal::ReadOnly;
    return WriteRefusal::None;
}

bool syncFileToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncFolderToDisk(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems keep no folder to sync and say so: nothing is lost there.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

ReadRefusal openSmallRegularFile(QFile& file, const QString& path, qint64 maxBytes)
{
    // Opened without blocking (a named pipe with no writer would hold the
    // start for ever), then judged by what was opened, not by its name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadRefusal::Missing : ReadRefusal::Unreadable;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadRefusal::NotRegular;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return ReadRefusal::TooLarge;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadRefusal::Unreadable;
    }
    return ReadRefusal::None;
}

}  // namespace kf
