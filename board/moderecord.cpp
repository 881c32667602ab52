#include "moderecord.h"

#include "boardcommands.h"
#include "comtable.h"
#include "guardedfile.h"
#include "hostsystem.h"
#include "inifile.h"
#include "visibletext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <set>

namespace kf {

namespace {
constexpr int kRestoreTimeout = 2000;
constexpr Millis kAfterRestartPause{1000};  // the board's restart silence, as the probe waits it out
constexpr Millis kBootSilence{1000};        // as the probe's mode read: a board still starting loses it
const QString kPortKey = QStringLiteral("ComPort");
const QString kModeKey = QStringLiteral("Mode");
const QString kIdKey = QStringLiteral("TargetId");
const QString kModelKey = QStringLiteral("Model");
const QString kRunKey = QStringLiteral("Run");

QString hex4(uint16_t v)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString describe(const ModeRecord& r)
{
    return QStringLiteral("COM%1").arg(r.comPort) +
           (r.targetId ? QStringLiteral(" ID ") + hex4(*r.targetId).mid(2) : QString()) +
           (r.modelName.isEmpty() ? QString() : QStringLiteral(" ") + visibleText(r.modelName)) +
           QStringLiteral(" 動作モード ") + hex4(r.mode);
}

bool inUsbMode(uint16_t word)
{
    return (word & kModeBits) == OP_MODE_USB;
}

// Whether the file under `path` is one the tool may take as its own record:
// nothing else (a link, a pipe, a device, a folder, a file larger than any
// record) is read, written or removed.
bool ownPlace(const QString& path)
{
    const WriteRefusal refusal = writeRefusal(path, kMaxIniFileBytes);
    return refusal == WriteRefusal::None || refusal == WriteRefusal::ReadOnly;
}

std::optional<ModeRecord> parseRecord(const IniFile& ini, const QString& section, int comPort)
{
    const auto port = parseIniInteger(ini.value(section, kPortKey).value_or(QString()));
    const auto mode = parseIniInteger(ini.value(section, kModeKey).value_or(QString()));
    if (!port || *port != comPort || *port < 1 || *port > kMaxComNumber || !mode || *mode < 0 || *mode > 0xFFFF)
        return std::nullopt;
    ModeRecord r{*port, std::nullopt, {}, uint16_t(*mode), ini.value(section, kRunKey).value_or(QString())};
    if (const auto id = ini.value(section, kIdKey)) {
        const auto idWord = parseIniInteger(*id);
        if (!idWord || *idWord < 0 || *idWord > 0xFFFF)
            return std::nullopt;
        r.targetId = uint16_t(*idWord);
    }
    r.modelName = QUrl::fromPercentEncoding(ini.value(section, kModelKey).value_or(QString()).toLatin1());
    return r;
}

// This port's records kept: beside the settings file, then in the user's
// state folder (where they went while the settings folder took none).
LoadedRecords loadRecords(const TAppState& state)
{
    const int port = state.opt.ComPort;
    LoadedRecords loaded = loadModeRecords(modeRecordPath(state.opt.IniPath, port), port);
    if (fallbackModeRecordPath(state.opt.IniPath, port) == modeRecordPath(state.opt.IniPath, port))
        return loaded;
    LoadedRecords more = loadModeRecords(fallbackModeRecordPath(state.opt.IniPath, port), port);
    for (const ModeRecord& r : more.records)
        if (std::find(loaded.records.begin(), loaded.records.end(), r) == loaded.records.end())
            loaded.records.push_back(r);
    loaded.rejected << more.rejected;
    return loaded;
}

// Puts the port's records on the disk beside the settings file, or, when that
// place takes none, in the user's state folder; the other place then keeps
// none (where it still can be cleared: a record left there is only read
// again). A place that holds anything but the tool's own file is left as it
// is, and `shell` (when given) is told. False when neither place took them.
bool storeRecords(const TAppState& state, const std::vector<ModeRecord>& records, TShell* shell = nullptr)
{
    const QString primary = modeRecordPath(state.opt.IniPath, state.opt.ComPort);
    const QString fallback = fallbackModeRecordPath(state.opt.IniPath, state.opt.ComPort);
    const WriteRefusal refusal = writeRefusal(primary, kMaxIniFileBytes);
    if (refusal == WriteRefusal::None && saveModeRecords(primary, records)) {
        if (fallback != primary)
            saveModeRecords(fallback, {});
        return true;
    }
    if (shell && refusal != WriteRefusal::None && refusal != WriteRefusal::ReadOnly && !records.empty())
        shell->AddLog(QStringLiteral("動作モード記録の場所にツールのものではないファイルがあるため、そのままにして状態フォルダーに記録します: ") +
                          QDir::toNativeSeparators(QFileInfo(primary).absoluteFilePath()) + QStringLiteral("（") +
                          writeRefusalText(refusal) + QStringLiteral("）"),
                      true);
    if (fallback == primary || !QDir().mkpath(QFileInfo(fallback).absolutePath()) ||
        !saveModeRecords(fallback, records))
        return false;
    saveModeRecords(primary, {});
    return true;
}

std::vector<ModeRecord>::iterator findRun(std::vector<ModeRecord>& records, const QString& run)
{
    return std::find_if(records.begin(), records.end(),
                        [&](const ModeRecord& r) { return !run.isEmpty() && r.run == run; });
}

// Reads what the port's records ask to compare (once more on a failure: an
// answer the board sent while no program had the line open may come first).
void readIdentity(TAppState& state, TBoardCommands& board, const std::vector<ModeRecord>& records, bool& modelRead)
{
    const bool idNeeded = std::any_of(records.begin(), records.end(), [](const ModeRecord& r) { return r.targetId; });
    if (idNeeded && !state.FTargetId && !board.GetTargetId())
        board.GetTargetId();
    const bool modelNeeded =
        std::any_of(records.begin(), records.end(), [](const ModeRecord& r) { return !r.modelName.isEmpty(); });
    modelRead = modelNeeded && board.GetModelName();
}

QString newRunMark()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Takes a kept record as this run's own: its mode is the one to give back. A
// record without a mark (written before marks) gets one, on the disk too.
void adoptRecord(TAppState& state, std::vector<ModeRecord>& records, std::vector<ModeRecord>::iterator record)
{
    if (record->run.isEmpty()) {
        record->run = newRunMark();
        storeRecords(state, records);
    }
    state.FModeRecorded = true;
    state.FModeRecordRun = record->run;
}

// Gives the one mode the candidates hold back; false when the board did not take it.
bool giveBack(TBoardCommands& board, uint16_t mode)
{
    // Twice: the run that left the record may have just restarted the
    // board, whose restart silence swallows the first command.
    if (!board.SetDLKMode(mode, kRestoreTimeout) && !board.SetDLKMode(mode, kRestoreTimeout))
        return false;
    board.ESP32_RestartCmd(kRestoreTimeout);
    appClock().sleep(kAfterRestartPause);
    return true;
}
}  // namespace

QString modeRecordPath(const QString& iniPath, int comPort)
{
    const QFileInfo ini(iniPath);
    return ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName() + QStringLiteral("_mode_COM%1.ini").arg(comPort);
}

QString fallbackModeRecordPath(const QString& iniPath, int comPort)
{
    return userStateFolder() + QStringLiteral("/KestrelFlash/") +
           QFileInfo(modeRecordPath(iniPath, comPort)).fileName();
}

LoadedRecords loadModeRecords(const QString& path, int comPort)
{
    LoadedRecords loaded;
    if (!ownPlace(path))
        return loaded;
    const IniFile ini = IniFile::load(path);
    for (int i = 1;; ++i) {
        const QString section = QStringLiteral("Board%1").arg(i);
        const auto port = ini.value(section, kPortKey);
        const auto mode = ini.value(section, kModeKey);
        if (!port || !mode)
            break;
        if (const auto r = parseRecord(ini, section, comPort))
            loaded.records.push_back(*r);
        else
            loaded.rejected << QStringLiteral("[%1] ComPort=%2 Mode=%3").arg(section, *port, *mode);
    }
    return loaded;
}

bool saveModeRecords(const QString& path, const std::vector<ModeRecord>& records)
{
    if (records.empty()) {
        const QFileInfo file(path);
        if (!file.exists() && !file.isSymLink())
            return true;
        // Only the tool's own file goes; whatever else stands in its place stays.
        return file.isFile() && !file.isSymLink() && writeRefusal(path, kMaxIniFileBytes) == WriteRefusal::None &&
               QFile::remove(path);
    }
    IniFile ini;
    for (size_t i = 0; i < records.size(); ++i) {
        const QString section = QStringLiteral("Board%1").arg(i + 1);
        const ModeRecord& r = records[i];
        ini.writeInteger(section, kPortKey, r.comPort);
        if (r.targetId)
            ini.writeString(section, kIdKey, hex4(*r.targetId));
        if (!r.modelName.isEmpty())
            ini.writeString(section, kModelKey, QString::fromLatin1(QUrl::toPercentEncoding(r.modelName)));
        ini.writeString(section, kModeKey, hex4(r.mode));
        if (!r.run.isEmpty())
            ini.writeString(section, kRunKey, r.run);
    }
    return ini.save(path);
}

void RestoreRecordedMode(TAppState& state, TShell& shell)
{
    state.FRecordAwaitsTargetId = false;
    LoadedRecords loaded = loadRecords(state);
    for (const QString& entry : loaded.rejected)
        shell.AddLog(QStringLiteral("動作モード記録の値が正しくないため使いません: ") + visibleText(entry), true);
    std::vector<ModeRecord>& records = loaded.records;
    if (records.empty())
        return;
    const auto keepAll = [&](const QString& why) {
        for (const ModeRecord& r : records)
            shell.AddLog(why + describe(r), true);
    };
    TBoardCommands board(state, shell);
    uint16_t found = 0;
    const int T = state.opt.CHK_DLK_TIME;
    if (!board.GetDLKModeOfStartingBoard(found, T, kBootSilence) &&
        !board.GetDLKModeOfStartingBoard(found, T, kBootSilence))
        return keepAll(QStringLiteral("I/Fボードの動作モードを読めないため、動作モード記録を保持します: "));
    // The tool leaves a board only in USB mode (or its update mode, entered
    // from USB mode): a board found in any other mode was never touched by
    // these records, which stay for their own boards.
    if (!inUsbMode(found))
        return keepAll(QStringLiteral("I/Fボードが動作モード ") + hex4(found) +
                       QStringLiteral("（USBモードではありません）のため、別のI/Fボードの動作モード記録として保持します: "));
    bool modelRead = false;
    readIdentity(state, board, records, modelRead);
    std::vector<ModeRecord> candidates;
    for (const ModeRecord& r : records) {
        if (r.targetId && !state.FTargetId) {
            // Kept: identification reads the ID again, and RecordBoardIdentity then takes its mode.
            shell.AddLog(QStringLiteral("ターゲットIDを読めないため、動作モード記録を保持します: ") + describe(r), true);
            state.FRecordAwaitsTargetId = true;
        } else if ((r.targetId && r.targetId != state.FTargetId) ||
                   (!r.modelName.isEmpty() && (!modelRead || r.modelName != state.FModelName))) {
            shell.AddLog(QStringLiteral("別のI/Fボードの動作モード記録を保持します: ") + describe(r), true);
        } else {
            candidates.push_back(r);
        }
    }
    if (candidates.empty())
        return;
    // Whatever is given back, or found ambiguous, no record waits for the ID any more.
    state.FRecordAwaitsTargetId = false;
    std::set<uint16_t> modes;
    for (const ModeRecord& r : candidates)
        modes.insert(r.mode);
    if (modes.size() > 1) {
        for (const ModeRecord& r : candidates)
            shell.AddLog(QStringLiteral("どのI/Fボードの記録か判別できないため、動作モード記録を保持します: ") + describe(r),
                         true);
        return;
    }
    if (!giveBack(board, candidates.front().mode)) {
        // Kept, and taken as this run's: the run then gives back the recorded
        // mode, not the one it reads.
        shell.AddLog(QStringLiteral("前回の実行で変更された動作モードを戻せませんでした: ") + describe(candidates.front()),
                     true);
        adoptRecord(state, records, std::find(records.begin(), records.end(), candidates.front()));
        return;
    }
    for (const ModeRecord& r : candidates) {
        shell.AddLog(QStringLiteral("前回の実行で変更されたままの動作モードを戻しました: ") + describe(r), true);
        if (state.FModeRecorded && r.run == state.FModeRecordRun)
            state.FModeRecorded = false;
        records.erase(std::find(records.begin(), records.end(), r));
    }
    storeRecords(state, records);
}

bool RecordModeBeforeChange(TAppState& state, TShell& shell)
{
    std::vector<ModeRecord> records = loadRecords(state).records;
    if (state.FModeRecorded) {
        const auto mine = findRun(records, state.FModeRecordRun);
        if (mine != records.end()) {
            state.opt.OldDousaMode = mine->mode;
            return true;
        }
    }
    state.FModeRecordRun = newRunMark();
    records.push_back({state.opt.ComPort, state.FTargetId, state.FModelName, state.opt.OldDousaMode, state.FModeRecordRun});
    state.FModeRecorded = storeRecords(state, records, &shell);
    if (!state.FModeRecorded)
        shell.AddLog(QStringLiteral("動作モードの記録を書けません: ") +
                         QDir::toNativeSeparators(
                             QFileInfo(modeRecordPath(state.opt.IniPath, state.opt.ComPort)).absoluteFilePath()) +
                         QStringLiteral("、") +
                         QDir::toNativeSeparators(fallbackModeRecordPath(state.opt.IniPath, state.opt.ComPort)),
                     true);
    return state.FModeRecorded;
}

void RecordBoardIdentity(TAppState& state)
{
    if (!state.FModeRecorded || !state.FTargetId)
        return;
    std::vector<ModeRecord> records = loadRecords(state).records;
    const auto mine = findRun(records, state.FModeRecordRun);
    // Kept at start while this board's ID could not be read: its mode is the
    // one found before the run that never gave it back.
    const auto older = std::find_if(records.begin(), records.end(), [&](const ModeRecord& r) {
        return state.FRecordAwaitsTargetId && r.run != state.FModeRecordRun && r.targetId == state.FTargetId &&
               (r.modelName.isEmpty() || r.modelName == state.FModelName);
    });
    state.FRecordAwaitsTargetId = false;
    if (older != records.end()) {
        const ModeRecord kept = *older;
        state.opt.OldDousaMode = kept.mode;
        if (mine != records.end())
            records.erase(mine);
        adoptRecord(state, records, std::find(records.begin(), records.end(), kept));
    } else if (mine != records.end()) {
        mine->targetId = state.FTargetId;
        mine->modelName = state.FModelName;
    } else {
        return;
    }
    storeRecords(state, records);
}

void DropModeRecord(TAppState& state)
{
    if (!state.FModeRecorded)
        return;
    std::vector<ModeRecord> records = loadRecords(state).records;
    const auto mine = findRun(records, state.FModeRecordRun);
    if (mine != records.end())
        records.erase(mine);
    if (storeRecords(state, records))
        state.FModeRecorded = false;
}

}  // namespace kf
