#include "otaupdate.h"

#include "prompter.h"
#include "result1.h"

#include <QLabel>

namespace kf {

namespace {
QString explanation(OtaOutcome outcome)
{
    switch (outcome) {
    case OtaOutcome::Written: return QStringLiteral("\nファームウェア書き込みが正常に完了しました。");
    case OtaOutcome::TimedOut:
        return QStringLiteral("\nタイムアウトしました。\n\n接続を確認し、もう一度書き込みを行ってください。");
    case OtaOutcome::UploaderFailed:
        return QStringLiteral("\nespota.exeでエラーが発生しました。\n\n接続製品とソフトを再起動してください。");
    case OtaOutcome::Aborted: break;
    }
    return QStringLiteral("\nファームウェア書き込みを中止しました。\n\nソフトを再起動し、もう一度書き込みを行ってください。");
}
}  // namespace

void ShowResult(TShell& shell, OtaOutcome outcome)
{
    TResultDlg dlg(shell.Window());
    dlg.setWindowTitle(QStringLiteral("書き込み結果"));
    dlg.setVerdict(outcome == OtaOutcome::Written);
    dlg.ST2->setText(explanation(outcome));
    prompter().exec(dlg);
}

}  // namespace kf
