/*
 * Keeps what one port's tile shows, driven by the events and the end of that port's process.
 * started() opens a process's life, apply() takes its events one by one, and ended() closes it.
 * The activity, the phase and the verdict are shared between them: an empty phase means that no
 * board's run is under way, and a verdict of None that the board has no result yet. The "identify"
 * phase wipes the last board's figures, and a "result" event hands the new result back to the
 * caller.
 */
#include "tilestate.h"

#include "clock.h"
#include "productionrecord.h"

#include <QStringList>
#include <map>

namespace kf {

QString phaseText(const QString& phase)
{
    static const std::map<QString, QString> texts{
        {QStringLiteral("identify"), QStringLiteral("ボードを確認しています")},
        {QStringLiteral("access-point"), QStringLiteral("アクセスポイント情報を読んでいます")},
        {QStringLiteral("wifi-turn"), QStringLiteral("Wi-Fiの順番を待っています（他のポートが使用中）")},
        {QStringLiteral("update-mode"), QStringLiteral("アップデートモードに切り替えています")},
        {QStringLiteral("join"), QStringLiteral("アクセスポイントへの接続を待っています")},
        {QStringLiteral("connection"), QStringLiteral("ボードとの接続を待っています")},
        {QStringLiteral("upload"), QStringLiteral("書き込み中")},
        {QStringLiteral("report"), QStringLiteral("書き込み結果を待っています")},
        {QStringLiteral("verify"), QStringLiteral("バージョンを確認しています")},
        {QStringLiteral("restore"), QStringLiteral("動作モードを戻しています")},
        {QStringLiteral("close"), QStringLiteral("終了処理中")},
    };
    const auto it = texts.find(phase);
    // A phase without a Japanese text is shown under its raw name rather than as a blank.
    return it == texts.end() ? phase : it->second;
}

// Clears only what belongs to one board; the unsent count and the port's names stay. The verdict
// must return to None, since ended() reports a failed run only then, and the upload's start must
// go, or the next estimate would be timed from the previous board.
void TileState::beginBoard()
{
    model.clear();
    romBefore.clear();
    romAfter.clear();
    serial.clear();
    percent = -1;
    secondsLeft.reset();
    verdict = Verdict::None;
    outcome.clear();
    cause.clear();
    cycleSeconds.reset();
    uploadStartTick_.reset();
}

// Only a "result" event returns a value. An event with an unknown name changes nothing.
std::optional<BoardResult> TileState::apply(const PortEvent& e, uint32_t nowTick)
{
    if (e.event == QLatin1String("phase")) {
        // A board's run begins with its identification; the last one's result goes then.
        if (e.text("phase") == QLatin1String("identify"))
            beginBoard();
        phase = e.text("phase");
        activity = TileActivity::Running;
    } else if (e.event == QLatin1String("board")) {
        model = e.text("model");
        romBefore = e.text("romVersion");
    } else if (e.event == QLatin1String("progress")) {
        const auto p = e.integer("percent");
        // A missing or impossible percentage is dropped whole, so the bar and the estimate keep
        // their last values.
        if (!p || *p < 0 || *p > 100)
            return std::nullopt;
        // The first report is the baseline for the estimate, and it need not be 0 percent.
        if (!uploadStartTick_) {
            uploadStartTick_ = nowTick;
            uploadStartPercent_ = *p;
        }
        percent = *p;
        // The time left follows from the average speed since the baseline. From 10 to 30 percent
        // in 4 seconds leaves 70 percent, so 4 * 70 / 20 gives 14 seconds. Without progress the
        // old estimate stays, which also avoids dividing by zero.
        const int done = *p - uploadStartPercent_;
        if (done > 0)
            secondsLeft = int(qRound64(double(ticksSince(*uploadStartTick_, nowTick)) / 1000.0 * (100 - *p) / done));
    } else if (e.event == QLatin1String("ask")) {
        askKind = e.text("kind");
        askText = e.text("text");
        activity = askKind == QLatin1String("text") ? TileActivity::WaitingScan : TileActivity::Asking;
    } else if (e.event == QLatin1String("question")) {
        // Only a waiting question can be settled. Without this check the event could turn
        // WaitingBoard back into Starting.
        if (activity == TileActivity::Asking || activity == TileActivity::WaitingScan)
            answered();
    } else if (e.event == QLatin1String("waiting")) {
        activity = TileActivity::WaitingBoard;
    } else if (e.event == QLatin1String("result")) {
        const auto code = e.integer("code");
        // Without an "ok" flag the code decides. With neither present the board is NG, as a
        // missing code does not equal 0.
        const bool ok = e.flag("ok").value_or(code == 0);
        verdict = ok ? Verdict::Ok : Verdict::Ng;
        outcome = e.text("outcome");
        cause = e.text("cause");
        cycleSeconds = e.number("seconds");
        // An empty field does not overwrite what is known, so the model and version from the
        // "board" event survive a result that omits them. This comes before the return, which
        // passes on the serial.
        for (const auto& [key, field] : {std::pair{"model", &model}, std::pair{"romBefore", &romBefore},
                                         std::pair{"romAfter", &romAfter}, std::pair{"serial", &serial}})
            if (const QString v = e.text(key); !v.isEmpty())
                *field = v;
        if (const auto n = e.integer("unsent"))
            unsent = n;
        if (ok)
            percent = 100;
        secondsLeft.reset();
        // The run is over: a question answered before the next "identify" must lead to Starting,
        // not to Running with an old phase.
        phase.clear();
        // The process goes on with the next board on its port (as --loop does).
        activity = TileActivity::WaitingBoard;
        return BoardResult{ok, serial};
    } else if (e.event == QLatin1String("end")) {
        // An end before any board: what would fail every board stopped it.
        const auto code = e.integer("code").value_or(-1);
        if (code != 0 && verdict == Verdict::None) {
            verdict = Verdict::Ng;
            outcome = QStringLiteral("開始できません");
            const QString reason = e.text("reason");
            cause = reason.isEmpty() ? QStringLiteral("終了コード %1: %2").arg(code).arg(outcomeText(code)) : reason;
        }
    }
    return std::nullopt;
}

void TileState::started()
{
    activity = TileActivity::Starting;
    askKind.clear();
    askText.clear();
}

void TileState::answered()
{
    askKind.clear();
    askText.clear();
    activity = phase.isEmpty() ? TileActivity::Starting : TileActivity::Running;
}

bool TileState::ended(int exitCode, std::optional<int> signal, bool asked)
{
    // Read before the activity is overwritten below. Waiting for a scan or for the next board does
    // not count as being in a run.
    const bool midBoard = activity == TileActivity::Running || activity == TileActivity::Asking ||
                          activity == TileActivity::Starting;
    activity = TileActivity::Ended;
    askKind.clear();
    askText.clear();
    secondsLeft.reset();
    bool ng = false;
    if (signal) {
        // Nothing of the process could tell its own end: the window does.
        ng = true;
        verdict = Verdict::Ng;
        outcome = QStringLiteral("異常終了");
        cause = QStringLiteral("ポートの処理がシグナル %1 で終了しました。ボードの動作モードは次の開始時に戻します。")
                    .arg(*signal);
    } else if (!asked && midBoard && verdict == Verdict::None && exitCode != 0) {
        // Exit code 3 during a run without a verdict gives NG and true. The same code after a
        // result, or after a requested stop, leaves the tile's verdict as it was and gives false.
        ng = true;
        verdict = Verdict::Ng;
        outcome = outcomeText(exitCode);
        cause = QStringLiteral("ポートの処理が終了コード %1 で終了しました。").arg(exitCode);
    }
    phase.clear();
    return ng;
}

QString TileState::activityText() const
{
    switch (activity) {
    case TileActivity::Idle: return QStringLiteral("開始を待っています");
    case TileActivity::Starting: return QStringLiteral("起動しています");
    case TileActivity::Running: return phaseText(phase);
    case TileActivity::Asking: return QStringLiteral("確認を待っています（画面の質問に答えてください）");
    // The port's own question: the serial number, or whether a serial written before is taken again.
    case TileActivity::WaitingScan: return askText.isEmpty() ? QStringLiteral("シリアル番号を読み取ってください") : askText;
    case TileActivity::WaitingBoard: return QStringLiteral("次のボードを接続してください");
    case TileActivity::Stopping: return QStringLiteral("停止しています（動作モードを戻しています）");
    case TileActivity::Ended: return QStringLiteral("停止しました");
    }
    return {};
}

}  // namespace kf
