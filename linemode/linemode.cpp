#include "linemode.h"

#include "commandline.h"
#include "consoleinput.h"
#include "consoleoutput.h"
#include "enumcom.h"
#include "identification.h"
#include "mainwindow.h"
#include "otaupdate.h"
#include "input1.h"
#include "jsonevents.h"
#include "msgdlg1.h"
#include "nextboard.h"
#include "opencom1.h"
#include "productionrecord.h"
#include "result1.h"
#include "selectespota.h"
#include "visibletext.h"
#include "serialprompt.h"
#include "shiftreport.h"
#include "terminalecho.h"
#include "wifijoin.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>
#include <memory>

namespace kf {

namespace {
// Why --ports (and --wifi) cannot be taken as given; empty when they can.
QString portsProblem(bool portsSet, const QStringList& ports, const QStringList& wifi, bool port, bool yes,
                     bool serialPrompt, bool joinAp, bool stationWindow)
{
    if (!portsSet)
        return wifi.isEmpty() ? QString() : QStringLiteral("--wifi needs --ports");
    // The window has a tile for one port as well, and a person to answer each.
    if (ports.size() < (stationWindow ? 1 : 2))
        return QStringLiteral("--ports needs two ports or more (COM3,COM4)");
    if (stationWindow && ports.size() > kMaxStationPorts)
        return QStringLiteral("--station-window takes up to %1 ports").arg(kMaxStationPorts);
    if (QStringList(ports).removeDuplicates() != 0)
        return QStringLiteral("--ports names a port twice");
    if (port)
        return QStringLiteral("--ports and --port exclude each other");
    // One terminal cannot answer for several boards at once; the window can.
    if (!yes && !stationWindow)
        return QStringLiteral("--ports needs --yes");
    if (serialPrompt && !stationWindow)
        return QStringLiteral("--serial-prompt cannot serve several ports");
    if (!wifi.isEmpty() && (wifi.size() != ports.size() || !joinAp))
        return QStringLiteral("--wifi needs --join-ap and one interface per port");
    return QString();
}

// The items of a comma-separated option value ("COM3, COM4").
QStringList commaList(const QString& value)
{
    QStringList items = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    return items;
}
}  // namespace

std::optional<LineOptions> parseLineOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    for (const LineOptionRow& row : lineOptionTable()) {
        QCommandLineOption option = row.valueName.isEmpty() ? QCommandLineOption(row.name, row.help)
                                                            : QCommandLineOption(row.name, row.help, row.valueName);
        if (row.hidden)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    LineOptions options;
    for (const LineOptionRow& row : lineOptionTable()) {
        if (const auto* flag = std::get_if<bool LineOptions::*>(&row.field))
            options.**flag = parser.isSet(row.name);
        else if (const auto* text = std::get_if<QString LineOptions::*>(&row.field))
            options.**text = parser.value(row.name);
        else
            options.*std::get<QStringList LineOptions::*>(row.field) = commaList(parser.value(row.name));
    }
    if (options.help || options.version)
        return options;
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return std::nullopt;
    }
    // The record's own commands need no board and no window.
    if (options.recordSync || options.report)
        options.headless = true;
    if (options.loop && !options.headless) {
        error = QStringLiteral("--loop needs --headless");
        return std::nullopt;
    }
    if (const QString why = portsProblem(parser.isSet(QStringLiteral("ports")), options.ports, options.wifi,
                                         parser.isSet(QStringLiteral("port")), options.yes, options.serialPrompt,
                                         options.joinAp, options.stationWindow);
        !why.isEmpty()) {
        error = why;
        return std::nullopt;
    }
    if (options.stationWindow && (options.headless || options.loop || options.json || parser.isSet(QStringLiteral("port")))) {
        error = QStringLiteral("--station-window excludes --headless, --loop, --json and --port");
        return std::nullopt;
    }
    if (options.start && !options.stationWindow) {
        error = QStringLiteral("--start needs --station-window");
        return std::nullopt;
    }
    for (const char* lineOnly : {"json", "serial-prompt", "ports"})
        if (parser.isSet(QString::fromLatin1(lineOnly)) && !options.headless && !options.stationWindow) {
            error = QStringLiteral("--") + QString::fromLatin1(lineOnly) + QStringLiteral(" needs --headless");
            return std::nullopt;
        }
    if (parser.isSet(QStringLiteral("port")) && options.port.isEmpty()) {
        error = QStringLiteral("--port needs a COM port (COM5) or a serial device");
        return std::nullopt;
    }
    for (const char* named : {"record", "station"})
        if (parser.isSet(QString::fromLatin1(named)) && parser.value(QString::fromLatin1(named)).trimmed().isEmpty()) {
            error = QStringLiteral("--") + QString::fromLatin1(named) + QStringLiteral(" needs a value");
            return std::nullopt;
        }
    options.station = options.station.trimmed();
    return options;
}

