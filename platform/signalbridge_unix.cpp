/*
 * Carries stop signals out of the signal handler into the Qt event loop through a pipe. The
 * handler writes one byte per signal, a notifier on the read end wakes drain(), and drain() passes
 * each number to the callback. The write end and the saved handlers are globals, because a signal
 * handler gets no object to work on.
 */
#include "signalbridge.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kf {

namespace {
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_writeFd = -1;
volatile sig_atomic_t g_received = 0;
struct sigaction g_previous[3];
struct sigaction g_previousPipe;

// Async-signal-safe only: write(), signal(), raise().
extern "C" void onStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    // Only a second Ctrl+C forces the end: a closed terminal may send its
    // SIGHUP twice (the kernel and the shell), a shutdown SIGTERM again.
    const bool again = g_received != 0;
    g_received = 1;
    // The earlier signal may be any of the three: SIGTERM and then one SIGINT also ends the
    // program.
    if (again && signalNumber == SIGINT) {
        std::signal(signalNumber, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one takes effect when
        // this handler returns.
        std::raise(signalNumber);
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0) [[maybe_unused]]
        const ssize_t n = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

extern "C" void onBrokenPipe(int) {}
}  // namespace

SignalBridge::SignalBridge(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    int fds[2];
    // Non-blocking at both ends: a full pipe cannot hang the handler, and drain() can read until
    // nothing is left.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    g_writeFd = fds[1];
    g_received = 0;
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    active_ = true;
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    // A caught (not ignored) SIGPIPE goes back to the default in the
    // uploader the program starts.
    struct sigaction pipeAction {};
    pipeAction.sa_handler = onBrokenPipe;
    sigemptyset(&pipeAction.sa_mask);
    pipeAction.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &pipeAction, &g_previousPipe);
}

SignalBridge::~SignalBridge()
{
    if (!active_)
        return;
    // The old handlers come back before the pipe is closed, so that a late signal is not written
    // to a closed or reused descriptor.
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    sigaction(SIGPIPE, &g_previousPipe, nullptr);
    notifier_.reset();
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    ::close(writeFd);
    ::close(readFd_);
}

QString stopSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("シグナル ") + QString::number(signalNumber);
    }
}

void SignalBridge::drain()
{
    unsigned char bytes[16];
    for (;;) {
        // One wake-up may stand for several signals; the empty pipe answers -1, which ends the
        // loop.
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            onSignal_(bytes[i]);
    }
}

}  // namespace kf
