#include "linemode.h"

#include "consoleinput.h"
#include "consoleoutput.h"
#include "enumcom.h"
#include "identification.h"
#include "mainwindow.h"
#include "otaupdate.h"
#include "input1.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "productionrecord.h"
#include "result1.h"
#include "selectespota.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>
#include <memory>
#include <set>


namespace kf {

std::optional<LineOptions> parseLineOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("run without windows, log on standard output"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("COM port: COM5, 5, or a device path"), QStringLiteral("port"));
    const QCommandLineOption uploader(QStringLiteral("uploader"), QStringLiteral("the over-the-air uploader (espota)"), QStringLiteral("path"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("answer every prompt with OK / Yes"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("show the diagnostic log lines"));
    const QCommandLineOption loop(QStringLiteral("loop"), QStringLiteral("board after board (with --headless)"));
    const QCommandLineOption record(QStringLiteral("record"), QStringLiteral("the production record's CSV file"),
                                    QStringLiteral("file"));
    const QCommandLineOption joinAp(QStringLiteral("join-ap"),
                                    QStringLiteral("join the board's access point through NetworkManager by itself"));
    parser.addOptions({headless, port, uploader, yes, verbose, loop, record, joinAp});
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return std::nullopt;
    }
    if (parser.isSet(loop) && !parser.isSet(headless)) {
        error = QStringLiteral("--loop needs --headless");
        return std::nullopt;
    }
    if (parser.isSet(record) && parser.value(record).isEmpty()) {
        error = QStringLiteral("--record needs a file name");
        return std::nullopt;
    }
    return LineOptions{parser.isSet(headless), parser.value(port), parser.value(uploader), parser.isSet(yes),
                       parser.isSet(verbose), parser.isSet(loop), parser.value(record), parser.isSet(joinAp)};
}

std::optional<int> comNumberForPort(const QString& port, const QString& settingsFolder, const QString& byIdFolder)
{
    if (port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return ComNumberOf(port.toUpper());
    bool isNumber = false;
    const int n = port.toInt(&isNumber);
    if (isNumber)
        return n > 0 ? std::optional<int>(n) : std::nullopt;
    if (!QFileInfo::exists(port))
        return std::nullopt;
    ComTable table = ComTable::load(settingsFolder);
    const QString identity = serialIdentity(port, byIdFolder);
    if (const auto known = table.numberOf(identity))
        return known;
    const auto assigned = table.assign(identity);
    if (assigned)
        table.save();
    return assigned;
}

LinePrompter::LinePrompter(bool yes, FILE* out, FILE* in) : yes_(yes), out_(out), in_(in) {}

void LinePrompter::print(const QString& text)
{
    printText(out_, text + QLatin1Char('\n'));
}

bool LinePrompter::confirm(const QString& question)
{
    // A run that is ending takes no step it would have to undo: every
    // question is declined, --yes or not.
    if (runStopSignal() != 0) {
        print(question + QStringLiteral(" -> no（終了中）"));
        return false;
    }
    if (yes_) {
        print(question + QStringLiteral(" -> yes"));
        return true;
    }
    print(question + QStringLiteral(" [y/N]"));
    const auto line = readLine();
    if (!line) {
        print(QStringLiteral("-> no（入力の終わり）"));
        return false;
    }
    return line->startsWith('y') || line->startsWith('Y');
}

bool LinePrompter::answersExhausted() const
{
    return inputEnded_ || Prompter::answersExhausted();
}

std::unique_ptr<IdleInputWatch> LinePrompter::watchIdleInput(std::function<void()> ended)
{
    // Input already buffered is dropped, so a line left over from the last board cannot answer a
    // question about the next one.
    pending_.clear();
    if (inputEnded_ || !in_)
        return nullptr;
    // The callback holds this object's address, so the watch must not outlive the prompter. The
    // end is noted before the caller is told, so that a question put from then on finds the input
    // closed.
    auto watch = IdleInputWatch::start(in_, [this, ended = std::move(ended)] {
        inputEnded_ = true;
        ended();
    });
    // A watch that cannot be started counts as the input's end; the caller gets null and has to
    // treat it the same way.
    if (!watch)
        inputEnded_ = true;
    return watch;
}

std::optional<QByteArray> LinePrompter::readLine()
{
    // Takes one complete line out of the buffer and leaves the rest for later calls. With "y\nn\n"
    // buffered, the first call returns "y" and the next returns "n" without waiting.
    const auto takeLine = [this]() -> std::optional<QByteArray> {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        return line;
    };
    // Comes before the buffer is looked at, so that a line typed ahead is not used once the run is
    // ending.
    if (runStopSignal() != 0)
        return std::nullopt;
    if (auto line = takeLine())
        return line;
    if (inputEnded_ || !in_) {
        inputEnded_ = true;
        return std::nullopt;
    }
    for (;;) {
        // A wait may bring only part of a line, so the loop goes on until a line end has arrived,
        // the input ends or a signal stops it.
        const InputWait got = waitForInput(in_, pending_, [] { return runStopSignal() != 0; });
        if (got == InputWait::Stopped)
            return std::nullopt;
        if (got == InputWait::Ended) {
            inputEnded_ = true;
            // A last answer without its line ending still counts.
            if (pending_.isEmpty())
                return std::nullopt;
            // The exchange empties the buffer, so the next call finds the input ended and returns
            // nothing.
            return std::exchange(pending_, {});
        }
        if (auto line = takeLine())
            return line;
    }
}

MsgAnswer LinePrompter::message(const MessageRequest& r)
{
    const QString head = r.caption.isEmpty() ? QString() : QStringLiteral("[") + r.caption + QStringLiteral("] ");
    // Only the two-button forms ask and read a line. A message with a single button is printed and
    // answered at once, so it takes nothing from the input.
    switch (r.buttons) {
    case MsgButtons::YesNo: return confirm(head + r.text) ? MsgAnswer::Yes : MsgAnswer::No;
    case MsgButtons::OkCancel: return confirm(head + r.text) ? MsgAnswer::Ok : MsgAnswer::Cancel;
    case MsgButtons::Yes: print(head + r.text); return MsgAnswer::Yes;
    case MsgButtons::Ok: break;
    }
    print(head + r.text);
    return MsgAnswer::Ok;
}

int LinePrompter::exec(QDialog& dialog)
{
    if (auto* ports = qobject_cast<TOpenCom1Dlg*>(&dialog)) {
        // The port was chosen by option or settings and is already selected,
        // unless it went away since the start: then the window has fallen
        // back to its first entry, which nobody chose.
        const QListWidgetItem* item = ports->LBComPort->currentItem();
        print(QStringLiteral("COM Port : ") + (item ? item->text() : QStringLiteral("-")));
        if (item && !port_.isEmpty() && portNameOfLine(item->text()) != port_) {
            print(port_ + QStringLiteral(" is not present"));
            return QDialog::Rejected;
        }
        return item ? QDialog::Accepted : QDialog::Rejected;
    }
    if (auto* msg = qobject_cast<TMsg1Dlg*>(&dialog)) {
        print(msg->lMessage1->text() + '\n' + msg->Memo1->toPlainText());
        return confirm(msg->lMessage2->text()) ? QDialog::Accepted : QDialog::Rejected;
    }
    if (auto* result = qobject_cast<TResultDlg*>(&dialog)) {
        print(QStringLiteral("[") + dialog.windowTitle() + QStringLiteral("] ") + result->ST1->text() +
              result->ST2->text().replace(QStringLiteral("\n\n"), QStringLiteral("\n")));
        return QDialog::Accepted;
    }
    if (qobject_cast<TInputDlg1*>(&dialog)) {
        print(QStringLiteral("The uploader was not found: give its path with --uploader (a file named ") +
              espotaFileNames().join(QStringLiteral(", ")) + QStringLiteral(")."));
        return QDialog::Rejected;
    }
    print(QStringLiteral("(window \"") + dialog.windowTitle() + QStringLiteral("\" declined)"));
    return QDialog::Rejected;
}

}  // namespace kf

namespace kf {

bool applyLineOptions(TQS7DLKProgAppForm& form, const LineOptions& options, QString& error)
{
    TOptionSettings& opt = form.State.opt;
    if (!options.port.isEmpty()) {
        const auto n = comNumberForPort(options.port, form.Enumerator.settingsFolder);
        if (!n) {
            error = QStringLiteral("unknown COM port: ") + options.port;
            return false;
        }
        opt.ComPort = *n;
    }
    if (options.headless && !presentPort(opt.ComPort, form.Enumerator, error))
        return false;
    if (!options.uploader.isEmpty())
        opt.App_ESPOta = QFileInfo(options.uploader).absoluteFilePath();
    if (!options.record.isEmpty())
        form.RecordPath = QFileInfo(options.record).absoluteFilePath();
    if (options.verbose)
        form.State.FVerbose = 1;
    if (options.joinAp)
        form.State.FJoinAp = true;
    return true;
}

std::optional<QString> presentPort(int comNumber, const ComEnumerator& enumerator, QString& error)
{
    // The whole name is compared, so COM1 is not found in COM10. On failure the error lists the
    // ports that are there.
    const QString wanted = QStringLiteral("COM") + QString::number(comNumber);
    TEnumCom ports;
    ports.Enumerate(enumerator);
    QStringList present;
    for (const auto& port : ports.Items()) {
        if (port->PortName == wanted)
            return wanted;
        present << portListLine(*port);
    }
    error = QStringLiteral("no such COM port: ") + wanted + QStringLiteral(" (present: ") +
            (present.isEmpty() ? QStringLiteral("none") : present.join(QStringLiteral(", "))) + QLatin1Char(')');
    return std::nullopt;
}


namespace {
// The log on standard output. A live line (the upload's progress) is redrawn
// on one terminal line with a carriage return; any other line starts below it.
class TerminalEcho {
public:
    void line(const QString& text)
    {
        endLive();
        print(text + '\n');
    }
    void live(const QString& text, bool open)
    {
        if (text.isNull()) {
            endLive();
            return;
        }
        if (!open && !open_) {
            line(text);  // a line finished at once
            return;
        }
        if (!open_ || text != shown_) {
            // Blanks cover what a longer line before left behind.
            const qsizetype blanks = std::max<qsizetype>(0, shown_.size() - text.size());
            print('\r' + text + QString(blanks, ' '));
            shown_ = text;
        }
        open_ = true;
        if (!open)
            endLive();
    }

private:
    void endLive()
    {
        if (open_)
            print(QStringLiteral("\n"));
        open_ = false;
        shown_.clear();
    }
    static void print(const QString& text)
    {
        printText(stdout, text);
    }

