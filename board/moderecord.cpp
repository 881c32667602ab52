#include "moderecord.h"

#include "boardcommands.h"
#include "hostsystem.h"
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace kf {

namespace {
constexpr int kRestoreTimeout = 2000;
constexpr Millis kAfterRestartPause{1000};  // the board's restart silence, as the probe waits it out

QString hex4(uint16_t v)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString describe(const ModeRecord& r)
{
    return QStringLiteral("COM%1").arg(r.comPort) +
           (r.targetId ? QStringLiteral(" ID ") + hex4(*r.targetId).mid(2) : QString()) +
           QStringLiteral(" 動作モード ") + hex4(r.mode);
}

// Every record kept: beside the settings file, then in the user's state
// folder (where they went while the settings folder took none).
std::vector<ModeRecord> loadRecords(const QString& iniPath)
{
    std::vector<ModeRecord> records = loadModeRecords(modeRecordPath(iniPath));
    if (fallbackModeRecordPath(iniPath) == modeRecordPath(iniPath))
        return records;
    for (const ModeRecord& r : loadModeRecords(fallbackModeRecordPath(iniPath)))
        if (std::find(records.begin(), records.end(), r) == records.end())
            records.push_back(r);
    return records;
}

// Puts the records on the disk beside the settings file, or, when that
// folder takes none, in the user's state folder; the other place then keeps
// none (where it still can be cleared: a record left there is only read
// again). False when neither place took them.
bool storeRecords(const QString& iniPath, const std::vector<ModeRecord>& records)
{
    const QString primary = modeRecordPath(iniPath);
    const QString fallback = fallbackModeRecordPath(iniPath);
    if (saveModeRecords(primary, records)) {
        if (fallback != primary)
            saveModeRecords(fallback, {});
        return true;
    }
    if (fallback == primary || !QDir().mkpath(QFileInfo(fallback).absolutePath()) ||
        !saveModeRecords(fallback, records))
        return false;
    saveModeRecords(primary, {});
    return true;
}

// The run's own record: this port, and this board's ID or none yet.
bool isThisRuns(const ModeRecord& r, const TAppState& state)
{
    return r.comPort == state.opt.ComPort && (!r.targetId || r.targetId == state.FTargetId);
}
}  // namespace

QString modeRecordPath(const QString& iniPath)
{
    const QFileInfo ini(iniPath);
    return ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName() + QStringLiteral("_mode.ini");
}

QString fallbackModeRecordPath(const QString& iniPath)
{
    return userStateFolder() + QStringLiteral("/KestrelFlash/") + QFileInfo(modeRecordPath(iniPath)).fileName();
}

std::vector<ModeRecord> loadModeRecords(const QString& path)
{
    const IniFile ini = IniFile::load(path);
    std::vector<ModeRecord> records;
    for (int i = 1;; ++i) {
        const QString section = QStringLiteral("Board%1").arg(i);
        const auto port = ini.value(section, QStringLiteral("ComPort"));
        const auto mode = ini.value(section, QStringLiteral("Mode"));
        if (!port || !mode)
            break;
        const auto portNumber = parseIniInteger(*port);
        const auto modeWord = parseIniInteger(*mode);
        if (!portNumber || !modeWord)
            continue;
        ModeRecord r{*portNumber, std::nullopt, uint16_t(*modeWord)};
        if (const auto id = ini.value(section, QStringLiteral("TargetId")))
            if (const auto idWord = parseIniInteger(*id))
                r.targetId = uint16_t(*idWord);
        records.push_back(r);
    }
    return records;
}

bool saveModeRecords(const QString& path, const std::vector<ModeRecord>& records)
{
    if (records.empty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    IniFile ini;
    for (size_t i = 0; i < records.size(); ++i) {
        const QString section = QStringLiteral("Board%1").arg(i + 1);
        const ModeRecord& r = records[i];
        ini.writeInteger(section, QStringLiteral("ComPort"), r.comPort);
        if (r.targetId)
            ini.writeString(section, QStringLiteral("TargetId"), hex4(*r.targetId));
        ini.writeString(section, QStringLiteral("Mode"), hex4(r.mode));
    }
    return ini.save(path);
}

void RestoreRecordedMode(TAppState& state, TShell& shell)
{
    std::vector<ModeRecord> records = loadRecords(state.opt.IniPath);
    if (records.empty())
        return;
    TBoardCommands board(state, shell);
    const bool idNeeded = std::any_of(records.begin(), records.end(), [&](const ModeRecord& r) {
        return r.comPort == state.opt.ComPort && r.targetId;
    });
    // Once more on a failure: an answer the board sent while no program had
    // the line open (after the killed run's last command) may come first.
    if (idNeeded && !state.FTargetId && !board.GetTargetId())
        board.GetTargetId();
    for (auto it = records.begin(); it != records.end();) {
        if (it->comPort == state.opt.ComPort && it->targetId && !state.FTargetId) {
            // Kept: identification reads the ID again, and RecordTargetId then takes its mode.
            shell.AddLog(QStringLiteral("ターゲットIDを読めないため、動作モード記録を保持します: ") + describe(*it), true);
            ++it;
            continue;
        }
        if (!isThisRuns(*it, state)) {
            shell.AddLog(QStringLiteral("別のI/Fボードの動作モード記録を保持します: ") + describe(*it), true);
            ++it;
            continue;
        }
        // Twice: the run that left the record may have just restarted the
        // board, whose restart silence swallows the first command.
        if (!board.SetDLKMode(it->mode, kRestoreTimeout) && !board.SetDLKMode(it->mode, kRestoreTimeout)) {
            // Kept: this run then gives back the recorded mode, not the one it reads.
            shell.AddLog(
                QStringLiteral("前回の実行で変更された動作モードを戻せませんでした: ") + describe(*it), true);
            ++it;
            continue;
        }
        board.ESP32_RestartCmd(kRestoreTimeout);
        appClock().sleep(kAfterRestartPause);
        shell.AddLog(QStringLiteral("前回の実行で変更されたままの動作モードを戻しました: ") + describe(*it),
                     true);
        it = records.erase(it);
    }
    storeRecords(state.opt.IniPath, records);
}

bool RecordModeBeforeChange(TAppState& state, TShell& shell)
{
    std::vector<ModeRecord> records = loadRecords(state.opt.IniPath);
    const auto mine = std::find_if(records.begin(), records.end(),
                                   [&](const ModeRecord& r) { return isThisRuns(r, state); });
    if (mine != records.end()) {
        state.opt.OldDousaMode = mine->mode;
        state.FModeRecorded = true;
        return true;
    }
    records.push_back({state.opt.ComPort, state.FTargetId, state.opt.OldDousaMode});
    state.FModeRecorded = storeRecords(state.opt.IniPath, records);
    if (!state.FModeRecorded)
        shell.AddLog(QStringLiteral("動作モードの記録を書けません: ") +
                         QDir::toNativeSeparators(QFileInfo(modeRecordPath(state.opt.IniPath)).absoluteFilePath()) +
                         QStringLiteral("、") +
                         QDir::toNativeSeparators(fallbackModeRecordPath(state.opt.IniPath)),
                     true);
    return state.FModeRecorded;
}

void RecordTargetId(TAppState& state)
{
    if (!state.FModeRecorded || !state.FTargetId)
        return;
    std::vector<ModeRecord> records = loadRecords(state.opt.IniPath);
    const auto mine = std::find_if(records.begin(), records.end(), [&](const ModeRecord& r) {
        return r.comPort == state.opt.ComPort && !r.targetId;
    });
    const auto older = std::find_if(records.begin(), records.end(), [&](const ModeRecord& r) {
        return r.comPort == state.opt.ComPort && r.targetId == state.FTargetId;
    });
    if (older != records.end()) {
        // Kept at start while this board's ID could not be read: its mode is
        // the one found before the run that never gave it back.
        state.opt.OldDousaMode = older->mode;
        if (mine != records.end())
            records.erase(mine);
    } else if (mine != records.end()) {
        mine->targetId = state.FTargetId;
    } else {
        return;
    }
    storeRecords(state.opt.IniPath, records);
}

void DropModeRecord(TAppState& state)
{
    if (!state.FModeRecorded)
        return;
    std::vector<ModeRecord> records = loadRecords(state.opt.IniPath);
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const ModeRecord& r) { return isThisRuns(r, state); }),
                  records.end());
    if (storeRecords(state.opt.IniPath, records))
        state.FModeRecorded = false;
}

}  // namespace kf
