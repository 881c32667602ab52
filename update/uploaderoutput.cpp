#include "uploaderoutput.h"

#include "hostsystem.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace kf {

namespace {
// A line as shown: every CR starts over at the first column and overwrites
// what is there, without erasing the rest.
QString rendered(const QString& raw)
{
    // From the last write back: an earlier write shows only where it was longer.
    QString shown;
    qsizetype end = raw.size();
    for (qsizetype cr = raw.lastIndexOf('\r'); end > 0; cr = cr > 0 ? raw.lastIndexOf('\r', cr - 1) : -1) {
        const qsizetype start = cr + 1;
        if (end - start > shown.size())
            shown += QStringView(raw).mid(start + shown.size(), end - start - shown.size());
        if (cr < 0)
            break;
        end = cr;
    }
    return shown;
}

// One row of the cause table: a text of the uploader's output and the cause
// it shows. Rows with a longer text that holds a shorter row's text come
// first.
struct CauseRow {
    const char* text;
    UploadFailure cause;
};

constexpr CauseRow kCauseTable[] = {
    // The board answered the invitation, then never its authentication.
    {"No Answer to our Authentication", UploadFailure::NoAuthenticationAnswer},
    // The board's refusal: "Authentication Failed", the public uploader adds the board's words.
    {"Authentication Failed", UploadFailure::PasswordRefused},
    {"No response from the ESP", UploadFailure::NoInvitationAnswer},
    // "Host ADDR Not Found": the PC has no way to the board's address.
    {" Not Found", UploadFailure::NoInvitationAnswer},
    {"No response from device after upload", UploadFailure::TransferBroken},
    // Authenticated, then nobody connected to the uploader's port.
    {"No response from device", UploadFailure::NoConnectBack},
    {"Error Uploading", UploadFailure::TransferBroken},
    {"No Result", UploadFailure::TransferBroken},
    {"Listen Failed", UploadFailure::ListenFailed},
    // python3: can't open file 'PATH': [Errno 2] No such file or directory
    {"can't open file", UploadFailure::UploaderNotStarted},
    // The shell's complaint: "exec: PATH: not found", "exec: PATH: Permission denied".
    {"exec: ", UploadFailure::UploaderNotStarted},
    {"Traceback (most recent call last)", UploadFailure::UploaderCrashed},
};

QString kilobytes(qint64 bytes)
{
    return QLocale(QLocale::English).toString((bytes + 1023) / 1024);
}

QString timeLeft(int seconds)
{
    if (seconds < 60)
        return QStringLiteral("残り %1 秒").arg(seconds);
    return QStringLiteral("残り %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("(不明)") : text;
}
}  // namespace

TerminalText::Update TerminalText::feed(const QString& chunk)
{
    pending_ += chunk;
    Update update;
    qsizetype start = 0;
    for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1)
        update.finished << rendered(pending_.mid(start, end - start));
    pending_.remove(0, start);
    // A bar redrawn a thousand times is kept as what it shows, plus the
    // text after the last CR, which the next chunk goes on overwriting.
    const qsizetype lastCr = pending_.lastIndexOf('\r');
    if (lastCr > 0)
        pending_ = rendered(pending_.left(lastCr)) + pending_.mid(lastCr);
    update.open = openLine();
    return update;
}

QString TerminalText::openLine() const
{
    return rendered(pending_);
}

std::optional<int> progressPercent(const QString& line)
{
    // Backwards from the end: the last "N%", "NN%" or "NNN%" up to 100 with
    // no digit before it. A bar redrawn a thousand times makes this hot.
    for (qsizetype pct = line.lastIndexOf('%'); pct > 0; pct = line.lastIndexOf('%', pct - 1)) {
        qsizetype first = pct;
        while (first > 0 && pct - first < 4 && line[first - 1].isDigit() && line[first - 1].unicode() < 128)
            --first;
        const qsizetype digits = pct - first;
        if (digits == 0 || digits > 3)
            continue;
        const int value = QStringView(line).mid(first, digits).toInt();
        if (value <= 100)
            return value;
    }
    return std::nullopt;
}

