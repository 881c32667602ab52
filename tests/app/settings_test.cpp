#include "settings.h"

#include "comxdlg.h"
#include "filefaults.h"
#include "logpane.h"
#include "scriptedprompter.h"
#ifdef _WIN32
#include <qt_windows.h>
#else
#include "filestate.h"  // the kinds of file a foreign settings file can be are Unix ones
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string_view>

using namespace kf;
using namespace std::string_view_literals;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A byte array made from a plain char pointer would stop at the first NUL; the view carries the
// full length.
QByteArray withNul(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// ASSERT_TRUE leaves by a plain return, so the helper must be void. A failed open ends the helper
// and marks the test as failed.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the path is set here; the file does not exist until a test writes or saves it.
        s.IniPath = dir.filePath("KestrelFlashV103.ini");
    }
    // Loads into the shared s and returns a copy. The copy carries IniPath along, so saving it
    // writes to the same file. A second call replaces the file's content.
    TOptionSettings loaded(const QByteArray& content)
    {
        writeAll(s.IniPath, content);
        LoadSettings(s);
        return s;
    }

    QTemporaryDir dir;
    TOptionSettings s;
    // Declared before the override that refers to it, so it is destroyed after it.
    test::ScriptedPrompter prompts;
    PrompterOverride po{prompts};
};

}  // namespace

TEST(BuildIniPath, FolderBesideTheExecutableNamedLikeIt)
{
    QTemporaryDir dir;
    // Neither tools nor the executable exists: the path is worked out from the text alone, and the
    // folders are created on the way.
    const QString exe = dir.filePath("tools/KestrelFlashV103.exe");
    const QString path = BuildIniPath(exe);
    EXPECT_EQ(path, dir.filePath("tools/KestrelFlash/KestrelFlashV103.ini"));
    EXPECT_TRUE(QFileInfo(dir.filePath("tools/KestrelFlash")).isDir());  // parents created too
    // A name without .exe gives the same file name.
    EXPECT_EQ(BuildIniPath(dir.filePath("KestrelFlashV103")), dir.filePath("KestrelFlash/KestrelFlashV103.ini"));
}

TEST(BuildIniPath, FolderThatCannotBeCreatedIsIgnored)
{
    QTemporaryDir dir;
    // The file in the way makes creating the folder fail. The path is returned all the same, and
    // the later save is what reports the trouble. An executable named app still gets the folder
    // KestrelFlash; only the ini file's name follows the executable.
    writeAll(dir.filePath("KestrelFlash"), "a file where the folder belongs");
    EXPECT_EQ(BuildIniPath(dir.filePath("app")), dir.filePath("KestrelFlash/app.ini"));
}

// The user's configuration folder, pointed at a folder for tests: Linux
// takes it from XDG_CONFIG_HOME; Windows takes AppData\Local, in which Qt's
// test mode gives a folder of its own.
class UserConfigFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
#ifdef Q_OS_WIN
        QStandardPaths::setTestModeEnabled(true);
        // The system's own folder, not LOCALAPPDATA: the tests point that at
        // a state folder of their own (tests/support/statefolder.h).
        config = QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE")) + "/AppData/Local/qttest";
        ASSERT_TRUE(QDir(config + "/KestrelFlash").removeRecursively());  // left by an earlier run
#else
        previous = qgetenv("XDG_CONFIG_HOME");
        hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        config = dir.filePath("config");
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
#endif
    }
    void TearDown() override
    {
#ifdef Q_OS_WIN
        QDir(config + "/KestrelFlash").removeRecursively();
        QStandardPaths::setTestModeEnabled(false);
#else
        if (hadPrevious)
            qputenv("XDG_CONFIG_HOME", previous);
        else
            qunsetenv("XDG_CONFIG_HOME");
#endif
    }

    QTemporaryDir dir;
    QString config;
    QByteArray previous;
    bool hadPrevious = false;
};

TEST_F(UserConfigFolder, ExecutableFolderThatCannotBeWrittenUsesTheUserConfigFolder)
{
    // A folder that nobody, root included, can create: its parent is a file.
    writeAll(dir.filePath("opt"), "not a folder");
    EXPECT_EQ(BuildIniPath(dir.filePath("opt/bin/KestrelFlashV103")), config + "/KestrelFlash/KestrelFlashV103.ini");
    EXPECT_TRUE(QFileInfo(config + "/KestrelFlash").isDir());
}

