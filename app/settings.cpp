#include "settings.h"

#include "inifile.h"
#include "prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <variant>

namespace kf {

namespace {

const QString kOption = QStringLiteral("Option");

enum class Rule { Saved, SavedIfFullConfig, NotSaved, SavedNeverRead };

using Field = std::variant<int TOptionSettings::*, QString TOptionSettings::*, uint16_t TOptionSettings::*>;

struct OptionKey {
    const char* name;
    Field field;
    Rule rule;
};

// Read order is the table order; a save writes the table order minus the keys
// that are never saved, which puts OldDousaMode right after CHK_DLK_TIME.
constexpr OptionKey kKeys[] = {
    {"ComPort", &TOptionSettings::ComPort, Rule::Saved},
    {"ComSpeed", &TOptionSettings::ComSpeed, Rule::Saved},
    {"Parity", &TOptionSettings::Parity, Rule::Saved},
    {"UseUSB", &TOptionSettings::UseUSB, Rule::Saved},
    {"TCPPort", &TOptionSettings::TCPPort, Rule::Saved},
    {"fTCPServer", &TOptionSettings::fTCPServer, Rule::Saved},
    {"TCPServPort", &TOptionSettings::TCPServPort, Rule::Saved},
    {"TCPServAddr", &TOptionSettings::TCPServAddr, Rule::Saved},
    {"fNoVerCheck", &TOptionSettings::fNoVerCheck, Rule::SavedIfFullConfig},
    {"SPISpeed", &TOptionSettings::SPISpeed, Rule::SavedIfFullConfig},
    {"SPIMode", &TOptionSettings::SPIMode, Rule::SavedIfFullConfig},
    {"ProgMode", &TOptionSettings::ProgMode, Rule::SavedIfFullConfig},
    {"UploadSpeed", &TOptionSettings::UploadSpeed, Rule::Saved},
    {"fProgFile2", &TOptionSettings::fProgFile2, Rule::NotSaved},
    {"fWrSpiffs", &TOptionSettings::fWrSpiffs, Rule::NotSaved},
    {"App_ESPTool", &TOptionSettings::App_ESPTool, Rule::NotSaved},
    {"App_ESPOta", &TOptionSettings::App_ESPOta, Rule::Saved},
    {"PartitionTables", &TOptionSettings::PartitionTables, Rule::NotSaved},
    {"ProgFile1", &TOptionSettings::ProgFile1, Rule::NotSaved},
    {"ProgFile2", &TOptionSettings::ProgFile2, Rule::NotSaved},
    {"SpiffsFile", &TOptionSettings::SpiffsFile, Rule::NotSaved},
    {"ProgAddr1", &TOptionSettings::ProgAddr1, Rule::Saved},
    {"ProgAddr2", &TOptionSettings::ProgAddr2, Rule::Saved},
    {"SpiffSOffset", &TOptionSettings::SpiffSOffset, Rule::Saved},
    {"CONECT_WAIT_TIME", &TOptionSettings::CONECT_WAIT_TIME, Rule::Saved},
    {"Prog_WAIT_TIME", &TOptionSettings::Prog_WAIT_TIME, Rule::Saved},
    {"fBoot", &TOptionSettings::fBoot, Rule::Saved},
    {"CHK_DLK_TIME", &TOptionSettings::CHK_DLK_TIME, Rule::Saved},
    {"OldDousaMode", &TOptionSettings::OldDousaMode, Rule::SavedNeverRead},
    {"SelectModel", &TOptionSettings::SelectModel, Rule::Saved},
    {"binPath_Mode", &TOptionSettings::binPath_Mode, Rule::Saved},
    {"USBWait_Mode", &TOptionSettings::USBWait_Mode, Rule::Saved},
    {"USBchange", &TOptionSettings::USBchange, Rule::Saved},
    {"fJoinAp", &TOptionSettings::fJoinAp, Rule::Saved},
    {"Station", &TOptionSettings::Station, Rule::NotSaved},
    {"SerialPattern", &TOptionSettings::SerialPattern, Rule::NotSaved},
};

bool isSaved(Rule rule, int fullConfig)
{
    switch (rule) {
    case Rule::Saved:
    case Rule::SavedNeverRead: return true;
    case Rule::SavedIfFullConfig: return fullConfig != 0;
    case Rule::NotSaved: break;
    }
    return false;
}

void readKey(const IniFile& ini, const OptionKey& k, TOptionSettings& s)
{
    static const TOptionSettings defaults;
    const QString name = QLatin1String(k.name);
    if (auto f = std::get_if<int TOptionSettings::*>(&k.field))
        s.*(*f) = ini.readInteger(kOption, name, defaults.*(*f));
    else if (auto t = std::get_if<QString TOptionSettings::*>(&k.field))
        s.*(*t) = ini.readString(kOption, name, defaults.*(*t));
}

void writeKey(IniFile& ini, const OptionKey& k, const TOptionSettings& s)
{
    const QString name = QLatin1String(k.name);
    if (auto f = std::get_if<int TOptionSettings::*>(&k.field))
        ini.writeInteger(kOption, name, s.*(*f));
    else if (auto t = std::get_if<QString TOptionSettings::*>(&k.field))
        ini.writeString(kOption, name, s.*(*t));
    else if (auto m = std::get_if<uint16_t TOptionSettings::*>(&k.field))
        ini.writeInteger(kOption, name, (s.*(*m) & 0xFF) & 7);  // only the mode bits
}

const QString kSettingsFolderName = QStringLiteral("/KestrelFlash");

// Asked by making a file there: Windows reports a folder's write permission
// only by its read-only attribute, so a folder of Program Files would look
// writable and the settings would be lost at the close.
bool isWritableFolder(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return false;
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral("write-probe-XXXXXX")));
    return probe.open();
}

}  // namespace