QString progressText(const UploadProgress& p)
{
    QString text =
        QStringLiteral("%1%  %2 / %3 KB").arg(p.percent).arg(kilobytes(p.bytesDone), kilobytes(p.bytesTotal));
    if (p.secondsLeft)
        text += QStringLiteral("  ") + timeLeft(*p.secondsLeft);
    return text;
}

std::optional<UploadProgress> ProgressTracker::feed(const QString& chunk, uint32_t nowMs)
{
    // Read from the raw text, not from the line as a terminal shows it: a
    // redraw cut between chunks would show "1" over "9% " as "1% ".
    tail_ += chunk;
    const std::optional<int> latest = progressPercent(tail_);
    // What follows the last figure, enough of it to finish a figure that the
    // next chunk completes; never the end of a figure already read.
    tail_ = tail_.mid(tail_.lastIndexOf('%') + 1).right(4);
    if (!latest || *latest == percent_)
        return std::nullopt;
    if (!firstFigureAt_) {
        firstFigureAt_ = nowMs;
        firstPercent_ = *latest;
    }
    percent_ = *latest;
    return at(percent_, nowMs);
}

UploadProgress ProgressTracker::at(int percent, uint32_t nowMs) const
{
    UploadProgress p;
    p.percent = percent;
    p.bytesTotal = imageBytes_;
    p.bytesDone = imageBytes_ * percent / 100;
    if (percent >= 100) {
        p.secondsLeft = 0;
    } else if (percent > firstPercent_) {
        // The pace since the first figure: the invitation and the board's
        // connect-back before it are not part of the transfer.
        const uint64_t elapsed = nowMs - *firstFigureAt_;
        const uint64_t leftMs = elapsed * uint64_t(100 - percent) / uint64_t(percent - firstPercent_);
        p.secondsLeft = int((leftMs + 999) / 1000);
    }
    return p;
}

UploadFailure classifyUploaderOutput(const QString& output)
{
    for (const CauseRow& row : kCauseTable)
        if (output.contains(QLatin1String(row.text)))
            return row.cause;
    return UploadFailure::None;
}

std::optional<ListenPoint> listenPointInOutput(const QString& output)
{
    static const QRegularExpression starting(QStringLiteral("Starting on ([0-9.]+):([0-9]{1,5})\\b"));
    const QRegularExpressionMatch m = starting.match(output);
    if (!m.hasMatch())
        return std::nullopt;
    const uint port = m.captured(2).toUInt();
    if (port == 0 || port > 0xFFFF)
        return std::nullopt;
    return ListenPoint{m.captured(1), uint16_t(port)};
}