TEST_F(UserConfigFolder, ReadOnlyInstallFolderUsesTheUserConfigFolder)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("usr/bin")));
    QFile::setPermissions(dir.filePath("usr/bin"), QFile::ReadOwner | QFile::ExeOwner);
    const bool rootWritesAnyway = QFileInfo(dir.filePath("usr/bin")).isWritable();
    const QString path = BuildIniPath(dir.filePath("usr/bin/KestrelFlashV103"));
    QFile::setPermissions(dir.filePath("usr/bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (rootWritesAnyway)
        GTEST_SKIP() << "permissions do not bind this user";
    EXPECT_EQ(path, config + "/KestrelFlash/KestrelFlashV103.ini");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("usr/bin/KestrelFlash")));
}

TEST_F(UserConfigFolder, WritableSettingsFolderInAReadOnlyFolderIsKept)
{
    // Prepared by an administrator beside the installed executable.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tool/KestrelFlash")));
    // Only the parent becomes read-only. The settings folder inside can still be written, so it is
    // preferred to the user's folder.
    QFile::setPermissions(dir.filePath("tool"), QFile::ReadOwner | QFile::ExeOwner);
    const QString path = BuildIniPath(dir.filePath("tool/KestrelFlashV103"));
    QFile::setPermissions(dir.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(path, dir.filePath("tool/KestrelFlash/KestrelFlashV103.ini"));
}

TEST_F(SettingsFile, MissingFileGivesEveryDefault)
{
    s.IniPath = dir.filePath("missing/KestrelFlashV103.ini");
    s.ComPort = 9;  // overwritten: loading reads every key
    LoadSettings(s);
    const TOptionSettings d;
    // The defaults are spelled out as numbers, so a changed default in TOptionSettings fails here.
    EXPECT_EQ(s.ComPort, 1);
    EXPECT_EQ(s.ComSpeed, 4);
    EXPECT_EQ(s.TCPPort, 3335);
    EXPECT_EQ(s.TCPServPort, 10777);
    EXPECT_EQ(s.CONECT_WAIT_TIME, 15000);
    EXPECT_EQ(s.Prog_WAIT_TIME, 60000);
    EXPECT_EQ(s.CHK_DLK_TIME, 10000);
    EXPECT_EQ(s.ProgAddr1, 65536);
    EXPECT_EQ(s.ProgAddr2, 32768);
    EXPECT_EQ(s.binPath_Mode, 1);
    EXPECT_EQ(s.TCPServAddr, d.TCPServAddr);
    EXPECT_FALSE(QFile::exists(s.IniPath));  // loading writes nothing
}

TEST_F(SettingsFile, ValuesAreReadByTheIntegerAndTextRules)
{
    struct Case {
        QByteArray file;
        // A pointer to member lets one table check different fields.
        int TOptionSettings::* field;
        int expected;
    };
    // Hex may begin with 0x, 0X or $: 0x20000 is 131072. Text that is no number, or none, gives
    // the default. Section and key names match in either case, and a key in another section does
    // not count. A negative wait gives the default, while 0 is kept. Garbage before the section, a
    // NUL included, does not stop the keys after it from being read.
    const Case cases[] = {
        {"[Option]\nProgAddr1=0x20000\n", &TOptionSettings::ProgAddr1, 131072},
        {"[Option]\nProgAddr1=0X20000\n", &TOptionSettings::ProgAddr1, 131072},
        {"[Option]\nProgAddr1=$20000\n", &TOptionSettings::ProgAddr1, 131072},
        {"[Option]\nProgAddr1=zzz\n", &TOptionSettings::ProgAddr1, 65536},
        {"[Option]\nProgAddr1=\n", &TOptionSettings::ProgAddr1, 65536},
        {"[option]\ncomport=7\n", &TOptionSettings::ComPort, 7},
        {"[OPTION]\r\nCOMSPEED=2\r\n", &TOptionSettings::ComSpeed, 2},
        {"[Other]\nComPort=5\n", &TOptionSettings::ComPort, 1},
        {"[Option]\nOldDousaMode=3\nfNoVerCheck=0\n", &TOptionSettings::fNoVerCheck, 0},
        {"[Option]\nProg_WAIT_TIME=-1\n", &TOptionSettings::Prog_WAIT_TIME, 60000},
        {"[Option]\nCONECT_WAIT_TIME=-15000\n", &TOptionSettings::CONECT_WAIT_TIME, 15000},
        {"[Option]\nCHK_DLK_TIME=-5\n", &TOptionSettings::CHK_DLK_TIME, 10000},
        {"[Option]\nProg_WAIT_TIME=0\n", &TOptionSettings::Prog_WAIT_TIME, 0},
        {withNul("\xff\xfe\0garbage\n[Option\n=\n[Option]\nUseUSB=2\n"sv), &TOptionSettings::UseUSB, 2},
    };
    for (const Case& c : cases) {
        // The same s is loaded for each case, so a key that is absent must go back to its default:
        // ComPort was 7 two cases before "[Other]" expects 1.
        const TOptionSettings r = loaded(c.file);
        EXPECT_EQ(r.*c.field, c.expected) << c.file.toStdString();
    }
}

TEST_F(SettingsFile, OldDousaModeIsNeverRead)
{
    // The file's 5 is ignored and the field keeps its initial 0, although a save does write this
    // key.
    EXPECT_EQ(loaded("[Option]\nOldDousaMode=5\n").OldDousaMode, 0);
}

TEST_F(SettingsFile, TextValuesAreTakenAsTheyStand)
{
    // The file is in the system's code page: UTF-8 on Linux; on the
    // technicians' Japanese Windows code page 932, where the second byte of
    // ソ is the backslash that also parts the folders.
#ifdef Q_OS_WIN
    ASSERT_EQ(GetACP(), 932u) << "the Windows row is a Japanese Windows' file (app_tests run as one under Wine)";
    const QByteArray uploaderBytes = "C:\\\x83\x5C\x83\x74\x83\x67\\\x83\x63\x81\x5B\x83\x8B\\espota.exe";
    const QString uploader = QStringLiteral("C:\\ソフト\\ツール\\espota.exe");
#else
    const QByteArray uploaderBytes = "/opt/ツール/espota.exe";
    const QString uploader = QStringLiteral("/opt/ツール/espota.exe");
#endif
    const TOptionSettings r = loaded("[Option]\nApp_ESPOta=" + uploaderBytes + "\nTCPServAddr=10.1.2.3\n");
    EXPECT_EQ(r.App_ESPOta, uploader);
    EXPECT_EQ(r.TCPServAddr, "10.1.2.3");
    // The production line's keys are read, and kept as they stand by a save.
    const TOptionSettings line = loaded("[Option]\nStation=line-7\nSerialPattern=SN[0-9]{6}\n");
    EXPECT_EQ(line.Station, "line-7");
    EXPECT_EQ(line.SerialPattern, "SN[0-9]{6}");
    ASSERT_TRUE(SaveSettings(line, 1));
    EXPECT_TRUE(readAll(s.IniPath).contains("Station=line-7\nSerialPattern=SN[0-9]{6}\n"));
}

TEST_F(SettingsFile, FirstSaveWritesTheSavedKeysInOrder)
{
    // BuildIniPath also creates the folder, which the save itself would not do.
    s.IniPath = BuildIniPath(dir.filePath("KestrelFlashV103"));
    LoadSettings(s);
    s.OldDousaMode = 0x0102;
    ASSERT_TRUE(SaveSettings(s, 1));
    // The whole file is compared, so the order of the keys counts. OldDousaMode was 0x0102 and is
    // written as 2. Station and SerialPattern are not among the keys of a first save.
    const QByteArray expected = "[Option]\n"
                                "ComPort=1\nComSpeed=4\nParity=0\nUseUSB=0\nTCPPort=3335\nfTCPServer=1\n"
                                "TCPServPort=10777\nTCPServAddr=127.0.0.1\n"
                                "fNoVerCheck=1\nSPISpeed=1\nSPIMode=1\nProgMode=0\n"
                                "UploadSpeed=5\nApp_ESPOta=\nProgAddr1=65536\nProgAddr2=32768\nSpiffSOffset=0\n"
                                "CONECT_WAIT_TIME=15000\nProg_WAIT_TIME=60000\nfBoot=0\nCHK_DLK_TIME=10000\n"
                                "OldDousaMode=2\nSelectModel=1\nbinPath_Mode=1\nUSBWait_Mode=1\nUSBchange=1\n"
                                "fJoinAp=0\n";
    EXPECT_EQ(readAll(s.IniPath), expected);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SettingsFile, WithoutFullConfigTheFourGatedKeysAreNotWritten)
{
    // The second argument decides about the four keys: 0 leaves them out, 1 writes them.
    ASSERT_TRUE(SaveSettings(s, 0));
    const QByteArray out = readAll(s.IniPath);
    for (const char* key : {"fNoVerCheck=", "SPISpeed=", "SPIMode=", "ProgMode="})
        EXPECT_FALSE(out.contains(key)) << key;
    EXPECT_TRUE(out.contains("UploadSpeed=5"));
}

TEST_F(SettingsFile, SaveKeepsWhatItDoesNotWrite)
{
    struct Case {
        QByteArray before;
        QByteArray keptLine;
    };
    // A key that is not known, a whole foreign section and a comment must all survive a save. The
    // last case holds bytes that are not valid UTF-8, so the save may not decode and encode the
    // lines it keeps.
    const Case cases[] = {
        {"[Option]\nApp_ESPTool=X\n", "App_ESPTool=X\n"},
        {"[Option]\nProgFile1=C:\\fw\\a.bin\n", "ProgFile1=C:\\fw\\a.bin\n"},
        {"[ComDebug]\nPort=3\nBaudRate=115200\n[Option]\nComPort=2\n", "[ComDebug]\nPort=3\nBaudRate=115200\n"},
        {"; a comment\n[Mine]\nkey=\x82\xa0\xff\n", "; a comment\n[Mine]\nkey=\x82\xa0\xff\n"},
    };
    for (const Case& c : cases) {
        const TOptionSettings r = loaded(c.before);
        ASSERT_TRUE(SaveSettings(r, 1));
        EXPECT_TRUE(readAll(s.IniPath).contains(c.keptLine)) << c.before.toStdString();
    }
}

TEST_F(SettingsFile, ReadValuesAreSavedBackInDecimalInTheirOwnLines)
{
    // The hex value returns as 131072, and "fast", which is no number, is replaced by the default
    // 4.
    const TOptionSettings r = loaded("[OPTION]\nprogaddr1=0x20000\nComSpeed=fast\n");
    EXPECT_EQ(r.ProgAddr1, 131072);
    ASSERT_TRUE(SaveSettings(r, 1));
    const QByteArray out = readAll(s.IniPath);
    // The values stay where they were, in the one section the file has.
    EXPECT_TRUE(out.toLower().startsWith("[option]\nprogaddr1=131072\ncomspeed=4\n")) << out.toStdString();
    // A search for "[Option]" that minded the case would have added a second section here.
    EXPECT_EQ(out.toLower().count("[option]"), 1);
    EXPECT_EQ(out.toLower().count("progaddr1="), 1);
}

TEST_F(SettingsFile, OperationModeIsSavedAsItsModeBits)
{
    struct Case { uint16_t mode; QByteArray line; };
    // The low three bits are saved: 0x0102 & 7 is 2, and 0x00FF & 7 is 7.
    for (const Case& c : {Case{0x0102, "OldDousaMode=2\n"}, Case{0x00FF, "OldDousaMode=7\n"}, Case{0, "OldDousaMode=0\n"}}) {
        s.OldDousaMode = c.mode;
        ASSERT_TRUE(SaveSettings(s, 1));
        EXPECT_TRUE(readAll(s.IniPath).contains(c.line)) << c.mode;
    }
}

TEST_F(SettingsFile, ReadOnlyFileShowsTheBoxOnceAndStaysUnchanged)
{
    const QByteArray before = "[Option]\nComPort=3\n";
    writeAll(s.IniPath, before);
    // Only the file is read-only, not its folder. Replacing it through a temporary file could thus
    // succeed, and the save has to refuse nonetheless.
    QFile::setPermissions(s.IniPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    s.ComPort = 8;
    EXPECT_FALSE(SaveSettings(s, 1));
    EXPECT_EQ(readAll(s.IniPath), before);
    // front() on an empty list is undefined, so the test stops here if no box was shown.
    ASSERT_EQ(prompts.messages.size(), 1u);
    const MessageRequest& m = prompts.messages.front();
    EXPECT_EQ(m.text, QStringLiteral("iniファイルの生成・更新に失敗しました。\n\nアクセス権限を確認してください。"));
    EXPECT_EQ(m.caption, QStringLiteral("例外エラー"));
    EXPECT_EQ(m.icon, MsgIcon::Error);
    EXPECT_EQ(m.owner, nullptr);
}

TEST_F(SettingsFile, FileThatCannotBeCreatedShowsTheBox)
{
    // The save does not create the folder; it fails, shows the box and leaves no file.
    s.IniPath = dir.filePath("no-such-folder/KestrelFlashV103.ini");
    EXPECT_FALSE(SaveSettings(s, 1));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_FALSE(QFile::exists(s.IniPath));
}

// A wait of days from the settings file would hold the board in its update
// mode for as long: each wait is cut to its documented maximum.
TEST_F(SettingsFile, WaitsAreCutToTheirMaximum)
{
    // The first two values are the largest int, in decimal and in hex; the third is a day in
    // milliseconds. Each parses as a number, so the default is not used and the maximum applies.
    const TOptionSettings t =
        loaded("[Option]\nProg_WAIT_TIME=2147483647\nCONECT_WAIT_TIME=0x7FFFFFFF\nCHK_DLK_TIME=86400000\n");
    EXPECT_EQ(t.Prog_WAIT_TIME, kMaxProgWaitMs);
    EXPECT_EQ(t.CONECT_WAIT_TIME, kMaxConnectWaitMs);
    EXPECT_EQ(t.CHK_DLK_TIME, kMaxCheckWaitMs);
    EXPECT_EQ(loaded("[Option]\nProg_WAIT_TIME=90000\n").Prog_WAIT_TIME, 90000);  // below it: as written
}

// A full disk during the save: the user sees the save-error box, and the old
// file (with everything the user keeps in it) is there byte for byte.
TEST_F(SettingsFile, FailedWriteShowsTheBoxAndKeepsTheOldFile)
{
    QByteArray before = "[Option]\nComPort=3\n[ComDebug]\nFLogEnabled=1\n[Mine]\n";
    // The notes bring the file to about 640 bytes, well over the cap of 64 set below, so writing
    // it anew must fail.
    for (int i = 0; i < 50; ++i)
        before += QByteArray("note") + QByteArray::number(i) + "=kept\n";
    writeAll(s.IniPath, before);
    LoadSettings(s);
    // The temporary file's write fails (EFBIG) like one on a full disk.
    auto limit = test::FileSizeLimit::set(64);
    if (!limit)
        GTEST_SKIP() << "no cap on file sizes on this system";
    const bool saved = SaveSettings(s, 1);
    // Lifted before the checks, so that nothing else the process writes runs into it.
    limit.reset();
    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(s.IniPath), before);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages.front().caption, QStringLiteral("例外エラー"));
}