QString BuildIniPath(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    const QString fileName = exe.completeBaseName() + QStringLiteral(".ini");
    QString folder = exe.absolutePath() + kSettingsFolderName;
    QDir().mkpath(folder);
    // An installed executable sits in a folder the user cannot write (and
    // shares it with other users): its settings go to the user's own
    // configuration folder instead.
    if (!isWritableFolder(folder) && !isWritableFolder(exe.absolutePath())) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kSettingsFolderName;
        QDir().mkpath(folder);
    }
    return folder + QLatin1Char('/') + fileName;
}

QString LoadSettings(TOptionSettings& s)
{
    IniLoadProblem problem = IniLoadProblem::None;
    const IniFile ini = IniFile::load(s.IniPath, &problem);
    for (const OptionKey& k : kKeys)
        if (k.rule != Rule::SavedNeverRead)
            readKey(ini, k, s);
    // Read only: the admin sets it, the tool never writes it back.
    s.RecordDatabase = ini.readString(QStringLiteral("Record"), QStringLiteral("Database"), QString()).trimmed();
    // The waits take these as unsigned milliseconds: a negative value would
    // be a wait of some seven weeks, so it counts as no valid value.
    static const TOptionSettings defaults;
    for (int TOptionSettings::*wait :
         {&TOptionSettings::CONECT_WAIT_TIME, &TOptionSettings::Prog_WAIT_TIME, &TOptionSettings::CHK_DLK_TIME})
        if (s.*wait < 0)
            s.*wait = defaults.*wait;
    s.CONECT_WAIT_TIME = std::min(s.CONECT_WAIT_TIME, kMaxConnectWaitMs);
    s.Prog_WAIT_TIME = std::min(s.Prog_WAIT_TIME, kMaxProgWaitMs);
    s.CHK_DLK_TIME = std::min(s.CHK_DLK_TIME, kMaxCheckWaitMs);
    return iniLoadWarning(s.IniPath, problem);
}

bool SaveSettings(const TOptionSettings& s, int FFullConfig)
{
    const auto saveFailed = [] {
        showMessage(nullptr,
                    QStringLiteral("iniファイルの生成・更新に失敗しました。\n\nアクセス権限を確認してください。"),
                    QStringLiteral("例外エラー"), MsgIcon::Error);
        return false;
    };
    // A named pipe or a device is neither read nor written (a write could
    // block the close); a file that is there but was not read would be
    // rewritten from nothing and lose what the user keeps in it.
    switch (updateIniFile(s.IniPath, [&](IniFile& ini) {
        for (const OptionKey& k : kKeys)
            if (isSaved(k.rule, FFullConfig))
                writeKey(ini, k, s);
    })) {
    case IniSave::Saved: return true;
    case IniSave::Unreadable: return false;
    case IniSave::Refused: break;
    }
    return saveFailed();
}

}  // namespace kf
