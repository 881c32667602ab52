// One command round trip through the real serial transport on a
// pseudo-terminal at 115200 bit/s, against the time the bytes need on a real
// wire. The receive pass runs from a timer as in the program; the tick is the
// benchmark's argument (50 ms as shipped, 1 ms to show the transport itself).
#include "comxdlg.h"
#include "frame.h"
#include "logpane.h"
#include "prompter.h"

#include "clock.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double kBitsPerByte = 10.0;  // start, eight data bits, stop
constexpr double kBaud = 115200.0;

// The board's side: answers every complete command with an ACK.
class EchoBoard {
public:
    EchoBoard()
    {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0)
            return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
        slave_ = QString::fromLocal8Bit(ptsname(fd_));
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    }
    ~EchoBoard()
    {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }
    const QString& slave() const { return slave_; }
    static QByteArray ack() { return kf::buildFrame(0, '0', QByteArray::fromHex("90 31 30 35 30")); }

private:
    void onReadable()
    {
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            return;
        pending_.append(buf, n);
        if (pending_.endsWith('\x0D')) {
            pending_.clear();
            const QByteArray a = ack();
            if (::write(fd_, a.constData(), size_t(a.size())) != a.size())
                return;
        }
    }

    int fd_ = -1;
    QString slave_;
    QByteArray pending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class QuietPrompter final : public kf::Prompter {
public:
    kf::MsgAnswer message(const kf::MessageRequest&) override { return kf::MsgAnswer::Ok; }
    int exec(QDialog&) override { return 0; }
    void beep() override {}
};

void BM_CommandRoundTrip(benchmark::State& state)
{
    EchoBoard board;
    QTemporaryDir dir;
    QFile table(QDir(dir.path()).filePath(QStringLiteral("comports.ini")));
    if (board.slave().isEmpty() || !table.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    table.write("[Ports]\nCOM9=" + board.slave().toLocal8Bit() + "\n");
    table.close();

    QuietPrompter prompter;
    kf::PrompterOverride use(prompter);
    kf::StringListLogPane log;
    kf::TTComXDlg link(nullptr, 0, 0, 0, QString(), kf::TTComXDlg::kTransportSerial, 9, 4, 0, &log,
                       QDir(dir.path()).filePath(QStringLiteral("bench.ini")));
    if (!link.IsLinkOpen()) {
        state.SkipWithError("link did not open");
        return;
    }
    auto tick = kf::appClock().createTimer([&link] { link.ProcessReceived(); });
    tick->start(kf::Millis(state.range(0)));

    int failures = 0;
    for (auto _ : state) {
        link.SendRomVersionQuery();
        if (!link.WaitAnswer())
            ++failures;
    }
    const double wireBytes = 8 + EchoBoard::ack().size();
    state.counters["wire_ms"] = wireBytes * kBitsPerByte / kBaud * 1000.0;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_CommandRoundTrip)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