// A settings file that is a named pipe would hold the start (and the close)
// for ever; it is not read, the defaults hold, the start says so, and the
// close leaves the pipe alone with the save-error box.
TEST_F(SettingsFile, NamedPipeIsNeitherReadNorWritten)
{
    if (!test::makeFifo(s.IniPath))
        GTEST_SKIP() << "no named pipes in this system's file system";
    // Opening a pipe that has no writer would block, so the load has to recognise it first. The
    // returned note is the text for the user.
    const QString note = LoadSettings(s);
    EXPECT_TRUE(note.contains("通常のファイルではない")) << note.toStdString();
    EXPECT_EQ(s.ComPort, TOptionSettings{}.ComPort);
    EXPECT_FALSE(SaveSettings(s, 1));
    EXPECT_EQ(prompts.messages.size(), 1u);
    // Still no regular file: the save did not replace the pipe with one.
    EXPECT_FALSE(QFileInfo(s.IniPath).isFile());
}

#ifndef _WIN32
// What the load refused (a named pipe, a 2 MB file, a link to a device
// node), and any other link or a folder, is the same file after the whole
// save at close: [Option] and the link's [ComDebug] section alike. The save
// of [Option] says so once; the link's section adds nothing.
TEST_F(SettingsFile, ForeignSettingsFileIsTheSameFileAfterTheCloseSave)
{
    for (const test::Foreign kind : test::kForeignKinds) {
        SCOPED_TRACE(test::foreignName(kind));
        QTemporaryDir folder, aside;
        s.IniPath = folder.filePath("KestrelFlashV103.ini");
        ASSERT_TRUE(test::makeForeign(kind, s.IniPath, QDir(aside.path())));
        // Both folders are recorded, so a change beside the settings file counts as much as one to
        // the file itself.
        const auto before = test::folderState(QDir(folder.path()));
        const auto asideBefore = test::folderState(QDir(aside.path()));
        // The prompter is shared by all kinds in the loop; clearing it makes the count of one
        // below hold for each kind.
        prompts.messages.clear();
        LoadSettings(s);

        EXPECT_FALSE(SaveSettings(s, 1));
        StringListLogPane log;
        TTComXDlg link(nullptr, 0, 0, 0, QString(), TTComXDlg::kTransportNone, 3, 4, 0, &log, s.IniPath);
        // Runs after the failed save of [Option] and goes to the same path. The count of boxes
        // must still be one afterwards.
        link.SaveComDebug();

        EXPECT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(test::folderState(QDir(folder.path())), before);
        EXPECT_EQ(test::folderState(QDir(aside.path())), asideBefore);
    }
}
#endif
