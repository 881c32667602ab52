#include "linemode.h"

#include "consoleinput.h"
#include "enumcom.h"
#include "identification.h"
#include "mainwindow.h"
#include "otaupdate.h"
#include "input1.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "result1.h"
#include "selectespota.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>
#include <memory>


namespace kf {

std::optional<LineOptions> parseLineOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("run without windows, log on standard output"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("COM port: COM5, 5, or a device path"), QStringLiteral("port"));
    const QCommandLineOption uploader(QStringLiteral("uploader"), QStringLiteral("the over-the-air uploader (espota)"), QStringLiteral("path"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("answer every prompt with OK / Yes"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("show the diagnostic log lines"));
    parser.addOptions({headless, port, uploader, yes, verbose});
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return std::nullopt;
    }
    return LineOptions{parser.isSet(headless), parser.value(port), parser.value(uploader), parser.isSet(yes),
                       parser.isSet(verbose)};
}

std::optional<int> comNumberForPort(const QString& port, const QString& settingsFolder)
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
    const QString identity = serialIdentity(port);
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
    std::fputs(text.toLocal8Bit().constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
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
    if (options.verbose)
        form.State.FVerbose = 1;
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
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }

    bool open_ = false;
    QString shown_;
};
}  // namespace

int runLineMode(TQS7DLKProgAppForm& form, const LineOptions& /*options: applied by applyLineOptions*/)
{
    auto echo = std::make_shared<TerminalEcho>();
    form.EchoLog([echo](const QString& line) { echo->line(line); },
                 [echo](const QString& line, bool open) { echo->live(line, open); });
    int code = kExitNotStarted;
    form.LogStartupNotes();
    const IdentifyResult identified = IdentifyBoard(form.State, form, form.Enumerator);
    if (identified != IdentifyResult::Identified) {
        code = kExitIdentifyBase + int(identified);
    } else if (runStopSignal() == 0) {
        if (const auto outcome = RunOtaUpdate(form.State, form))
            code = int(*outcome);
    }
    form.FormCloseQuery();
    // A run stopped by a signal ends the shell's way, whatever it reached.
    return runStopSignal() != 0 ? kExitSignalBase + runStopSignal() : code;
}

}  // namespace kf
