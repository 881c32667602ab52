#include "appendfile.h"

#include "guardedfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kf {

namespace {
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

std::optional<QString> appendWhole(const QString& path, const std::function<QByteArray(bool empty)>& bytes,
                                   Millis lockWait)
{
    // Never through a link: the line would land in whatever it points at.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == ELOOP ? writeRefusalText(WriteRefusal::Link) : systemReason();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return writeRefusalText(WriteRefusal::NotRegular);
    // The check for an empty file and the append that follows belong together.
    // No lock call that blocks: a program holding the lock must not hold
    // the event loop (and a signal) with it.
    constexpr Millis kLockRetry{20};
    const uint32_t since = appClock().tickCount();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return systemReason();
        if (runStopSignal() != 0)
            return QStringLiteral("終了の指示でロック待ちを中止");
        if (Millis(ticksSince(since, appClock().tickCount())) >= lockWait)
            return QStringLiteral("ほかのプログラムがロックしたまま（%1 秒待ちました）").arg(lockWait.count() / 1000.0);
        appClock().pumpExternal(kLockRetry);
    }
    if (::fstat(fd, &st) != 0)
        return systemReason();
    QByteArray data = bytes(st.st_size == 0);
    char last = '\n';
    if (st.st_size > 0 && (::pread(fd, &last, 1, st.st_size - 1) != 1 || last != '\n'))
        data.prepend("\r\n");
    const ssize_t n = ::write(fd, data.constData(), size_t(data.size()));
    if (n == ssize_t(data.size()))
        return std::nullopt;
    const QString why = n < 0 ? systemReason() : QStringLiteral("途中まで");
    if (n > 0 && ::ftruncate(fd, st.st_size) != 0)
        return why + QStringLiteral("、途中までの行が残っています");
    return why;
}

}  // namespace kf
