#include "selectespota.h"

#include "droplineedit.h"
#include "hostsystem.h"
#include "input1.h"
#include "prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <optional>

namespace kf {

const QString kEspotaDownloadUrl = QStringLiteral("https://github.com/espressif/arduino-esp32/tree/master/tools");

namespace {
const QString kCaption = QStringLiteral("OTA書換ツールの選択");
const QString kPrompt = QStringLiteral("OTA書換ツール「espota.exe」を選択してください。");
const QString kHint = QStringLiteral("espota.exeは下記URLよりダウンロードしてください。");
const QString kConfirmText = QStringLiteral("ファームウェア書き込みは完了していません。\n中止しますか。");
const QString kConfirmCaption = QStringLiteral("ファームウェア書き込みの中止");

const QString kOffered = QStringLiteral("同梱のアップローダーを入れてあります。そのまま「OK」で使えます。");

void prepare(TInputDlg1& dlg, const QString& path, const UploaderAsk& ask)
{
    dlg.FileExt = uploaderFileExtensions();
    // The chooser offers exactly the files that OK accepts.
    dlg.FileFilter = QStringLiteral("espota実行ファイル (") + espotaFileNames().join(QLatin1Char(' ')) + QLatin1Char(')');
    dlg.EF1->setText(path);
    dlg.setWindowTitle(kCaption);
    dlg.ST1->setText(kPrompt);
    dlg.ST2->setText(kHint);
    dlg.ST2->adjustSize();
    dlg.ST2->show();
    dlg.URL->setText(kEspotaDownloadUrl);
    dlg.URL->adjustSize();
    dlg.URL->show();
    if (!ask.problem.isEmpty())
        dlg.showProblem(ask.problem);
    if (!ask.offered.isEmpty()) {
        dlg.EF1->setText(QDir::toNativeSeparators(ask.offered));
        dlg.ST3->setText(kOffered);
        dlg.ST3->adjustSize();
        dlg.ST3->show();
    }
}

// One answer of the window: true = stop with this result, nullopt = show it again.
// inUse: the uploader the settings hold, which the message names.
std::optional<bool> judge(TInputDlg1& dlg, int result, QWidget* owner, bool confirmCancel, const QString& inUse)
{
    if (result == QDialog::Accepted) {
        if (isValidEspotaPath(dlg.EF1->text()))
            return true;
        dlg.EF1->clear();
        showMessage(owner,
                    QStringLiteral("有効なファイルパスではありません。\n\n「") + uploaderFileName(inUse) +
                        QStringLiteral("」を再選択してください。"),
                    QString(), MsgIcon::None);
        return std::nullopt;
    }
    if (!confirmCancel)
        return false;
    if (showMessage(owner, kConfirmText, kConfirmCaption, MsgIcon::None, MsgButtons::YesNo) == MsgAnswer::Yes)
        return false;
    return std::nullopt;
}
}  // namespace

QStringList espotaFileNames()
{
    return uploaderFileNames();
}

QString uploaderFileName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("espota.exe") : name;
}

bool isValidEspotaPath(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && espotaFileNames().contains(info.fileName(), Qt::CaseInsensitive);
}

bool SelectEspotaPath(QWidget* owner, QString& App_ESPOta, bool confirmCancel, const UploaderAsk& ask)
{
    TInputDlg1 dlg(owner);
    prepare(dlg, App_ESPOta, ask);
    std::optional<bool> accepted;
    while (!accepted) {
        accepted = judge(dlg, prompter().exec(dlg), owner, confirmCancel, App_ESPOta);
        // Nobody left to answer (input at its end, the run stopping): asking
        // again would never end; that counts as the cancel.
        if (!accepted && prompter().answersExhausted())
            accepted = false;
    }
    if (*accepted)
        App_ESPOta = dlg.EF1->text();
    return *accepted;
}

}  // namespace kf
