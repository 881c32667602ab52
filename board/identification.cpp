#include "identification.h"

#include "boardcommands.h"
#include "discovery.h"
#include "launchcheck.h"
#include "moderecord.h"
#include "prompter.h"
#include "selectespota.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace kf {

namespace {
const QString kUnsupported =
    QStringLiteral("対応外のI/Fボードです。\n\nお使いのI/Fボード対応のツールをお使いください。");
const QString kFirmwareFault =
    QStringLiteral("ファームウェアの異常を検出しました。\n\n接続の確認およびソフトと接続製品を再起動してください。");
const QString kErrorCaption = QStringLiteral("エラー");
const QString kBoardNotFound = QStringLiteral(
    "I/Fボードの接続を確認できませんでした。\n\n接続と設定の確認およびソフトと接続製品を再起動してください。");

IdentifyResult fail(TShell& shell, IdentifyResult why, const QString& text, const QString& caption = {})
{
    showMessage(shell.Window(), text, caption, MsgIcon::Error);
    return why;
}

// A board that was not found or did not answer is looked for on one port:
// the message says which, once a port was opened or tried.
QString namingPort(const QString& text, const TAppState& state)
{
    if (!state.TComXDlg)
        return text;
    return text + QStringLiteral("\n\nポート: ") + state.TComXDlg->portName();
}

// A file the path window would not take by its name.
QString uploaderNameProblem(const QString& path)
{
    return QStringLiteral("アップローダーのファイル名ではありません: ") + QDir::toNativeSeparators(path);
}

// A refusal of the board found: the message goes on with what was found and
// where, the one text the log's cause line and the record also take.
IdentifyResult refuse(TAppState& state, TShell& shell, IdentifyResult why, const QString& text,
                      const QString& caption = {})
{
    const QString cause = identificationCause(why, state);
    state.FCauseLine = QStringLiteral("原因: ") + cause;
    shell.AddLog(state.FCauseLine, true);
    return fail(shell, why, text + QStringLiteral("\n\n") + cause, caption);
}

IdentifyResult checkBoard(TAppState& state, TShell& shell)
{
    TBoardCommands board(state, shell);
    state.FRomVersion.clear();
    state.FCauseLine.clear();  // a write's cause is not this identification's
    state.FBoardUnsupported = false;
    if (!board.GetRomVersion()) {
        shell.AddLog(QStringLiteral("DLK-ROMVer : 取得失敗"), true);
        return fail(shell, IdentifyResult::RomVersionUnread, namingPort(kFirmwareFault, state));
    }
    shell.AddLog(QStringLiteral("DLK-ROMVer : ") + state.FRomVersion, true);
    if (!sameFirmwareFamily(state.FFirmVersion, state.FRomVersion)) {
        state.FBoardUnsupported = true;
        return refuse(state, shell, IdentifyResult::WrongFirmwareFamily, kUnsupported, kErrorCaption);
    }

    if (!board.GetModelName()) {
        shell.AddLog(QStringLiteral("DLK-ModelName : 取得失敗"), true);
        return fail(shell, IdentifyResult::ModelNameUnread,
                    namingPort(QStringLiteral("モデル名を認識できませんでした。\n\n接続の確認およびソフトと接続製品を再"
                                              "起動してください。"),
                               state));
    }
    shell.AddLog(QStringLiteral("DLK-ModelName : ") + state.FModelName, true);
    if (!modelAccepted(state.opt.SelectModel, state.FModelName)) {
        state.FBoardUnsupported = true;
        return refuse(state, shell, IdentifyResult::WrongModel, kUnsupported, kErrorCaption);
    }

    if (!board.GetTargetId())
        return refuse(state, shell, IdentifyResult::NoTargetId, kFirmwareFault);
    RecordBoardIdentity(state);
    return IdentifyResult::Identified;
}
}  // namespace

QString identificationCause(IdentifyResult result, const TAppState& state)
{
    const QString port = QStringLiteral("（ポート: ") +
                         (state.TComXDlg ? state.TComXDlg->portName()
                                         : QStringLiteral("COM") + QString::number(state.opt.ComPort)) +
                         QStringLiteral("）。");
    switch (result) {
    case IdentifyResult::WrongFirmwareFamily:
        return QStringLiteral("I/FボードのROMバージョン「%1」は、このツールが書き込むファームウェア「%2」と系列が異なります")
                   .arg(state.FRomVersion, state.FFirmVersion) +
               port;
    case IdentifyResult::WrongModel:
        return QStringLiteral("I/Fボードのモデル名「%1」は、このツールの対象「%2」ではありません")
                   .arg(state.FModelName, state.opt.SelectModel == 0 ? QStringLiteral("XB-RM32")
                                                                     : QStringLiteral("XB-RM31")) +
               port;
    case IdentifyResult::NoTargetId:
        return QStringLiteral("I/FボードからターゲットIDを取得できませんでした") + port;
    default: return {};
    }
}