std::optional<int> comNumberForPort(const QString& port, const QString& settingsFolder, const QString& byIdFolder)
{
    static const QRegularExpression comName(QStringLiteral("^(?:COM)?([1-9][0-9]{0,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = comName.match(port); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        return n <= kMaxComNumber ? std::optional<int>(n) : std::nullopt;
    }
    // Only a serial device may enter the COM table, and only under its
    // canonical path (or its adapter's by-id name), never as typed.
    if (!isSerialDevice(port))
        return std::nullopt;
    const QString device = QFileInfo(port).canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    const QString identity = serialIdentity(device, byIdFolder);
    if (const auto known = ComTable::load(settingsFolder).numberOf(identity))
        return known;
    // Numbered in the table as it is under the lock: another process may have numbered it meanwhile.
    const ComTableLock lock(settingsFolder);
    ComTable table = ComTable::load(settingsFolder);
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

bool LinePrompter::answered(const QString& question, bool yes)
{
    if (answered_)
        answered_(question, yes ? QStringLiteral("yes") : QStringLiteral("no"));
    return yes;
}

bool LinePrompter::confirm(const QString& question)
{
    const QString context = std::exchange(context_, {});
    // A run that is ending takes no step it would have to undo: every
    // question is declined, --yes or not.
    if (runStopSignal() != 0) {
        print(question + QStringLiteral(" -> no（終了中）"));
        return answered(question, false);
    }
    if (yes_) {
        print(question + QStringLiteral(" -> yes"));
        return answered(question, true);
    }
    print(question + QStringLiteral(" [y/N]"));
    if (asked_)
        asked_(QStringLiteral("confirm"), context + question);
    const auto line = readLine();
    if (!line) {
        print(QStringLiteral("-> no（入力の終わり）"));
        return answered(question, false);
    }
    return answered(question, line->startsWith('y') || line->startsWith('Y'));
}

std::optional<QString> LinePrompter::askText(const QString& question)
{
    print(question);
    if (asked_ && !inputEnded_ && runStopSignal() == 0)
        asked_(QStringLiteral("text"), question);
    const auto line = readLine();
    if (!line)
        return std::nullopt;
    // A scanner on a Windows console ends its line with CR LF.
    const QString text = QString::fromUtf8(*line).trimmed();
    if (answered_)
        answered_(question, text);
    return text;
}

bool LinePrompter::answersExhausted() const
{
    return inputEnded_ || Prompter::answersExhausted();
}

std::unique_ptr<IdleInputWatch> LinePrompter::watchIdleInput(std::function<void()> ended)
{
    pending_.clear();
    if (inputEnded_ || !in_)
        return nullptr;
    auto watch = IdleInputWatch::start(in_, [this, ended = std::move(ended)] {
        inputEnded_ = true;
        ended();
    });
    if (!watch)
        inputEnded_ = true;
    return watch;
}

std::optional<QByteArray> LinePrompter::readLine()
{
    const auto takeLine = [this]() -> std::optional<QByteArray> {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        return line;
    };
    if (runStopSignal() != 0)
        return std::nullopt;
    if (auto line = takeLine())
        return line;
    if (inputEnded_ || !in_) {
        inputEnded_ = true;
        return std::nullopt;
    }
    for (;;) {
        const InputWait got = waitForInput(in_, pending_, [] { return runStopSignal() != 0; });
        if (got == InputWait::Stopped)
            return std::nullopt;
        if (got == InputWait::Ended) {
            inputEnded_ = true;
            // A last answer without its line ending still counts.
            if (pending_.isEmpty())
                return std::nullopt;
            return std::exchange(pending_, {});
        }
        if (auto line = takeLine())
            return line;
    }
}

MsgAnswer LinePrompter::message(const MessageRequest& r)
{
    const QString head = r.caption.isEmpty() ? QString() : QStringLiteral("[") + r.caption + QStringLiteral("] ");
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
        // back to its first entry, which nobody chose and no line names.
        const QListWidgetItem* item = ports->LBComPort->currentItem();
        if (item && !port_.isEmpty() && portNameOfLine(item->text()) != port_) {
            print(port_ + QStringLiteral(" is not present"));
            return QDialog::Rejected;
        }
        print(QStringLiteral("COM Port : ") + (item ? item->text() : QStringLiteral("-")));
        return item ? QDialog::Accepted : QDialog::Rejected;
    }
    if (auto* msg = qobject_cast<TMsg1Dlg*>(&dialog)) {
        // The access point's password is for the person who answers here;
        // with --yes nobody does, and a file or a pipe keeps it for anyone.
        const bool personReads = !yes_ && !inputEnded_ && isTerminal(out_) && runStopSignal() == 0;
        print(msg->lMessage1->text() + '\n' + (personReads ? msg->Memo1->toPlainText() : msg->memoWithoutSecrets()));
        context_ = msg->lMessage1->text() + '\n' + msg->memoWithoutSecrets() + '\n';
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
    // What this system cannot serve is refused before the board is touched.
    if (options.joinAp)
        if (const QString why = wifiJoinUnavailable(); !why.isEmpty()) {
            error = QStringLiteral("--join-ap: 自動で接続できません（") + why + QStringLiteral("）");
            return false;
        }
    TOptionSettings& opt = form.State.opt;
    // Every check below and the port window after them read one listing of
    // the devices: each listing reads every tty the system has.
    const std::vector<SerialDevice> devices = form.Enumerator.listDevices();
    ComEnumerator checked = form.Enumerator;
    checked.listDevices = [devices] { return devices; };
    form.Enumerator = withListingOnHand(form.Enumerator, devices);
    // The coordinating process of --ports opens no port: it checks them all.
    for (const QString& each : options.ports) {
        const auto n = comNumberForPort(each, form.Enumerator.settingsFolder);
        if (!n) {
            error = QStringLiteral("unknown COM port: ") + each;
            return false;
        }
        // A loop waits for a board that is not there yet.
        if (!options.loop && !presentPort(*n, checked, error))
            return false;
    }
    if (!options.port.isEmpty()) {
        const auto n = comNumberForPort(options.port, form.Enumerator.settingsFolder);
        // A loop also waits for a by-id link that comes with its first board;
        // a path where something else stands is no port.
        const bool linkToCome = options.loop && options.port.contains(QLatin1Char('/')) &&
                                !QFileInfo::exists(options.port);
        if (!n && !linkToCome) {
            error = QStringLiteral("not a COM port (COM1 … COM255) or a serial device: ") + visibleText(options.port);
            return false;
        }
        if (n)
            opt.ComPort = *n;
    }
    if (options.headless && !options.loop && options.ports.isEmpty() && !presentPort(opt.ComPort, checked, error))
        return false;
    if (!options.uploader.isEmpty())
        opt.App_ESPOta = QFileInfo(options.uploader).absoluteFilePath();
    if (!options.record.isEmpty())
        form.RecordPath = QFileInfo(options.record).absoluteFilePath();
    // The coordinating process of --ports records nothing itself.
    const QString database = options.recordDb.isEmpty() ? form.State.opt.RecordDatabase : options.recordDb;
    if (!database.isEmpty() && options.ports.isEmpty())
        if (const QString problem = form.UseRecordServer(database); !problem.isEmpty()) {
            if (options.headless) {
                error = problem;
                return false;
            }
            // In the windows the technician is told, and the boards are
            // still recorded in records.csv.
            const QString text = problem + QStringLiteral("\n\nrecords.csv にだけ記録します。設定ファイルの [Record] "
                                                          "Database を確認してください。");
            form.AddLog(problem, true);
            prompter().message({&form, text, QStringLiteral("記録"), MsgIcon::Warning, MsgButtons::Ok});
        }
    if (options.verbose)
        form.State.FVerbose = 1;
    form.Headless = options.headless;
    if (options.joinAp)
        form.State.FJoinAp = true;
    // With every question answered Yes nobody joins by hand, nor sees the board.
    if (options.joinAp && options.yes)
        form.State.FJoinApUnattended = true;
    form.State.FUnattended = options.yes;
    if (!options.station.isEmpty())
        form.Station = options.station;
    if (!options.wifiTurn.isEmpty())
        form.Environment.wifiTurn = [file = options.wifiTurn](Millis bound) { return WifiTurn::take(file, bound); };
    if (!options.wifiDevice.isEmpty())
        form.Environment.wifiJoin = [device = options.wifiDevice] { return createWifiJoin(device); };
    if (options.stationPort)
        form.State.FImageSubfolder = QStringLiteral("COM") + QString::number(opt.ComPort);
    return true;
}

std::optional<QString> presentPort(int comNumber, const ComEnumerator& enumerator, QString& error)
{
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
void resetForNextBoard(TAppState& state)
{
    state.fUseUsbOta = 0;
    state.FOldModeKnown = false;
    state.FOldModeRead = false;
    state.FModeRecorded = false;
    state.FModeRestored = false;
    state.FTargetId.reset();
    state.FRomVersion.clear();
    state.FModelName.clear();
    state.FCauseLine.clear();
    state.FRomVersionAfter.clear();
    state.FResultTick.reset();
    state.FImageSha256.clear();
    state.FOtaAp.Ssid.clear();
    state.FOtaAp.IpAddr = 0;
    state.FOtaAp.Port = 0;
    state.FBoardParam = {};
}

// What a line-mode run carries from board to board.
struct LineRun {
    TQS7DLKProgAppForm& form;
    LinePrompter& answers;
    JsonEvents* events;                 // --json; null otherwise
    std::optional<SerialRule> serials;  // --serial-prompt
    QUuid runId = QUuid::createUuid();  // the next board's run, from its serial's scan on
    int unrecorded = 0;                 // boards whose line waits for the record file
    bool loop = false;                  // --loop
};

// How long the end of a run waits for its row to reach the line's server:
// the driver's connect time-out (5 s unless the admin set another), and some.
constexpr Millis kLastSendWait{8000};

// The next board's run begins: its id keys every event from here to its result.
void beginBoard(LineRun& run)
{
    run.runId = QUuid::createUuid();
    if (run.events)
        run.events->setRunId(run.runId);
}

// The serial number of the board about to be written, where the line scans
// one; false when none came (the input ended).
bool takeSerial(LineRun& run)
{
    TQS7DLKProgAppForm& form = run.form;
    form.BoardSerial.clear();
    form.BoardSerialUnchecked = false;
    beginBoard(run);
    if (!run.serials)
        return true;
    if (run.events)
        run.events->waiting(QStringLiteral("serial"));
    const auto log = [&form](const QString& line) { form.AddLog(line, true); };
    std::set<QString> written = form.Keeper.writtenSerials(form.RecordPath);
    const SerialCheck check = form.Sender ? lineCheck(*form.Sender, form.Station, run.runId, std::move(written),
                                                      &form.BoardSerialUnchecked, log)
                                          : writtenCheck(std::move(written));
    const auto serial = askSerial([&run](const QString& question) { return run.answers.askText(question); },
                                  *run.serials, check, log);
    if (!serial)
        return false;
    form.BoardSerial = *serial;
    return true;
}

// A board's run into the record (the file, or the outbox for later; the
// line's server), and its result event. Returns the code as recorded.
int recordBoard(LineRun& run, const TQS7DLKProgAppForm::RunStart& start, int code)
{
    TQS7DLKProgAppForm& form = run.form;
    RecordState kept;
    const RunRecord record = form.RecordRun(start, code, &kept);
    if (!kept.fileWritten)
        ++run.unrecorded;
    if (form.Sender) {
        // A single board's run ends with the process: its row gets a short
        // time to reach the server (what does not stays in the outbox).
        if (!run.loop)
            form.Sender->waitUntilSent(kLastSendWait);
        kept.serverUnsent = form.Sender->unsent();
        if (kept.serverUnsent > 0)
            form.AddLog(QStringLiteral("サーバーへ未送信の記録: %1 件（保留中、接続が戻りしだい送ります）")
                            .arg(kept.serverUnsent),
                        true);
    }
    if (run.events) {
        run.events->result(record, form.State.FFirmVersion, kept);
        run.events->setRunId({});
    }
    return record.outcomeCode;
}

// One board from identification to the close, and its record.
int runBoard(LineRun& run)
{
    TQS7DLKProgAppForm& form = run.form;
    TQS7DLKProgAppForm::RunStart start;
    start.runId = run.runId;
    int code = kExitNotStarted;
    form.ReportPhase(QStringLiteral("identify"));
    const IdentifyResult identified = IdentifyBoard(form.State, form, form.Enumerator);
    start.romBefore = form.State.FRomVersion;
    if (identified != IdentifyResult::Identified) {
        code = kExitIdentifyBase + int(identified);
    } else {
        if (run.events)
            run.events->board(form.State.FModelName, targetIdText(form.State.FTargetId), form.State.FRomVersion);
        if (runStopSignal() == 0)
            if (const auto outcome = RunOtaUpdate(form.State, form, form.Environment))
                code = int(*outcome);
    }
    form.ReportPhase(QStringLiteral("close"));
    form.FormCloseQuery();
    // A run stopped by a signal ends the shell's way, whatever it reached.
    code = runStopSignal() != 0 ? kExitSignalBase + runStopSignal() : code;
    return recordBoard(run, start, code);
}

// A board whose serial number never came (the input ended, or a signal came
// first) is not touched, and its run has its record line and result too.
int recordWithoutSerial(LineRun& run, const TQS7DLKProgAppForm::RunStart& start)
{
    TQS7DLKProgAppForm& form = run.form;
    if (runStopSignal() == 0) {
        form.State.FCauseLine =
            QStringLiteral("原因: シリアル番号が読み取られる前に入力が終わりました。I/Fボードには何もしていません。");
        form.AddLog(form.State.FCauseLine, true);
    }
    return recordBoard(run, start, kExitNoSerial);
}

// One board: its serial number where the line scans one, then its run.
int serialAndBoard(LineRun& run)
{
    TQS7DLKProgAppForm::RunStart start;
    const bool scanned = takeSerial(run);
    start.runId = run.runId;  // the board's run begins with its scan
    return scanned ? runBoard(run) : recordWithoutSerial(run, start);
}

}  // namespace

std::optional<int> stationProblem(TQS7DLKProgAppForm& form, QString* reason)
{
    const auto problem = [&form, reason](const QString& text, int code) {
        form.AddLog(text, true);
        if (reason)
            *reason = text;
        return code;
    };
    // The uploader's check logs its own lines; the reason names the outcome.
    if (!TakeUploader(form.State, form, false)) {
        const int code = kExitIdentifyBase + int(IdentifyResult::NoUploader);
        if (reason)
            *reason = outcomeText(code);
        return code;
    }
    if (const auto warning = ProductionRecord(form.RecordPath).probe())
        return problem(*warning, kExitNoRecord);
    return std::nullopt;
}

namespace {

// The events of --json on standard output, fed by the run's phases, the
// upload's progress and every question put.
void followWithJson(LineRun& run, JsonEvents& events)
{
    run.events = &events;
    run.form.PhaseEcho = [&events](const QString& phase) { events.phase(phase); };
    run.form.ProgressEcho = [&events](int percent) { events.progress(percent); };
    run.answers.echoAnswers(
        [&events](const QString& question, const QString& answer) { events.question(question, answer); });
    run.answers.echoAsks([&events](const QString& kind, const QString& text) { events.ask(kind, text); });
    if (run.form.Sender)
        run.form.Sender->onDuplicateFound([&events](const RunRecord& found) { events.duplicate(found); });
}
}  // namespace

QStringList tallyLines(const std::map<int, int>& boardsByCode, int unrecorded, int unsent)
{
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
    if (unrecorded > 0)
        lines << QStringLiteral("  記録ファイルに未記録（保留中）: %1台").arg(unrecorded);
    if (unsent > 0)
        lines << QStringLiteral("  サーバーへ未送信（保留中）: %1件").arg(unsent);
    return lines;
}

int runLineMode(TQS7DLKProgAppForm& form, const LineOptions& options, LinePrompter& answers)
{
    // With --json standard output is the events' alone.
    FILE* const logOut = options.json ? stderr : stdout;
    auto echo = std::make_shared<TerminalEcho>([logOut](const QString& text) { printText(logOut, text); },
                                               isTerminal(logOut));
    form.EchoLog([echo](const QString& line) { echo->line(line); },
                 [echo](const QString& line, bool open) { echo->live(line, open); });
    form.LogStartupNotes();
    LineRun run{form, answers, nullptr, std::nullopt};
    run.loop = options.loop;
    JsonEvents events([](const QString& line) { printText(stdout, line); });
    if (options.json)
        followWithJson(run, events);
    if (options.serialPrompt) {
        run.serials.emplace(form.State.opt.SerialPattern);
        if (const QString problem = run.serials->problem(); !problem.isEmpty()) {
            form.AddLog(problem, true);
            return kExitUsage;
        }
    }
    if (run.events)
        events.setPort(QStringLiteral("COM") + QString::number(form.State.opt.ComPort));
    if (options.loop) {
        QString reason;
        if (const auto problem = stationProblem(form, &reason)) {
            if (run.events)
                events.end(*problem, {}, 0, reason);
            return *problem;
        }
    }
    // A line neither the file nor the outbox took is at least in the log.
    const auto lastWords = [&form] {
        for (const QString& line : form.Keeper.linesInMemory())
            form.AddLog(QStringLiteral("保存できなかった記録（記録ファイルに加えてください）: ") + line, true);
    };
    // The port stays the one asked for (found anew for each board from what
    // was given); without one any new port is the next board's. A station
    // may be started before its first board is there: it waits for that one
    // as for every next. One look for both: a board that comes between two
    // looks would be in the snapshot without having been taken for the first.
    PortSnapshot boardStart = lookAtPorts(form.Enumerator, options.port);
    bool boardThere = !options.loop || (options.port.isEmpty() ? boardStart.count(form.State.opt.ComPort) != 0
                                                               : !boardStart.empty());
    int code = 0;
    std::map<int, int> tally;
    for (;;) {
        if (!boardThere) {
            const auto next = waitForNextBoard(form, options.port, boardStart, answers, run.events);
            if (!next)
                break;
            form.State.opt.ComPort = *next;
            const QString port = QStringLiteral("COM") + QString::number(*next);
            answers.requirePort(port);
            events.setPort(port);
            resetForNextBoard(form.State);
        }
        if (options.loop)
            boardStart = lookAtPorts(form.Enumerator, options.port);
        code = serialAndBoard(run);
        if (!options.loop) {
            lastWords();
            return code;
        }
        ++tally[code];
        // Once the input has ended no next board could be asked for.
        if (runStopSignal() != 0 || answers.answersExhausted())
            break;
        boardThere = false;
    }
    int unsent = 0;
    if (form.Sender) {
        form.Sender->waitUntilSent(kLastSendWait);
        unsent = form.Sender->unsent();
    }
    for (const QString& line : tallyLines(tally, run.unrecorded, unsent))
        form.AddLog(line, true);
    lastWords();
    const bool allWritten = std::all_of(tally.begin(), tally.end(), [](const auto& t) { return t.first == 0; });
    const int exit = code > kExitSignalBase ? code : allWritten ? 0 : kExitLoopNotAllWritten;
    if (run.events)
        events.end(exit, tally, run.unrecorded, {}, form.Sender ? std::optional<int>(unsent) : std::nullopt);
    return exit;
}

int runRecordSync(TQS7DLKProgAppForm& form, const LineOptions& options)
{
    form.EchoLog([](const QString& line) { printText(stdout, line + QLatin1Char('\n')); });
    if (!options.record.isEmpty())
        form.RecordPath = QFileInfo(options.record).absoluteFilePath();
    QStringList warnings;
    const int kept = form.Keeper.writeKeptLines(form.RecordPath, warnings);
    for (const QString& warning : warnings)
        form.AddLog(warning, true);
    const QString database = options.recordDb.isEmpty() ? form.State.opt.RecordDatabase : options.recordDb;
    int unsent = 0;
    if (!database.isEmpty()) {
        if (const QString problem = form.UseRecordServer(database); !problem.isEmpty()) {
            form.AddLog(problem, true);
            return kExitUsage;
        }
        form.Sender->waitUntilSent(kLastSendWait);
        unsent = form.Sender->unsent();
    }
    form.AddLog(QStringLiteral("記録ファイルに未記録: %1 件、サーバーへ未送信: %2 件").arg(kept).arg(unsent), true);
    if (unsent > 0)
        return kExitRecordUnsent;
    return kept > 0 ? kExitNoRecord : 0;
}

int runReport(TQS7DLKProgAppForm& form, const LineOptions& options)
{
    const auto say = [](const QString& line) { printText(stderr, line + QLatin1Char('\n')); };
    ReportFilter filter;
    filter.station = options.station;
    for (const auto& [text, time] : {std::pair{options.from, &filter.from}, std::pair{options.to, &filter.to}}) {
        if (text.isEmpty())
            continue;
        *time = QDateTime::fromString(text, Qt::ISODate);
        if (!time->isValid()) {
            say(QStringLiteral("not a time (2027-01-04T08:00): ") + visibleText(text));
            return kExitUsage;
        }
    }
    if (!options.record.isEmpty())
        form.RecordPath = QFileInfo(options.record).absoluteFilePath();
    const QString database = options.recordDb.isEmpty() ? form.State.opt.RecordDatabase : options.recordDb;
    QList<ReportRun> runs;
    QString source;
    if (!database.isEmpty()) {
        form.EchoLog(say);
        if (const QString problem = form.UseRecordServer(database); !problem.isEmpty()) {
            say(problem);
            return kExitUsage;
        }
        QString problem;
        const auto fetched = form.Sender->fetchRuns(filter, kLastSendWait, problem);
        if (!fetched) {
            say(QStringLiteral("サーバーから記録を読めません: ") + problem);
            return kExitUsage;
        }
        runs = *fetched;
        source = QStringLiteral("サーバー");
    } else {
        QFile file(form.RecordPath);
        if (!file.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("記録ファイルを読めません: ") + form.RecordPath);
            return kExitUsage;
        }
        runs = runsFromRecordFile(QString::fromUtf8(file.readAll()));
        source = form.RecordPath;
    }
    const QList<ShiftFigures> figures = shiftReport(runs, filter);
    if (options.json)
        printText(stdout, QString::fromUtf8(QJsonDocument(reportJson(figures, source)).toJson(QJsonDocument::Compact)) +
                              QLatin1Char('\n'));
    else
        for (const QString& line : reportLines(figures, source))
            printText(stdout, line + QLatin1Char('\n'));
    return 0;
}

}  // namespace kf
