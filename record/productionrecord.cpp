/*
 * Turns one board's run into a CSV line or a JSON object, and reads both forms back. A CSV field
 * passes through visibleText and csvField before it is joined, and csvRows undoes the quoting and
 * the formula apostrophe; runFields and runFromFields must agree on their keys. ProductionRecord
 * hands the bytes to appendWhole and turns a failure reason into a log warning. The column order
 * is shared by recordHeader, recordLine and the column numbers in writtenSerials, so those three
 * change together.
 */
#include "productionrecord.h"

#include "appendfile.h"
#include "signalbridge.h"
#include "visibletext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kf {

namespace {
constexpr char kRecordFile[] = "records.csv";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
const QString kCauseHead = QStringLiteral("原因: ");

// Text is made visible first and quoted second, so the quoting fits what is really stored.
QByteArray joined(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& f : fields)
        quoted << csvField(visibleText(f));
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}
}  // namespace

QString targetIdText(std::optional<uint16_t> targetId)
{
    if (!targetId)
        return QString();
    // Pads to four digits and makes only the digits upper-case: 0x1f becomes "0x001F".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(*targetId, 4, 16, QLatin1Char('0')).toUpper();
}

QString causeText(const QString& causeLine)
{
    // Text without the head passes unchanged, so a cause read back from JSON can go through again.
    return causeLine.startsWith(kCauseHead) ? causeLine.mid(kCauseHead.size()) : causeLine;
}

QString outcomeText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("書き込み完了");
    case 1: return QStringLiteral("中止（失敗の報告、バージョン不一致、接続なし）");
    case 2: return QStringLiteral("タイムアウト（I/Fボードの報告なし）");
    case 3: return QStringLiteral("アップローダーのエラー");
    case 4: return QStringLiteral("書き込み開始せず（アクセスポイント情報なし、キャンセル）");
    case 5: return QStringLiteral("書き込めなかったI/Fボードあり");
    case 6: return QStringLiteral("記録ファイルに書き込めない");
    case 7: return QStringLiteral("シリアル番号なし");
    case 8: return QStringLiteral("異常終了");
    case 9: return QStringLiteral("サーバーに送れていない記録あり");
    case 11: return QStringLiteral("識別失敗: 実行パス");
    case 12: return QStringLiteral("識別失敗: I/Fボードなし");
    case 13: return QStringLiteral("識別失敗: ROMバージョン読み取り不可");
    case 14: return QStringLiteral("識別失敗: 対応外のファームウェア");
    case 15: return QStringLiteral("識別失敗: モデル名読み取り不可");
    case 16: return QStringLiteral("識別失敗: 対応外のモデル");
    case 17: return QStringLiteral("識別失敗: ターゲットIDなし");
    case 18: return QStringLiteral("識別失敗: アップローダーなし");
    case 19: return QStringLiteral("開始せず: 動作モードを記録できない");
    default: break;
    }
    // 130 is 128 + 2 and names signal 2; 128 itself and codes without a case, such as 10, fall to
    // the last line.
    if (code > 128)
        return QStringLiteral("中断（") + stopSignalName(code - 128) + QStringLiteral("）");
    return QStringLiteral("不明");
}

QString csvField(const QString& text)
{
    // A spreadsheet runs a cell that starts like a formula; what the board
    // sends (its model name) must stay text there.
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the check for quoting, since it is part of the cell: =1,2
    // becomes '=1,2 and then "'=1,2".
    const QString cell = !text.isEmpty() && formulaStart.contains(text.front()) ? QLatin1Char('\'') + text : text;
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(cell.begin(), cell.end(), [](QChar c) { return special.contains(c); }))
        return cell;
    QString quoted = cell;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled too.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Walks the text one character at a time. quoted is true between an opening and its closing quote,
// where commas and line breaks are plain text; wasQuoted stays set until the field ends, so that a
// quote after an empty quoted field does not open it again. An unclosed quote runs to the end of
// the text.
QList<QStringList> csvRows(const QString& text)
{
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    const auto endField = [&] {
        // Removes the apostrophe only before a character that csvField guards: '=1 becomes =1,
        // while 'abc stays.
        if (field.size() > 1 && field.front() == QLatin1Char('\'') && formulaStart.contains(field[1]))
            field.remove(0, 1);
        row << std::exchange(field, {});
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else
                quoted = false;
        } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\n')) {
            endField();
            rows << std::exchange(row, {});
        } else if (c != QLatin1Char('\r')) {
            // A CR outside quotes does not get here and is dropped, so CR LF and a bare LF end a
            // row alike.
            field += c;
        }
    }
    // The last line may lack its line break; after a final one nothing is pending and no empty row
    // is added.
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        rows << row;
    }
    return rows;
}

