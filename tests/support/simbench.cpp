#include "simbench.h"

#include "discovery.h"
#include "freeport.h"
#include "options.h"
#include "simboard.h"
#include "systemport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDialog>

namespace kf::test {

void TestShell::AddLog(const QString& text, bool force)
{
    lines << text;
    if (force || state_.FVerbose)
        forcedLines << text;
}

void TestShell::SetReceiveTimer(bool on)
{
    if (!on) {
        timer_.reset();
        return;
    }
    if (!timer_)
        timer_ = appClock().createTimer([this] { ServeReceive(state_); });
    timer_->start(Millis(50));
}

SimBench::SimBench(const std::vector<const char*>& options)
{
    sim::SimConfig config;
    // A loopback address of its own, so tests running side by side never
    // share the board's update port; under Wine every board is 127.0.0.1
    // (boardAddress), and the Windows build's test executables with a
    // simulated board take turns.
    static int benches = 0;
    ++benches;
    boardIp = boardAddress(
        QStringLiteral("127.%1.%2.1").arg(QCoreApplication::applicationPid() % 250 + 1).arg(benches % 250 + 1));
    sim::applyOption(config, QStringLiteral("ip=") + boardIp);
    board = makeBoard(config, options);
    board->setFrameLog([this](const QString& line) {
        boardLog << line;
        boardLogAt.push_back(clock.elapsed());
    });
    // The upload itself runs on real sockets: while it does, virtual time
    // keeps to real time, or the upload window would close before it ends.
    QObject::connect(board.get(), &sim::BoardSimulator::uploadStarted, [this] { clock.setRealTimePacing(true); });
    QObject::connect(board.get(), &sim::BoardSimulator::uploadDone, [this] { clock.setRealTimePacing(false); });
    QObject::connect(board.get(), &sim::BoardSimulator::cablePulled, [this] { clock.setRealTimePacing(false); });
    // Every (re)open of the serial line gets a fresh cable to the same board.
    factory_ = std::make_unique<SerialFactoryOverride>([this](int) -> std::unique_ptr<Transport> {
        if (board->unplugged() && !cableBack)
            return nullptr;
        auto [programEnd, boardEnd] = MemoryPort::createPair();
        if (board->unplugged())
            board->plugIn(boardEnd.get());
        else
            board->attach(boardEnd.get());
        boardEnds_.push_back(std::move(boardEnd));
        return std::move(programEnd);
    });
    // The program makes its settings folder before it touches a board
    // (BuildIniPath); without it the mode record would go to the state folder
    // that every test of the process shares.
    const QString settingsFolder = dir.filePath(QStringLiteral("KestrelFlash"));
    QDir().mkpath(settingsFolder);
    state.opt.IniPath = settingsFolder + QStringLiteral("/KestrelFlashV103.ini");
    state.ExecutablePath = dir.filePath(QStringLiteral("KestrelFlashV103"));
    state.opt.ComPort = 1;
}

SimBench::~SimBench()
{
    state.TComXDlg.reset();
    shell.SetReceiveTimer(false);
}

void SimBench::openLink()
{
    const TOptionSettings& o = state.opt;
    state.TComXDlg = std::make_unique<TTComXDlg>(nullptr, o.TCPPort, o.fTCPServer, o.TCPServPort, o.TCPServAddr,
                                                 o.UseUSB, o.ComPort, o.ComSpeed, o.Parity, shell.LogMemo(),
                                                 o.IniPath);
    shell.SetReceiveTimer(true);
}

ComEnumerator SimBench::enumerator() const
{
    // The board's port as the system lists it: on Linux a device that
    // exists, which the COM table numbers COM1. The line itself is in memory
    // either way.
    return {dir.filePath(QStringLiteral("KestrelFlash")),
            [] { return std::vector<SerialDevice>{systemPort("/dev/null", "COM1", QStringLiteral("Simulated board"))}; }};
}

void SimBench::answerPortWindow(bool open)
{
    prompts.dialogs.push_back([open](QDialog&) { return open ? QDialog::Accepted : QDialog::Rejected; });
}

bool SimBench::discover()
{
    answerPortWindow();
    TBoardDiscovery discovery(state, shell, enumerator());
    return discovery.SelectAndOpenPort();
}

void SimBench::sendToProgram(const QByteArray& bytes)
{
    if (!boardEnds_.empty() && boardEnds_.back()->isOpen())
        boardEnds_.back()->write(bytes);
}

QStringList SimBench::framesToBoard() const
{
    QStringList out;
    for (const QString& line : boardLog)
        if (line.startsWith(QStringLiteral("RX: ")))
            out << line.mid(4).trimmed();
    return out;
}

std::vector<std::pair<uint64_t, QString>> SimBench::timedFramesToBoard() const
{
    std::vector<std::pair<uint64_t, QString>> out;
    for (qsizetype i = 0; i < boardLog.size(); ++i)
        if (boardLog[i].startsWith(QStringLiteral("RX: ")))
            out.emplace_back(boardLogAt[size_t(i)], boardLog[i].mid(4).trimmed());
    return out;
}

}  // namespace kf::test
