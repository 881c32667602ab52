#include "signalbridge.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <qt_windows.h>

#include <mutex>

namespace kf {

namespace {
// The console's events in the numbers of the Unix signals they stand for, so
// the log, the record and the exit code (128 + n) read the same everywhere.
constexpr int kInterrupt = 2;  // SIGINT: Ctrl+C, Ctrl+Break
constexpr int kHangUp = 1;     // SIGHUP: the console closed, log-off, shutdown

// The system calls the handler on a thread of its own: the bridge is only
// reached under the lock, and its call is posted to the event loop.
std::mutex g_lock;
SignalBridge* g_bridge = nullptr;
bool g_received = false;
std::function<void(int)>* g_onSignal = nullptr;

BOOL WINAPI onConsoleControl(DWORD event)
{
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (!g_bridge)
            return FALSE;
        // A second Ctrl+C ends the program the system's way.
        const bool again = g_received;
        g_received = true;
        if (again && !closing)
            return FALSE;
        const int number = closing ? kHangUp : kInterrupt;
        std::function<void(int)>* onSignal = g_onSignal;
        QMetaObject::invokeMethod(g_bridge, [onSignal, number] { (*onSignal)(number); }, Qt::QueuedConnection);
    }
    // Returning from a close event ends the process at once: this thread
    // waits instead, and the program's own end (the board's mode given back)
    // or the system's deadline a few seconds on ends it.
    if (closing)
        Sleep(INFINITE);
    return TRUE;
}
}  // namespace

SignalBridge::SignalBridge(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    const std::lock_guard<std::mutex> hold(g_lock);
    g_bridge = this;
    g_onSignal = &onSignal_;
    g_received = false;
    active_ = SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

SignalBridge::~SignalBridge()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    const std::lock_guard<std::mutex> hold(g_lock);
    g_bridge = nullptr;
    g_onSignal = nullptr;
}

QString stopSignalName(int signalNumber)
{
    switch (signalNumber) {
    case kInterrupt: return QStringLiteral("Ctrl+C");
    case kHangUp: return QStringLiteral("コンソールの終了");
    default: return QStringLiteral("シグナル ") + QString::number(signalNumber);
    }
}

}  // namespace kf
