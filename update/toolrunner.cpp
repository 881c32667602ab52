#include "toolrunner.h"

#include "logpane.h"
#include "prompter.h"
#include "textcodec.h"
#include "uploaderoutput.h"

#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <vector>

namespace kf {

namespace {
constexpr qint64 kReadChunk = 2049;
constexpr int kChunksPerPass = 16;
constexpr Millis kPassWait{100};       // a pass at least this often, for the dots
// Output is gathered for this long before a pass takes it, unless a whole
// chunk is waiting: an uploader printing a dot per block then costs one pass
// per spacing instead of one per dot (each pass logs, checks and redraws).
constexpr Millis kPassSpacing{40};
constexpr Millis kStartTimeout{10000};
constexpr Millis kEndGrace{2000};

const QString kCaption = QStringLiteral("エラー");

// The log memo's view of the output: lines as a terminal shows them, the
// line still being written kept live until it ends or the tool does.
class OutputView {
public:
    explicit OutputView(LogPane* pane) : pane_(pane) {}
    ~OutputView()
    {
        flush();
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
    // by flush(), once a pass.
    void show(const QString& chunk)
    {
        const TerminalText::Update update = terminal_.feed(chunk);
        for (const QString& line : update.finished)
            pane_->writeLiveLine(line, false);
        open_ = update.open;
        if (!update.finished.isEmpty())
            shownOpen_.clear();
    }

    void flush()
    {
        if (pane_ && !open_.isEmpty() && open_ != shownOpen_)
            pane_->writeLiveLine(open_, true);
        shownOpen_ = open_;
    }

private:
    LogPane* pane_;
    TerminalText terminal_;
    QString open_;       // the line still being written, as it stands
    QString shownOpen_;  // ... as the pane shows it
};

// Asks the tool to end and kills it when it has not within the grace time;
// the event loop (and the window) keeps running meanwhile.
void endTool(QProcess& process, const bool& finished)
{
    process.terminate();
    if (!appClock().waitExternalUntil([&finished] { return finished; }, kEndGrace))
        process.kill();
}

// Holds the process's own notifiers (its pipes, its end) off for the life of
// this object, so that a tool writing a dot per block does not wake the
// thread for every write. What arrived meanwhile is seen as soon as they are
// back on. Where the process has no such notifiers this holds nothing.
class HeldNotifiers {
public:
    explicit HeldNotifiers(QProcess& process)
    {
        for (QSocketNotifier* notifier : process.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
            if (notifier->isEnabled()) {
                notifier->setEnabled(false);
                held_.emplace_back(notifier);
            }
        }
    }
    ~HeldNotifiers()
    {
        for (const QPointer<QSocketNotifier>& notifier : held_)
            if (notifier)
                notifier->setEnabled(true);
    }
    HeldNotifiers(const HeldNotifiers&) = delete;
    HeldNotifiers& operator=(const HeldNotifiers&) = delete;

private:
    std::vector<QPointer<QSocketNotifier>> held_;
};

// Waits in the event loop until the next pass is due: output gathers for the
// spacing after a pass (unless a whole chunk is waiting), then the pass comes
// with the first output, the tool's end, or the dots' time.
void waitForPass(QProcess& process, const bool& finished, uint32_t lastPass)
{
    Clock& clock = appClock();
    const auto elapsed = [&clock, lastPass] { return Millis(ticksSince(lastPass, clock.tickCount())); };
    if (!finished && process.bytesAvailable() < kReadChunk) {
        const HeldNotifiers held(process);
        clock.waitExternalUntil([] { return false; }, kPassSpacing - elapsed());
    }
    clock.waitExternalUntil([&] { return finished || process.bytesAvailable() > 0; }, kPassWait - elapsed());
}

// Returns false when the run must end at once (adapter check failed).
bool takeChunk(const QByteArray& bytes, QStringList& outputList, const ToolRunHooks& hooks, OutputView& view)
{
    const QString text = fromAnsi(bytes);
    outputList << text;
    if (hooks.onOutput)
        hooks.onOutput(text);
    if (!hooks.logMemo)
        return true;
    view.show(text);
    if (text.contains(QStringLiteral("Error")) && hooks.espotaOk)
        *hooks.espotaOk = false;
    if (!text.contains(QStringLiteral("ERROR")))
        return true;
    if (hooks.espotaOk)
        *hooks.espotaOk = false;
    if (hooks.checkWiFiAddress && hooks.checkWiFiAddress())
        return true;
    if (hooks.addForcedLog) {
        hooks.addForcedLog(QStringLiteral("PC側IPアドレスの自動割付に失敗しました。"));
        hooks.addForcedLog(QStringLiteral("PCのセキュリティ設定などを確認してください。"));
        hooks.addForcedLog(QString());
    }
    return false;
}
}  // namespace

QString dotPattern(int step)
{
    static const QString patterns[] = {
        QStringLiteral("・　　"), QStringLiteral("・・　"), QStringLiteral("・・・"),
        QStringLiteral("　・・"), QStringLiteral("　　・"),
    };
    return patterns[(step % 10) / 2];
}

ToolCommand interpreterCommand(const ToolCommand& command)
{
#ifdef Q_OS_WIN
    return {QStringLiteral("cmd.exe"), QStringList{QStringLiteral("/C"), command.program} + command.arguments};
#else
    // The shell runs the tool as "$0" with "$@": it reports a tool it cannot
    // run in its own words, but never reads the path or arguments as script.
    return {QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""), command.program} +
                command.arguments};
#endif
}

bool RunToolCommand(const ToolCommand& command, QStringList& outputList, const ToolRunHooks& hooks)
{
    const ToolCommand run = interpreterCommand(command);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    process.start(run.program, run.arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(kStartTimeout.count()))) {
        showMessage(nullptr, QStringLiteral("プロセスの作成に失敗しました"), kCaption, MsgIcon::Error);
        return false;
    }

    OutputView view(hooks.logMemo);
    bool finished = false;
    QObject::connect(&process, &QProcess::finished, &process, [&finished] { finished = true; });
    Clock& clock = appClock();
    uint32_t lastPass = clock.tickCount();
    for (int step = 0;; step = (step + 1) % 10) {
        waitForPass(process, finished, lastPass);
        lastPass = clock.tickCount();
        if (hooks.deadlineStart && !finished &&
            ticksSince(*hooks.deadlineStart, clock.tickCount()) >= uint32_t(hooks.deadline.count()))
            endTool(process, finished);
        // Whole chunks waiting behind this one (an uploader's progress bar is
        // some 80 bytes a block) are taken in the same pass: each is still its
        // own item, shown and checked, but the window is redrawn once.
        for (int taken = 0; taken == 0 || (taken < kChunksPerPass && process.bytesAvailable() >= kReadChunk);
             ++taken) {
            const QByteArray chunk = process.read(kReadChunk);
            if (chunk.size() > 1 && !takeChunk(chunk, outputList, hooks, view)) {
                endTool(process, finished);
                return false;
            }
            if (chunk.size() == 1)
                view.showLineEnd(chunk[0]);
        }
        view.flush();
        if (hooks.showDot)
            hooks.showDot(dotPattern(step));
        clock.pumpEvents(Millis(0));
        if (finished && process.bytesAvailable() == 0)
            return true;
    }
}

}  // namespace kf
