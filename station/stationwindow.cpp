#include "stationwindow.h"

#include "clock.h"
#include "passwords.h"
#include "portchooser.h"
#include "portstation.h"
#include "prompter.h"
#include "stationpassworddlg.h"
#include "stationquestiondlg.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kf {

namespace {
// A port's close gives its board the mode back within the close's own
// bounds (restore, restart); this is far beyond them, never reached by a
// healthy port.
constexpr Millis kPortsEndBound{std::chrono::minutes(3)};

const QString kMaskedSecret = QStringLiteral("********");
}  // namespace

QString accessPointPromptText(const QString& port, const QString& askText, const QString& apPassword)
{
    QStringList lines = askText.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("Password")) && line.endsWith(kMaskedSecret))
            line = line.left(line.size() - kMaskedSecret.size()) + apPassword;
    return QStringLiteral("【") + port + QStringLiteral("】\n") + lines.join(QLatin1Char('\n'));
}

TStationWindow::TStationWindow(StationSetup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup))
{
    buildUi();
    STStation->setText(QStringLiteral("ステーション: ") +
                       (setup_.stationName.isEmpty() ? QStringLiteral("（名前なし）") : setup_.stationName));
    setPorts(setup_.options.ports);
    refresh();
}

TStationWindow::~TStationWindow() = default;

TStationWindow::Tile* TStationWindow::find(const QString& port)
{
    const auto it = tiles_.find(port);
    return it == tiles_.end() ? nullptr : &it->second;
}

const TStationWindow::Tile* TStationWindow::find(const QString& port) const
{
    const auto it = tiles_.find(port);
    return it == tiles_.end() ? nullptr : &it->second;
}

const TileState* TStationWindow::tileState(const QString& port) const
{
    const Tile* t = find(port);
    return t ? &t->state : nullptr;
}

const PortProcess* TStationWindow::portProcess(const QString& port) const
{
    const Tile* t = find(port);
    return t ? t->process.get() : nullptr;
}

TPortTile* TStationWindow::tile(const QString& port) const
{
    const Tile* t = find(port);
    return t ? t->widget : nullptr;
}

QStringList TStationWindow::ports() const
{
    return order_;
}

