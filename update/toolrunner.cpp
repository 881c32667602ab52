#include "toolrunner.h"

#include "logpane.h"
#include "processtree.h"
#include "prompter.h"
#include "textcodec.h"
#include "uploaderoutput.h"
#include "visibletext.h"
#include "wifijoin.h"

#include <QProcess>
#include <optional>
#include <vector>

namespace kf {

namespace {
constexpr qsizetype kReadChunk = 2049;
constexpr Millis kPassWait{100};       // a pass at least this often, for the dots
constexpr Millis kLiveLineInterval{50};
constexpr Millis kStartTimeout{10000};
constexpr Millis kEndGrace{2000};

const QString kCaption = QStringLiteral("エラー");

QString withoutSecrets(QString text, const QStringList& secrets)
{
    for (const QString& secret : secrets)
        text = withoutSecret(text, secret);
    return text;
}

// The log memo's view of the output: lines as a terminal shows them, the
// line still being written kept live until it ends or the tool does. A
// secret is masked in whole lines too, so one split across two chunks is
// masked as well.
class OutputView {
public:
    OutputView(LogPane* pane, const QStringList& secrets) : pane_(pane), secrets_(secrets) {}
    ~OutputView()
    {
        flush(true);
        if (pane_)
            pane_->endLiveLine();
    }
    OutputView(const OutputView&) = delete;
    OutputView& operator=(const OutputView&) = delete;

    // A chunk of one byte is not taken as output; a lone line end still ends
    // the line it belongs to, or the next line would be drawn over this one.
    void showLineEnd(char byte)
    {
        if (pane_ && (byte == '\n' || byte == '\r'))
            show(QString(QLatin1Char(byte)));
    }

    // Finished lines are written at once; the line still being written only
    // by flush().
    void show(const QString& chunk)
    {
        const TerminalText::Update update = terminal_.feed(chunk);
        for (const QString& line : update.finished)
            pane_->writeLiveLine(visibleText(withoutSecrets(line, secrets_)), false);
        open_ = update.open;
        if (!update.finished.isEmpty())
            shownOpen_.clear();
    }

    // The line still being written (a progress bar redrawn for every block)
    // is drawn at most once a live-line interval, as a person can follow it;
    // `now` draws it as it stands.
    void flush(bool now = false)
    {
        if (!pane_ || open_.isEmpty() || open_ == shownOpen_)
            return;
        const uint32_t tick = appClock().tickCount();
        if (!now && drawnAt_ && ticksSince(*drawnAt_, tick) < uint32_t(kLiveLineInterval.count()))
            return;
        pane_->writeLiveLine(visibleText(withoutSecrets(open_, secrets_)), true);
        shownOpen_ = open_;
        drawnAt_ = tick;
    }

private:
    LogPane* pane_;
    const QStringList& secrets_;
    TerminalText terminal_;
    QString open_;       // the line still being written, as it stands
    QString shownOpen_;  // ... as the pane shows it
    std::optional<uint32_t> drawnAt_;
};

// Asks the tool and all it started to end, and kills them when the tool has
// not ended within the grace time; the event loop (and the window) keeps
// running meanwhile.
void endTool(ProcessTree& tree, const bool& finished)
{
    tree.terminate();
    if (!appClock().waitExternalUntil([&finished] { return finished; }, kEndGrace))
        tree.kill();
}

// Whatever the tool left running is ended with it, on every way out.
class TreeEnd {
public:
    explicit TreeEnd(ProcessTree& tree) : tree_(tree) {}
    ~TreeEnd() { tree_.kill(); }
    TreeEnd(const TreeEnd&) = delete;
    TreeEnd& operator=(const TreeEnd&) = delete;

private:
    ProcessTree& tree_;
};

// Waits in the event loop until the next pass is due: the pass comes with the
// first output, so the log shows it as it comes, with the tool's end, or with
// the dots' time.
void waitForPass(QProcess& process, const bool& finished, uint32_t lastPass)
{
    Clock& clock = appClock();
    const Millis elapsed(ticksSince(lastPass, clock.tickCount()));
    clock.waitExternalUntil([&] { return finished || process.bytesAvailable() > 0; }, kPassWait - elapsed);
}

// Looks for the error words. On the first "ERROR" of a run the PC's address
// is checked: where the PC holds none in the board's network the log says so,
// and the tool still runs to its own end (it may yet succeed).
void checkErrorWords(const QString& text, const ToolRunHooks& hooks, bool& addressChecked)
{
    if (!hooks.logMemo)
        return;
    if (text.contains(QStringLiteral("Error")) && hooks.espotaOk)
        *hooks.espotaOk = false;
    if (!text.contains(QStringLiteral("ERROR")))
        return;
    if (hooks.espotaOk)
        *hooks.espotaOk = false;
    if (hooks.errorReported)
        *hooks.errorReported = true;
    if (addressChecked)
        return;
    addressChecked = true;
    // Said only where the check ran and found no address.
    const std::optional<bool> pcAddressFound = hooks.checkWiFiAddress ? hooks.checkWiFiAddress() : std::nullopt;
    if (pcAddressFound.value_or(true))
        return;
    if (hooks.addForcedLog) {
        hooks.addForcedLog(QStringLiteral("PC側IPアドレスの自動割付に失敗しました。"));
        hooks.addForcedLog(QStringLiteral("PCのセキュリティ設定などを確認してください。"));
        hooks.addForcedLog(QString());
    }
}

// The output of one run: a bounded tail in the caller's list, a bounded
// amount shown in the log.
class OutputTaker {
public:
    OutputTaker(QStringList& list, const ToolRunHooks& hooks) : list_(list), hooks_(hooks), view_(hooks.logMemo, hooks.secrets)
    {
        for (const QString& item : list_)
            kept_ += item.size();
    }

