#include "otaupdate.h"

#include "prompter.h"
#include "result1.h"

#include <QLabel>

namespace kf {

namespace {
const QString kCauseHead = QStringLiteral("原因: ");

// The cause line as the window shows it: a line per sentence (the cause,
// then what to do).
QString causeSentences(const QString& causeLine)
{
    QString text = causeLine.startsWith(kCauseHead) ? causeLine.mid(kCauseHead.size()) : causeLine;
    const QChar stop(u'。');
    // Breaks after each full stop except one that ends the text. The search resumes at + 2, past
    // the stop and the inserted line break: in "A。B。" the break goes in at 2, and the stop now at
    // 4 is last and ends the loop.
    for (qsizetype at = text.indexOf(stop); at >= 0 && at + 1 < text.size(); at = text.indexOf(stop, at + 2))
        text.insert(at + 1, QLatin1Char('\n'));
    return text;
}
}  // namespace

QString resultExplanation(OtaOutcome outcome, const QString& causeLine, const QString& uploader,
                          const QString& nextStep)
{
    QString head;
    QString step;
    switch (outcome) {
    case OtaOutcome::Written: return QStringLiteral("\nファームウェア書き込みが正常に完了しました。");
    case OtaOutcome::TimedOut:
        head = QStringLiteral("タイムアウトしました。");
        step = QStringLiteral("接続を確認し、もう一度書き込みを行ってください。");
        break;
    case OtaOutcome::UploaderFailed:
        head = uploader + QStringLiteral("でエラーが発生しました。");
        step = QStringLiteral("接続製品とソフトを再起動してください。");
        break;
    case OtaOutcome::Aborted:
        head = QStringLiteral("ファームウェア書き込みを中止しました。");
        step = QStringLiteral("ソフトを再起動し、もう一度書き込みを行ってください。");
        break;
    }
    // A known cause says what to do better than the general advice; a next
    // step known to the caller replaces the advice to restart, and follows
    // any other.
    QString body = causeLine.isEmpty() ? step : causeSentences(causeLine);
    if (!nextStep.isEmpty())
        body = causeLine.isEmpty() && outcome != OtaOutcome::TimedOut ? nextStep : body + QLatin1Char('\n') + nextStep;
    return QLatin1Char('\n') + head + QStringLiteral("\n\n") + body;
}

QString nextStepAfterNg(const TAppState& state, bool offeredAgain, bool pcNotJoined)
{
    if (state.FBoardUnsupported)
        return QStringLiteral("このツールではこのI/Fボードに書き込めません。お使いのI/Fボード対応のツールをお使いください。");
    if (!offeredAgain)
        return {};
    const QString port = QStringLiteral("COM") + QString::number(state.opt.ComPort);
    if (state.TComXDlg && state.TComXDlg->LinkLost())
        return QStringLiteral("ケーブルを接続し直してから「書き込み開始」を押してください。") + port +
               QStringLiteral(" を開き直し、I/Fボードを再確認してから書き込みます。");
    // The board's access point is up again only once the next write has
    // switched it to its update mode: the PC joins it at the prompt.
    if (pcNotJoined)
        return QStringLiteral("「書き込み開始」を押し、案内が出たらPCのWi-Fiを「") + state.FOtaAp.Ssid +
               QStringLiteral("」に接続してからOKを押してください。");
    return QStringLiteral("「書き込み開始」で、") + port + QStringLiteral(" のI/Fボードを再確認してから書き込みをやり直せます。");
}

void ShowResult(TShell& shell, OtaOutcome outcome, const QString& causeLine, const QString& uploader,
                const QString& modeNote, const QString& nextStep)
{
    TResultDlg dlg(shell.Window());
    dlg.setWindowTitle(QStringLiteral("書き込み結果"));
    dlg.setVerdict(outcome == OtaOutcome::Written);
    dlg.setExplanation(resultExplanation(outcome, causeLine, uploader, nextStep) +
                       (modeNote.isEmpty() ? QString() : QStringLiteral("\n\n") + causeSentences(modeNote)));
    prompter().exec(dlg);
}

}  // namespace kf