void TStationWindow::setPorts(const QStringList& wanted)
{
    std::map<QString, QString> adapters;
    TEnumCom present;
    present.Enumerate(setup_.enumerator);
    for (const auto& p : present.Items())
        adapters[p->PortName] = p->DeviceDesc;
    QStringList next;
    for (const QString& port : order_)
        if (tiles_.at(port).process && tiles_.at(port).process->running() && !wanted.contains(port))
            next << port;  // a running port keeps its tile until it has ended
    for (const QString& port : wanted)
        if (!next.contains(port) && next.size() < kMaxStationPorts)
            next << port;
    for (auto it = tiles_.begin(); it != tiles_.end();)
        if (!next.contains(it->first)) {
            delete it->second.widget;
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    for (const QString& port : next) {
        if (find(port))
            continue;
        Tile& t = tiles_[port];
        t.state.port = port;
        t.state.adapter = adapters.count(port) ? adapters[port] : QString();
        t.widget = new TPortTile(port, tileArea_);
        connect(t.widget, &TPortTile::startClicked, this, [this, port] { startPort(port); });
        connect(t.widget, &TPortTile::stopClicked, this, [this, port] { stopPort(port); });
        connect(t.widget, &TPortTile::retryClicked, this, [this, port] { retryPort(port); });
        connect(t.widget, &TPortTile::selected, this, [this, port] { selected_ = port; });
        connect(t.widget, &TPortTile::scanned, this, [this, port](const QString& text) { routeScan(text, port); });
    }
    order_ = next;
    layoutTiles();
    refresh();
}

QStringList TStationWindow::childArgs(const QString& port) const
{
    LineOptions o = setup_.options;
    o.json = true;
    o.loop = true;
    // --wifi gives the command line's ports an adapter each; any other port takes turns on the PC's one.
    const QString device = o.wifi.value(setup_.options.ports.indexOf(port));
    const QString turnFile = device.isEmpty() ? QDir(turnFolder_.path()).filePath(QStringLiteral("wifi.lock")) : QString();
    return childArguments(o, port, turnFile, device);
}

void TStationWindow::startPort(const QString& port)
{
    Tile* t = find(port);
    if (!t || closing_ || (t->process && t->process->running()))
        return;
    t->process = std::make_unique<PortProcess>();
    PortProcess* p = t->process.get();
    connect(p, &PortProcess::eventArrived, this, [this, port](const PortEvent& e) { onEvent(port, e); });
    connect(p, &PortProcess::logLine, this, [this, port](const QString& line) {
        if (Tile* tile = find(port)) {
            tile->state.lastLog = line;
            tile->widget->showState(tile->state, true);
        }
    });
    connect(p, &PortProcess::ended, this,
            [this, port](int code, std::optional<int> signal) { onEnded(port, code, signal); });
    t->stopAsked = false;
    t->state.started();
    tally_.startedAt(appClock().tickCount());
    p->start(setup_.program, childArgs(port));
    refresh();
}

void TStationWindow::startAll()
{
    for (const QString& port : order_)
        startPort(port);
}

void TStationWindow::stopPort(const QString& port)
{
    Tile* t = find(port);
    if (!t || !t->process || !t->process->running())
        return;
    t->stopAsked = true;
    t->state.activity = TileActivity::Stopping;
    t->process->stop();
    refresh();
}

void TStationWindow::stopAll()
{
    for (const QString& port : order_)
        stopPort(port);
}

void TStationWindow::retryPort(const QString& port)
{
    Tile* t = find(port);
    if (!t || t->state.verdict != Verdict::Ng)
        return;
    t->retry = true;
    if (t->process && t->process->running()) {
        // It waits for the next board; the failed one is still on the cable.
        t->restartAfter = true;
        stopPort(port);
        return;
    }
    startPort(port);
}

void TStationWindow::onEvent(const QString& port, const PortEvent& e)
{
    Tile* t = find(port);
    if (!t)
        return;
    const bool wasStopping = t->state.activity == TileActivity::Stopping;
    if (const auto result = t->state.apply(e, appClock().tickCount())) {
        tally_.add(*result, std::exchange(t->retry, false));
        if (t->state.unsent)
            unsent_ = t->state.unsent;
    }
    if (wasStopping)
        t->state.activity = TileActivity::Stopping;  // what it says on its way out is no new step
    if (e.event == QLatin1String("ask") && t->state.activity == TileActivity::Asking) {
        asks_.push_back(port);
        // Not inside the process's read: the box's own event loop would run in it.
        QTimer::singleShot(0, this, &TStationWindow::askNext);
    }
    if (t->state.activity == TileActivity::WaitingScan)
        say(port + QStringLiteral(": シリアル番号を読み取ってください"));
    refresh();
}

void TStationWindow::askNext()
{
    if (asking_)
        return;
    while (!asks_.empty()) {
        const QString port = asks_.front();
        asks_.pop_front();
        Tile* t = find(port);
        if (!t || t->state.activity != TileActivity::Asking || !t->process || !t->process->running())
            continue;
        asking_ = true;
        const QString text =
            accessPointPromptText(port, t->state.askText, LoadPasswords(setup_.secrets).AccessPoint);
        TStationQuestionDlg dlg(port, text, this);
        const bool ok = prompter().exec(dlg) == QDialog::Accepted;
        asking_ = false;
        t = find(port);  // the box ran the event loop: the tile may be gone
        if (t && t->state.activity == TileActivity::Asking && t->process && t->process->running()) {
            t->process->answer(ok ? QStringLiteral("y") : QStringLiteral("n"));
            t->state.answered();
        }
        refresh();
    }
}

void TStationWindow::routeScan(const QString& text, const QString& preferred)
{
    const auto waits = [this](const QString& port) {
        const Tile* t = find(port);
        return t && t->state.activity == TileActivity::WaitingScan && t->process && t->process->running();
    };
    QString target;
    for (const QString& candidate : QStringList{preferred, selected_} + order_)
        if (!candidate.isEmpty() && waits(candidate)) {
            target = candidate;
            break;
        }
    if (target.isEmpty()) {
        say(QStringLiteral("シリアル番号を待っているポートはありません（読み取り: ") + text + QStringLiteral("）"));
        return;
    }
    Tile& t = tiles_.at(target);
    // The port's process checks it as --serial-prompt does, and asks again when it is refused.
    t.process->answer(text);
    t.state.answered();
    t.state.serial = text;
    say(target + QStringLiteral(" にシリアル番号 ") + text + QStringLiteral(" を渡しました"));
    refresh();
}

void TStationWindow::onEnded(const QString& port, int code, std::optional<int> signal)
{
    Tile* t = find(port);
    if (!t)
        return;
    if (t->state.ended(code, signal, t->stopAsked))
        tally_.add({false, t->state.serial}, std::exchange(t->retry, false));
    const bool again = std::exchange(t->restartAfter, false);
    // The process object goes after this signal has returned.
    t->process.release()->deleteLater();
    if (again && !closing_)
        startPort(port);
    if (!anyRunning())
        unlocked_ = false;
    refresh();
}

bool TStationWindow::anyRunning() const
{
    return std::any_of(tiles_.begin(), tiles_.end(),
                       [](const auto& t) { return t.second.process && t.second.process->running(); });
}

bool TStationWindow::locked() const
{
    return anyRunning() && !unlocked_;
}

void TStationWindow::unlockClick()
{
    const QString password = LoadStationPassword(setup_.secrets);
    if (password.isEmpty()) {
        showMessage(this,
                    QStringLiteral("ステーションのパスワードが設定されていません。\n"
                                   "全ポートを停止してから「パスワード設定」で設定してください。"),
                    QStringLiteral("ロック解除"), MsgIcon::Warning);
        return;
    }
    TStationPasswordDlg dlg(TStationPasswordDlg::Mode::Unlock, this);
    if (prompter().exec(dlg) != QDialog::Accepted)
        return;
    if (dlg.password() != password) {
        showMessage(this, QStringLiteral("パスワードが違います。"), QStringLiteral("ロック解除"), MsgIcon::Error);
        return;
    }
    unlocked_ = true;
    say(QStringLiteral("ロックを解除しました。設定の変更が終わったら「ロック」を押してください。"));
    refresh();
}

void TStationWindow::lockClick()
{
    unlocked_ = false;
    refresh();
}

void TStationWindow::portsClick()
{
    if (locked())
        return;
    TPortChooserDlg dlg(enumeratePortLines(setup_.enumerator), order_, setup_.busyPorts, this);
    if (prompter().exec(dlg) == QDialog::Accepted)
        setPorts(dlg.ports());
}

void TStationWindow::passwordClick()
{
    if (locked())
        return;
    TStationPasswordDlg dlg(TStationPasswordDlg::Mode::Choose, this);
    if (prompter().exec(dlg) != QDialog::Accepted)
        return;
    if (StoreStationPassword(setup_.secrets, dlg.password()))
        say(QStringLiteral("ステーションのパスワードを保存しました。"));
    else
        showMessage(this, QStringLiteral("パスワードを保存できませんでした（パスワードの保存先がありません）。"),
                    QStringLiteral("パスワード設定"), MsgIcon::Warning);
}

void TStationWindow::say(const QString& text)
{
    STMessage->setText(text);
}

void TStationWindow::refresh()
{
    const bool isLocked = locked();
    const bool running = anyRunning();
    STTally->setText(tally_.text(appClock().tickCount()));
    STUnsent->setText(unsent_ ? QStringLiteral("未送信の記録: %1 件").arg(*unsent_) : QString());
    STLock->setText(isLocked ? QStringLiteral("ロック中") : running ? QStringLiteral("ロック解除中") : QString());
    BTLock->setText(isLocked ? QStringLiteral("ロック解除(&U)") : QStringLiteral("ロック(&L)"));
    BTLock->setEnabled(running);
    BTPorts->setEnabled(!isLocked && !closing_);
    BTPassword->setEnabled(!isLocked && !closing_);
    BTStartAll->setEnabled(!closing_ && !order_.isEmpty());
    BTStopAll->setEnabled(running);
    for (const QString& port : order_) {
        const Tile& t = tiles_.at(port);
        t.widget->showState(t.state, t.process && t.process->running());
    }
}

bool TStationWindow::endEveryPort()
{
    closing_ = true;
    for (const QString& port : order_)
        if (Tile* t = find(port); t && t->process && t->process->running()) {
            t->restartAfter = false;
            stopPort(port);
        }
    say(QStringLiteral("全ポートを終了しています（各I/Fボードの動作モードを戻しています）…"));
    refresh();
    // A signal for this window ends its own waits at once; these are the close's.
    ClosingWaits closing;
    return appClock().waitExternalUntil([this] { return !anyRunning(); }, kPortsEndBound);
}

void TStationWindow::closeEvent(QCloseEvent* event)
{
    if (closing_ || !anyRunning()) {
        event->accept();
        return;
    }
    if (runStopSignal() == 0 &&
        showMessage(this, QStringLiteral("書き込み中のポートがあります。\n全ポートを終了して閉じますか？"),
                    QStringLiteral("ステーション画面を閉じる"), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) {
        event->ignore();
        return;
    }
    const bool allEnded = endEveryPort();
    QStringList lines;
    for (const QString& port : order_) {
        const Tile& t = tiles_.at(port);
        if (t.state.activity != TileActivity::Ended)
            continue;
        lines << port + QStringLiteral(": ") +
                     (t.state.outcome == QStringLiteral("異常終了")
                          ? QStringLiteral("異常終了（動作モードは次回このポートで開始したときに戻します）")
                          : QStringLiteral("終了しました（動作モードを戻しました）"));
    }
    showMessage(this,
                (allEnded ? QStringLiteral("全ポートの処理を終了しました。\n")
                          : QStringLiteral("終了しないポートの処理があります。\n")) +
                    lines.join(QLatin1Char('\n')),
                QStringLiteral("ステーション画面を閉じる"), allEnded ? MsgIcon::Information : MsgIcon::Warning);
    event->accept();
}

}  // namespace kf