    // The log's live line is redrawn once a pass, not once a chunk.
    void flush() { view_.flush(); }

    // Takes what waits in the process: only the newest kToolOutputPerPass
    // bytes are kept, the older ones only looked at for the error words.
    void takeWaiting(QProcess& process)
    {
        const qint64 waiting = process.bytesAvailable();
        if (waiting > kToolOutputPerPass)
            checkErrorWords(fromAnsi(process.read(waiting - kToolOutputPerPass)), hooks_, addressChecked_);
        const QByteArray bytes = process.readAll();
        if (waiting <= 1) {
            if (bytes.size() == 1)
                view_.showLineEnd(bytes[0]);
            return;  // a single byte (a lone line feed) is no chunk
        }
        for (qsizetype at = 0; at < bytes.size(); at += kReadChunk)
            takeChunk(bytes.mid(at, kReadChunk));
    }

private:
    void takeChunk(const QByteArray& bytes)
    {
        const QString text = withoutSecrets(fromAnsi(bytes), hooks_.secrets);
        list_ << text;
        kept_ += text.size();
        while (kept_ > kToolOutputTail && list_.size() > 1)
            kept_ -= list_.takeFirst().size();
        if (hooks_.onOutput)
            hooks_.onOutput(text);
        if (hooks_.logMemo && shown_ < kToolOutputShown) {
            shown_ += text.size();
            view_.show(text);
            if (shown_ >= kToolOutputShown)
                view_.show(QStringLiteral("\n（出力が多すぎるため、以降の表示を省略します）\n"));
        }
        checkErrorWords(text, hooks_, addressChecked_);
    }

    QStringList& list_;
    const ToolRunHooks& hooks_;
    OutputView view_;
    qsizetype kept_ = 0;
    qsizetype shown_ = 0;
    bool addressChecked_ = false;
};
}  // namespace

QString dotPattern(int step)
{
    static const QString patterns[] = {
        QStringLiteral("・　　"), QStringLiteral("・・　"), QStringLiteral("・・・"),
        QStringLiteral("　・・"), QStringLiteral("　　・"),
    };
    return patterns[(step % 10) / 2];
}

bool RunToolCommand(const ToolCommand& command, QStringList& outputList, const ToolRunHooks& hooks)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    ProcessTree tree(process);
    // Started directly: no shell or cmd.exe reads the path or the password,
    // and a program that cannot run fails here at once (no permission, no
    // such file, its interpreter missing) instead of after the deadline.
    tree.start(command.program, command.arguments);
    const bool started = process.waitForStarted(int(kStartTimeout.count()));
    if (started)
        tree.adopt();
    const QString error = started ? tree.programError() : process.errorString();
    if (!started || !error.isEmpty()) {
        if (started)
            process.waitForFinished(int(kStartTimeout.count()));
        if (hooks.addForcedLog)
            hooks.addForcedLog(QStringLiteral("起動できませんでした: ") + command.program + QStringLiteral(" (") +
                               error + ')');
        showMessage(nullptr, QStringLiteral("プロセスの作成に失敗しました"), kCaption, MsgIcon::Error);
        return false;
    }
    const TreeEnd treeEnd(tree);
    if (!command.standardInput.isEmpty())
        process.write(command.standardInput);
    process.closeWriteChannel();

    bool finished = false;
    QObject::connect(&process, &QProcess::finished, &process, [&finished] { finished = true; });
    const auto ended = [&hooks](ToolExit::Kind kind, int code = 0) {
        if (hooks.exit)
            *hooks.exit = {kind, code};
    };
    OutputTaker output(outputList, hooks);
    Clock& clock = appClock();
    uint32_t lastPass = clock.tickCount();
    std::optional<uint32_t> endedAt;
    for (int step = 0;; step = (step + 1) % 10) {
        waitForPass(process, finished, lastPass);
        lastPass = clock.tickCount();
        if (hooks.deadlineStart && !finished && !endedAt &&
            ticksSince(*hooks.deadlineStart, clock.tickCount()) >= uint32_t(hooks.deadline.count())) {
            endTool(tree, finished);
            endedAt = clock.tickCount();
        }
        // The run is ending (a signal): the tool goes at once, its output no longer matters.
        if (runStopping()) {
            if (!finished)
                endTool(tree, finished);
            ended(ToolExit::Kind::EndedByRun);
            return true;
        }
        output.takeWaiting(process);
        output.flush();
        if (hooks.showDot)
            hooks.showDot(dotPattern(step));
        clock.pumpEvents(Millis(0));
        // Once the tool is gone its pipe is closed: what Qt still holds was
        // taken above, and nothing more is read.
        if (finished && process.bytesAvailable() == 0) {
            if (endedAt)
                ended(ToolExit::Kind::EndedByRun);
            else if (process.exitStatus() == QProcess::CrashExit)
                ended(ToolExit::Kind::Signalled, process.exitCode());
            else
                ended(ToolExit::Kind::Exited, process.exitCode());
            return true;
        }
        // A tool killed at its deadline that still has not been reported
        // ended (stuck in the kernel) does not hold the run beyond its bound.
        if (endedAt && ticksSince(*endedAt, clock.tickCount()) >= uint32_t(kEndGrace.count())) {
            ended(ToolExit::Kind::EndedByRun);
            return true;
        }
    }
}

}  // namespace kf