bool IsPlainAsciiPath(const QString& path)
{
    // Judged on the characters, not on the system code page's bytes: a code
    // page that cannot hold a character (Japanese on a Western Windows) writes
    // '?' for it, and the path would pass.
    return std::all_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool sameFirmwareFamily(const QString& firmVersion, const QString& romVersion)
{
    return firmVersion.mid(4, 5) == romVersion.mid(4, 5);
}

bool modelAccepted(int selectModel, const QString& modelName)
{
    switch (selectModel) {
    case 0: return modelName.contains(QStringLiteral("XB-RM32"));
    case 1: return modelName.contains(QStringLiteral("XB-RM31"));
    default: return true;
    }
}

namespace {

// A probe that found no board, or found one whose mode could be recorded nowhere
// (and so left it untouched).
IdentifyResult discoveryFailed(TShell& shell, const TBoardDiscovery& discovery, const TAppState& state)
{
    if (discovery.modeUnrecorded())
        return fail(shell, IdentifyResult::ModeUnrecorded,
                    namingPort(QStringLiteral("I/Fボードの動作モードを記録できないため、I/Fボードには何も書き込まずに終了します。\n\n"
                                              "設定フォルダーの空き容量とアクセス権限を確認してください。"),
                               state),
                    kErrorCaption);
    return fail(shell, IdentifyResult::BoardNotFound, namingPort(kBoardNotFound, state));
}

}  // namespace

UploaderChoice ChooseUploader(const QString& setPath, const QString& executablePath)
{
    if (setPath.isEmpty()) {
        const QString bundled = bundledUploader(executablePath);
        if (!bundled.isEmpty())
            return {bundled, {}, true};
        return {{}, QStringLiteral("アップローダーがありません: (未設定)")};
    }
    if (!QFileInfo(setPath).isFile())
        return {setPath, QStringLiteral("アップローダーがありません: ") + QDir::toNativeSeparators(setPath)};
    if (!isValidEspotaPath(setPath))
        return {setPath, uploaderNameProblem(setPath)};
    return {setPath, launchProblem(setPath)};
}

bool TakeUploader(TAppState& state, TShell& shell, bool mayAsk)
{
    QString& uploader = state.opt.App_ESPOta;
    for (;;) {
        const UploaderChoice choice = ChooseUploader(uploader, state.ExecutablePath);
        if (choice.problem.isEmpty()) {
            if (choice.bundled)
                shell.AddLog(QStringLiteral("同梱のアップローダーを使います: ") + QDir::toNativeSeparators(choice.path),
                             true);
            uploader = choice.path;
            return true;
        }
        if (!mayAsk) {
            shell.AddLog(choice.problem + QStringLiteral("（--uploader でパスを指定してください。ファイル名: ") +
                             espotaFileNames().join(QStringLiteral(", ")) + QStringLiteral("）"),
                         true);
            return false;
        }
        shell.AddLog(choice.problem, true);
        if (!SelectEspotaPath(shell.Window(), uploader, true, {choice.problem, bundledUploader(state.ExecutablePath)}))
            return false;
    }
}

IdentifyResult IdentifyBoard(TAppState& state, TShell& shell, const ComEnumerator& enumerator)
{
    if (!IsPlainAsciiPath(state.ExecutablePath)) {
        state.FStartRefused = true;
        return fail(shell, IdentifyResult::PathNotPlain,
                    state.ExecutablePath +
                        QStringLiteral("\n\n上記のアップデートツール実行パスに\n半角英数字以外の文字が含まれています。\n"
                                       "有効なパスにツールを移動してから再度実行してください。"),
                    QStringLiteral("実行パスのエラー"));
    }

    // Not only there but runnable, before the board is touched: otherwise the
    // write would fail only after the board had been switched to its update mode.
    if (!TakeUploader(state, shell, true))
        return IdentifyResult::NoUploader;

    TBoardDiscovery discovery(state, shell, enumerator);
    const bool found = discovery.SelectAndOpenPort();
    if (!found || discovery.modeUnrecorded())
        return discoveryFailed(shell, discovery, state);
    const TTComXDlg& link = *state.TComXDlg;
    shell.AddLog(QStringLiteral("COM Port : ") + link.portName(), false);
    shell.AddLog(QStringLiteral("COM Speed: ") + QString::number(link.baudRate()) + QStringLiteral("bps"), false);

    const IdentifyResult board = checkBoard(state, shell);
    if (board != IdentifyResult::Identified)
        return board;

    return IdentifyResult::Identified;
}

IdentifyResult IdentifyBoardAgain(TAppState& state, TShell& shell)
{
    // A mode the write could not give back is given back before it is read.
    RestoreRecordedMode(state, shell);
    // The probe takes the board out of its mode again: the close restores it.
    state.FModeRestored = false;
    TBoardDiscovery discovery(state, shell, ComEnumerator{});
    if (!discovery.CheckDLK(state.opt.CHK_DLK_TIME) || discovery.modeUnrecorded())
        return discoveryFailed(shell, discovery, state);
    return checkBoard(state, shell);
}

}  // namespace kf
