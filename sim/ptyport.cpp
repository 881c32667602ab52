#include "ptyport.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {
constexpr int kReadChunk = 4096;
}  // namespace

PtyPort::PtyPort(QObject* parent) : kf::Transport(parent) {}

PtyPort::~PtyPort()
{
    close();
}

bool PtyPort::open()
{
    if (master_ >= 0)
        return true;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0)
        return false;
    const char* name = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
    const int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    if (slave < 0) {
        ::close(master);
        return false;
    }
    // Raw from the start: no echo, no line editing, whatever the program sets later.
    termios raw{};
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    master_ = master;
    slave_ = slave;
    devicePath_ = QString::fromLocal8Bit(name);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyPort::readMaster);
    return true;
}

void PtyPort::close()
{
    if (master_ < 0)
        return;
    notifier_.reset();
    ::close(slave_);
    ::close(master_);
    master_ = slave_ = -1;
    emit disconnected();
}

qint64 PtyPort::write(const QByteArray& bytes)
{
    if (master_ < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the program is not reading and the line is full: the rest is lost, as on a wire
        done += n;
    }
    return done;
}

void PtyPort::readMaster()
{
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, static_cast<qsizetype>(n)));
            if (master_ < 0)
                return;  // a handler pulled the cable
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;  // EAGAIN: drained
    }
}

}  // namespace sim