QString failureCauseLine(UploadFailure cause, const CauseFacts& f)
{
    const QString prefix = QStringLiteral("原因: ");
    switch (cause) {
    case UploadFailure::None:
        return {};
    case UploadFailure::PasswordRefused:
        return prefix + QStringLiteral("I/Fボードがアップロード用パスワードを受け付けませんでした。"
                                       "「設定」→「パスワード設定」で確認してください。");
    case UploadFailure::NoInvitationAnswer:
        return prefix +
               QStringLiteral("I/Fボードから応答がありません。PCがI/Fボードのアクセスポイント「%1」に"
                              "接続されているか確認してください。")
                   .arg(orUnknown(f.ssid));
    case UploadFailure::NoAuthenticationAnswer:
        return prefix +
               QStringLiteral("I/Fボードが認証の途中で応答しなくなりました。PCがアクセスポイント「%1」に"
                              "接続されたままか確認してください。")
                   .arg(orUnknown(f.ssid));
    case UploadFailure::NoConnectBack: {
        QString where = orUnknown(f.pcAddress);
        if (f.pcPort != 0)
            where += QStringLiteral(" ポート %1").arg(f.pcPort);
        return prefix +
               QStringLiteral("認証は成功しましたが、I/FボードからPC（%1）へ接続できませんでした。"
                              "ファイアウォールや他のネットワーク接続が妨げていないか確認してください。")
                   .arg(where);
    }
    case UploadFailure::TransferBroken:
        return prefix +
               QStringLiteral("転送中にI/Fボードとの接続が切れました。Wi-Fiの接続を確認してください。");
    case UploadFailure::ListenFailed:
        return prefix + QStringLiteral("アップローダーがPC側の受信ポートを開けませんでした。");
    case UploadFailure::UploaderNotStarted:
        return prefix + QStringLiteral("アップローダー（%1）を起動できませんでした。"
                                       "「設定」→「実行ファイル再設定」で確認してください。")
                            .arg(orUnknown(f.uploaderPath));
    case UploadFailure::UploaderCrashed:
        return prefix + QStringLiteral("アップローダーが異常終了しました。ログの出力を確認してください。");
    case UploadFailure::NotOnAccessPoint:
        return prefix + QStringLiteral("PCがI/Fボードのアクセスポイント「%1」に接続されませんでした。")
                            .arg(orUnknown(f.ssid));
    case UploadFailure::ImageNotWritten:
        return prefix + QStringLiteral("書き込むファームウェアのファイル（%1）を作成できませんでした。")
                            .arg(orUnknown(f.imagePath));
    case UploadFailure::UploaderExited:
    case UploadFailure::UploaderSignalled:
        return prefix + QStringLiteral("アップローダー（%1）が書き込み結果なしに%2 で終了しました。"
                                       "ログの出力を確認してください。")
                            .arg(orUnknown(QFileInfo(f.uploaderPath).fileName()),
                                 cause == UploadFailure::UploaderExited
                                     ? QStringLiteral("終了コード ") + QString::number(f.exitCode)
                                     : abnormalEndText(f.exitCode));
    case UploadFailure::UploaderNotFinished:
        return prefix + QStringLiteral("アップローダーが %1 秒以内に終わりませんでした。"
                                       "PCとI/FボードのWi-Fi接続を確認してください。")
                            .arg(f.seconds);
    case UploadFailure::UploaderReportedError:
        return prefix + QStringLiteral("アップローダーがエラーを出力しました。"
                                       "ログの出力を確認し、もう一度書き込みを行ってください。");
    case UploadFailure::BoardRefusedImage:
        return prefix + QStringLiteral("I/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。"
                                       "もう一度書き込みを行ってください。");
    case UploadFailure::NoReport:
        return prefix + QStringLiteral("アップロード後 %1 秒、I/Fボードから書き込み結果の報告がありません。"
                                       "I/Fボードの電源とシリアル接続を確認してください。")
                            .arg(f.seconds);
    case UploadFailure::VersionMismatch:
        return prefix + QStringLiteral("書き込み後のROMバージョンが「%1」で、書き込んだ「%2」と一致しません。"
                                       "もう一度書き込みを行ってください。")
                            .arg(f.foundVersion, f.carriedVersion);
    case UploadFailure::VersionOtherFamily:
        return prefix + QStringLiteral("書き込み後のROMバージョン「%1」は、このツールが書き込むファームウェア「%2」と"
                                       "系列が異なります。")
                            .arg(f.foundVersion, f.carriedVersion);
    case UploadFailure::VersionUnread:
        return prefix + QStringLiteral("書き込み後のROMバージョンを読み取れませんでした。"
                                       "I/Fボードの接続を確認してください。");
    case UploadFailure::BoardAddressUnusable:
        return prefix + QStringLiteral("I/Fボードが報告したアドレス（%1）は1台の機器を指すアドレスではないため、"
                                       "書き込みを行いませんでした。I/Fボードの設定を確認してください。")
                            .arg(orUnknown(f.boardAddress));
    case UploadFailure::PortLost:
        return prefix + QStringLiteral("I/Fボードとのシリアル接続（%1）が切れました。"
                                       "ケーブルを確認してください。動作モードは次にI/Fボードを確認する時に戻します。")
                            .arg(orUnknown(f.port));
    }
    return {};
}

}  // namespace kf
