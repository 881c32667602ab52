/*
 * Waits for input through a QSocketNotifier, so the event loop keeps running meanwhile. Both entry
 * points take their descriptor from inputDescriptor; waitForInput hands over the bytes of one
 * read, while NotifiedIdleInput drops them and reports only the end. Reads go straight to the
 * descriptor, past the buffer of the FILE.
 */
#include "consoleinput.h"

#include "clock.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace kf {

namespace {
// Gives -1 for a null stream or a closed descriptor, which fcntl detects without reading.
int inputDescriptor(FILE* in)
{
    const int fd = in ? ::fileno(in) : -1;
    return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
}

class NotifiedIdleInput final : public IdleInputWatch {
public:
    NotifiedIdleInput(int fd, std::function<void()> ended) : readable_(fd, QSocketNotifier::Read)
    {
        QObject::connect(&readable_, &QSocketNotifier::activated, [this, fd, ended = std::move(ended)] {
            char bytes[256];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
                return;
            // An ended input stays readable, so the notifier would fire again and repeat the call
            // to ended.
            readable_.setEnabled(false);
            ended();
        });
    }

private:
    QSocketNotifier readable_;
};
}  // namespace

std::unique_ptr<IdleInputWatch> IdleInputWatch::start(FILE* in, std::function<void()> ended)
{
    const int fd = inputDescriptor(in);
    if (fd < 0)
        return nullptr;
    return std::make_unique<NotifiedIdleInput>(fd, std::move(ended));
}

InputWait waitForInput(FILE* in, QByteArray& pending, const std::function<bool()>& stop)
{
    const int fd = inputDescriptor(in);
    if (fd < 0)
        return InputWait::Ended;
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    bool ready = false;
    QObject::connect(&readable, &QSocketNotifier::activated, &readable, [&ready, &readable] {
        ready = true;
        // The bytes are read only after the wait returns; until then an enabled notifier would
        // keep firing.
        readable.setEnabled(false);
    });
    for (;;) {
        appClock().waitExternalUntil([&ready] { return ready; }, std::chrono::hours(1));
        // Asked before the read, so a stop leaves waiting bytes in the descriptor.
        if (stop())
            return InputWait::Stopped;
        if (!ready)
            continue;
        char bytes[256];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0) {
            pending.append(bytes, n);
            return InputWait::Bytes;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return InputWait::Ended;
        ready = false;
        readable.setEnabled(true);
    }
}

}  // namespace kf