    bool open_ = false;
    QString shown_;
};
}  // namespace

namespace {
// The COM numbers of the ports present now.
std::set<int> presentComNumbers(const ComEnumerator& enumerator)
{
    // The ports are enumerated afresh on each call. Names that carry no COM number are left out.
    TEnumCom ports;
    ports.Enumerate(enumerator);
    std::set<int> numbers;
    for (const auto& port : ports.Items())
        if (const auto n = ComNumberOf(port->PortName))
            numbers.insert(*n);
    return numbers;
}

// Without the system's notice of devices (no udev daemon) a device node
// coming or going in /dev is still seen at once; the port list is read this
// often besides, for whatever that misses.
constexpr Millis kPortPollInterval{5000};
constexpr char kDeviceFolder[] = "/dev";

// Sleeps in the event loop until the next board's port is there: the port
// asked for once it has gone and come back, or, without one, any port that
// was not there before. Nothing when a signal or the input's end came first.
std::optional<int> waitForNextBoard(TQS7DLKProgAppForm& form, std::optional<int> wanted, LinePrompter& answers)
{
    const ComEnumerator& enumerator = form.Enumerator;
    bool changed = false;
    // The notice of devices (udev) where there is one; the COM table, the
    // by-id links and /dev also change when a port comes or goes (a
    // simulator's pseudo-terminal is registered in the table).
    std::unique_ptr<DeviceWatch> watch = enumerator.watchDevices ? enumerator.watchDevices() : nullptr;
    // The notices only set a flag; the port list is compared in the loop below, whichever source
    // spoke.
    if (watch)
        QObject::connect(watch.get(), &DeviceWatch::changed, [&changed] { changed = true; });
    QFileSystemWatcher files;
    for (const QString& path : {enumerator.settingsFolder,
                                QDir(enumerator.settingsFolder).filePath(QString::fromLatin1(kComTableFile)),
                                QString::fromLatin1(kSerialByIdFolder), QString::fromLatin1(kDeviceFolder)})
        if (QFileInfo::exists(path))
            files.addPath(path);
    QObject::connect(&files, &QFileSystemWatcher::fileChanged, [&changed] { changed = true; });
    QObject::connect(&files, &QFileSystemWatcher::directoryChanged, [&changed] { changed = true; });
    // Declared before the watch whose callback refers to it, so the watch is destroyed first.
    bool inputOpen = true;
    const auto input = answers.watchIdleInput([&inputOpen] { inputOpen = false; });
    if (!input)
        inputOpen = false;

    // The board just finished is usually still plugged in. Starting from the ports present now
    // keeps it from being taken for the next one.
    std::set<int> known = presentComNumbers(enumerator);
    const QString wantedName = wanted ? QStringLiteral("COM") + QString::number(*wanted) : QString();
    form.AddLog(wanted ? QStringLiteral("次のI/Fボードを ") + wantedName + QStringLiteral(" に接続してください。")
                       : QStringLiteral("次のI/Fボードを接続してください。"),
                true);
    form.AddLog(QStringLiteral("（Ctrl+C で終了）"), true);
    for (;;) {
        if (runStopSignal() != 0 || !inputOpen)
            return std::nullopt;
        // Before the list is read: a notice that comes while it is read is not lost.
        changed = false;
        const std::set<int> present = presentComNumbers(enumerator);
        for (const int n : present)
            if (!known.count(n) && (!wanted || n == *wanted)) {
                form.AddLog(QStringLiteral("COM") + QString::number(n) + QStringLiteral(" が接続されました。"), true);
                return n;
            }
        if (wanted && known.count(*wanted) && !present.count(*wanted))
            form.AddLog(wantedName + QStringLiteral(" が外されました。"), true);
        // A port that has gone is forgotten here and counts as new when it returns. Waiting for
        // COM5 with {3,5} known, the unplugged round leaves {3}, and the next {3,5} returns 5.
        known = present;
        // New watch entries: the table or the by-id folder may have been made since.
        for (const QString& path : {QDir(enumerator.settingsFolder).filePath(QString::fromLatin1(kComTableFile)),
                                    QString::fromLatin1(kSerialByIdFolder)})
            if (!files.files().contains(path) && !files.directories().contains(path) && QFileInfo::exists(path))
                files.addPath(path);
        // A notice that came while the ports were being read has left the flag set, so this
        // returns at once. With device notices the timeout is only a fallback of one hour; without
        // them the list is read again every five seconds.
        appClock().waitExternalUntil([&] { return changed || !inputOpen || runStopSignal() != 0; },
                                     watch ? Millis(std::chrono::hours(1)) : kPortPollInterval);
    }
}

void resetForNextBoard(TAppState& state)
{
    state.fUseUsbOta = 0;
    state.FOldModeKnown = false;
    state.FModeRecorded = false;
    state.FModeRestored = false;
    state.FTargetId.reset();
    state.FRomVersion.clear();
    state.FModelName.clear();
    state.FCauseLine.clear();
    state.FRomVersionAfter.clear();
    state.FOtaAp.Ssid.clear();
    state.FOtaAp.IpAddr = 0;
    state.FOtaAp.Port = 0;
    state.FBoardParam = {};
}

// One board from identification to the close, and its record.
int runBoard(TQS7DLKProgAppForm& form)
{
    TQS7DLKProgAppForm::RunStart start;
    int code = kExitNotStarted;
    const IdentifyResult identified = IdentifyBoard(form.State, form, form.Enumerator);
    start.romBefore = form.State.FRomVersion;
    if (identified != IdentifyResult::Identified) {
        code = kExitIdentifyBase + int(identified);
    } else if (runStopSignal() == 0) {
        if (const auto outcome = RunOtaUpdate(form.State, form))
            code = int(*outcome);
    }
    form.FormCloseQuery();
    // A run stopped by a signal ends the shell's way, whatever it reached.
    code = runStopSignal() != 0 ? kExitSignalBase + runStopSignal() : code;
    form.RecordRun(start, code);
    return code;
}
}  // namespace

QStringList tallyLines(const std::map<int, int>& boardsByCode)
{
    // With {0:3, 2:1} the first line counts 4 boards, OK 3 and NG 1, followed by one line for each
    // code. The map is sorted, so code 0 comes first when there is one.
    int boards = 0;
    for (const auto& [code, count] : boardsByCode)
        boards += count;
    const auto written = boardsByCode.find(0);
    const int ok = written == boardsByCode.end() ? 0 : written->second;
    QStringList lines{QStringLiteral("集計: %1台 OK %2 / NG %3").arg(boards).arg(ok).arg(boards - ok)};
    for (const auto& [code, count] : boardsByCode)
        lines << QStringLiteral("  %1 %2 %3: %4台")
                     .arg(code == 0 ? QStringLiteral("OK") : QStringLiteral("NG"))
                     .arg(code)
                     .arg(outcomeText(code))
                     .arg(count);
    return lines;
}

int runLineMode(TQS7DLKProgAppForm& form, const LineOptions& options, LinePrompter& answers)
{
    auto echo = std::make_shared<TerminalEcho>();
    form.EchoLog([echo](const QString& line) { echo->line(line); },
                 [echo](const QString& line, bool open) { echo->live(line, open); });
    form.LogStartupNotes();
    int code = runBoard(form);
    if (!options.loop)
        return code;
    // The port stays the one asked for; without one any new port is the next board's.
    std::optional<int> wanted;
    if (!options.port.isEmpty())
        wanted = form.State.opt.ComPort;
    std::map<int, int> tally;
    for (;;) {
        ++tally[code];
        if (runStopSignal() != 0)
            break;
        const auto next = waitForNextBoard(form, wanted, answers);
        if (!next)
            break;
        form.State.opt.ComPort = *next;
        answers.requirePort(QStringLiteral("COM") + QString::number(*next));
        resetForNextBoard(form.State);
        code = runBoard(form);
    }
    for (const QString& line : tallyLines(tally))
        form.AddLog(line, true);
    if (code > kExitSignalBase)
        return code;
    return tally.size() == 1 && tally.count(0) ? 0 : kExitLoopNotAllWritten;
}

}  // namespace kf