QString isoLocalTime(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so both parts must come from the absolute value: -12600
    // seconds gives 210 minutes and "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray recordHeader()
{
    return joined({QStringLiteral("日時"), QStringLiteral("PC名"), QStringLiteral("COMポート"),
                   QStringLiteral("モデル名"), QStringLiteral("ターゲットID"), QStringLiteral("ROMバージョン（前）"),
                   QStringLiteral("ROMバージョン（後）"), QStringLiteral("結果コード"), QStringLiteral("結果"),
                   QStringLiteral("原因"), QStringLiteral("所要時間（秒）"),
                   QStringLiteral("ステーション"), QStringLiteral("シリアル番号"), QStringLiteral("イメージSHA-256"),
                   QStringLiteral("実行ID")});
}

QByteArray recordLine(const RunRecord& run)
{
    return joined({isoLocalTime(run.started), run.pcName, run.comPort, run.modelName, run.targetId, run.romBefore,
                   run.romAfter, QString::number(run.outcomeCode), outcomeText(run.outcomeCode), causeText(run.cause),
                   QString::number(run.seconds, 'f', 1), run.station, run.serial, run.imageSha256, runIdText(run.runId)});
}

QString runIdText(const QUuid& id)
{
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

namespace {
// An absent value is null, never an empty text a reader could take for one.
QJsonValue orNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}
}  // namespace

// ok and outcome are derived from the code, and runFromFields does not read them. Seconds are
// rounded to a tenth: 12.34 gives 123 / 10.0 = 12.3.
QJsonObject runFields(const RunRecord& run)
{
    return {{QStringLiteral("runId"), orNull(runIdText(run.runId))},
            {QStringLiteral("code"), run.outcomeCode},
            {QStringLiteral("ok"), run.outcomeCode == 0},
            {QStringLiteral("outcome"), outcomeText(run.outcomeCode)},
            {QStringLiteral("cause"), orNull(causeText(run.cause))},
            {QStringLiteral("started"), isoLocalTime(run.started)},
            {QStringLiteral("seconds"), qRound(run.seconds * 10) / 10.0},
            {QStringLiteral("station"), orNull(run.station)},
            {QStringLiteral("pc"), run.pcName},
            {QStringLiteral("port"), orNull(run.comPort)},
            {QStringLiteral("serial"), orNull(run.serial)},
            {QStringLiteral("serialUnchecked"), run.serialUnchecked},
            {QStringLiteral("model"), orNull(run.modelName)},
            {QStringLiteral("targetId"), orNull(run.targetId)},
            {QStringLiteral("romBefore"), orNull(run.romBefore)},
            {QStringLiteral("romAfter"), orNull(run.romAfter)},
            {QStringLiteral("imageSha256"), orNull(run.imageSha256)}};
}

std::optional<RunRecord> runFromFields(const QJsonObject& fields)
{
    RunRecord run;
    run.runId = QUuid::fromString(fields.value(QStringLiteral("runId")).toString());
    run.started = QDateTime::fromString(fields.value(QStringLiteral("started")).toString(), Qt::ISODate);
    // The run ID, the start time and a numeric code are required; the other fields may be absent.
    if (run.runId.isNull() || !run.started.isValid() || !fields.value(QStringLiteral("code")).isDouble())
        return std::nullopt;
    // toString() gives an empty text for null or a missing key, which undoes orNull.
    const auto text = [&fields](const char* key) { return fields.value(QLatin1String(key)).toString(); };
    run.outcomeCode = fields.value(QStringLiteral("code")).toInt();
    run.cause = text("cause");
    run.seconds = fields.value(QStringLiteral("seconds")).toDouble();
    run.station = text("station");
    run.pcName = text("pc");
    run.comPort = text("port");
    run.serial = text("serial");
    run.serialUnchecked = fields.value(QStringLiteral("serialUnchecked")).toBool();
    run.modelName = text("model");
    run.targetId = text("targetId");
    run.romBefore = text("romBefore");
    run.romAfter = text("romAfter");
    run.imageSha256 = text("imageSha256");
    return run;
}

std::set<QString> ProductionRecord::writtenSerials() const
{
    // Column numbers of recordHeader(); a line of an older file has no serial.
    constexpr int kCodeColumn = 7;
    constexpr int kSerialColumn = 12;
    QFile file(path_);
    std::set<QString> serials;
    // A file that cannot be opened, such as one not yet made, gives an empty set, the same as no
    // boards written.
    if (!file.open(QIODevice::ReadOnly))
        return serials;
    // The header row drops out by itself, as its code column is not "0". The size check comes
    // first, so a shorter row is not indexed past its end.
    for (const QStringList& row : csvRows(QString::fromUtf8(file.readAll())))
        if (row.size() > kSerialColumn && row[kCodeColumn] == QLatin1String("0") && !row[kSerialColumn].isEmpty())
            serials.insert(row[kSerialColumn]);
    return serials;
}

QString ProductionRecord::defaultPath(const QString& iniPath)
{
    return QDir(QFileInfo(iniPath).absolutePath()).filePath(QString::fromLatin1(kRecordFile));
}

std::optional<QString> ProductionRecord::append(const RunRecord& run) const
{
    const QByteArray line = recordLine(run);
    // For an empty file the byte-order mark and the header go out in the same write as the first
    // line.
    return warning(appendWhole(path_, [&line](bool empty) {
        return empty ? QByteArray(kUtf8Bom) + recordHeader() + line : line;
    }));
}

std::optional<QString> ProductionRecord::probe() const
{
    // Nothing appended: an empty file still gets the header with its first line.
    return warning(appendWhole(path_, [](bool) { return QByteArray(); }));
}

std::optional<QString> ProductionRecord::warning(const std::optional<QString>& why) const
{
    // No reason means the write succeeded, so there is no warning either.
    if (!why)
        return std::nullopt;
    return QStringLiteral("記録ファイルに書き込めませんでした: ") + path_ + QStringLiteral(" (") + *why + QLatin1Char(')');
}

}  // namespace kf
