/*
 * Runs the INI reader and writer, and the COM table built on the same kind of file, against text
 * in memory and real files. The in-memory tests parse bytes, write values and compare serialize()
 * with the whole expected text, so a change to an untouched byte fails them too. The file tests
 * put known bytes down with writeBytes, make a save or load fail, and compare what fileBytes reads
 * back. Tests that need a size cap, a small file system, named pipes or binding folder modes skip
 * where the system gives none.
 */
#include "comtable.h"
#include "filefaults.h"
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace kf;

TEST(IniInteger, ReadsDecimalAndTheThreeHexForms)
{
    struct Case { const char* text; std::optional<int> expected; };
    // Hex is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, while the decimal 99999999999 does
    // not fit an int and gives no value. Text that is only partly a number gives none either:
    // 12abc is not 12.
    const Case cases[] = {
        {"65536", 65536}, {"0x20000", 131072}, {"0X20000", 131072}, {"$1F", 31}, {" 42 ", 42},
        {"-5", -5}, {"0xFFFFFFFF", -1}, {"", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt},
        {"0x", std::nullopt}, {"$", std::nullopt}, {"99999999999", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInteger(c.text), c.expected) << c.text;
}

TEST(IniFile, NamesCompareWithoutCaseAndMissingValuesGiveDefaults)
{
    const IniFile ini = IniFile::parse("[option]\ncomport=7\nProgAddr1=0x20000\nEmpty=\nBad=zz\n");
    EXPECT_EQ(ini.readInteger("Option", "ComPort", 1), 7);
    EXPECT_EQ(ini.readInteger("OPTION", "progaddr1", 0), 131072);
    // A key that is there but holds no integer counts as absent: the caller's 4 comes back, not 0.
    EXPECT_EQ(ini.readInteger("Option", "Empty", 4), 4);
    EXPECT_EQ(ini.readInteger("Option", "Bad", 4), 4);
    EXPECT_EQ(ini.readInteger("Option", "Absent", 9), 9);
    EXPECT_EQ(ini.readString("Other", "X", "d"), "d");
}

TEST(IniFile, SaveKeepsWhatItDoesNotWriteByteForByte)
{
    // The bytes FF FE are not valid UTF-8: the user's line survives only if untouched lines are
    // kept as bytes and never decoded.
    const QByteArray original =
        "; a comment\r\n[Option]\r\nApp_ESPTool=X\r\nComPort=3\r\n\r\n[ComDebug]\r\nIDNo=5\r\n[User]\r\nname=\xFF\xFE raw\r\n";
    IniFile ini = IniFile::parse(original);
    // The existing line is found without regard to case and rewritten in its place, with the
    // caller's spelling of the key: ComPort=3 becomes comport=12.
    ini.writeInteger("OPTION", "comport", 12);
    // A new key goes after the section's last entry, before the blank line that parts it from
    // [ComDebug], and ends in CR LF like its neighbours.
    ini.writeString("Option", "NewKey", "v");
    EXPECT_EQ(ini.serialize(),
              QByteArray("; a comment\r\n[Option]\r\nApp_ESPTool=X\r\ncomport=12\r\nNewKey=v\r\n\r\n[ComDebug]\r\n"
                         "IDNo=5\r\n[User]\r\nname=\xFF\xFE raw\r\n"));
}

TEST(IniFile, WritingCreatesSectionsAndValuesCannotInjectLines)
{
    IniFile ini;
    // Each line break in a value becomes one space; otherwise the next load would see a section
    // Evil that nobody wrote.
    ini.writeString("Option", "App_ESPOta", "/tmp/a\n[Evil]\nx=1");
    EXPECT_EQ(ini.serialize(), QByteArray("[Option]\nApp_ESPOta=/tmp/a [Evil] x=1\n"));
    EXPECT_FALSE(IniFile::parse(ini.serialize()).value("Evil", "x").has_value());
}

// The file is in the system's code page: Japanese where that holds it (Linux,
// the technicians' Windows), a Western text on a Western Windows.
TEST(IniFile, SaveAndLoadRoundTripThroughAFile)
{
    QString text = QStringLiteral("日本語 path");
#ifdef Q_OS_WIN
    if (GetACP() != 932)
        text = QStringLiteral("Übersicht path");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    EXPECT_TRUE(IniFile::load(path).serialize().isEmpty());
    IniFile ini;
    ini.writeString("Option", "TCPServAddr", text);
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(IniFile::load(path).readString("option", "tcpservaddr", {}), text);
}

TEST(EnsureWritable, CreatesMissingFileAndRefusesReadOnlyOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    EXPECT_TRUE(ensureWritable(path));
    EXPECT_TRUE(QFile::exists(path));
    // There is no skip for root here, although root can open such a file: the refusal has to come
    // from the permissions, not from a failed open.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_FALSE(ensureWritable(path));
    EXPECT_FALSE(ensureWritable(dir.filePath("missing/folder/s.ini")));
}

TEST(IniFile, EachLineKeepsItsOwnEndingAndAMissingLastEndingIsAddedOnlyWhenNeeded)
{
    const QByteArray mixed = "[Option]\nA=1\r\nB=2\r\r\nC=3";
    EXPECT_EQ(IniFile::parse(mixed).serialize(), mixed);
    IniFile ini = IniFile::parse(mixed);
    // The new key needs a line of its own, so C=3 first gets the ending it lacked; without it the
    // file would read C=3D=4.
    ini.writeInteger("Option", "D", 4);
    EXPECT_EQ(ini.serialize(), QByteArray("[Option]\nA=1\r\nB=2\r\r\nC=3\nD=4\n"));
}

namespace
{
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // The marker keeps an unreadable file from passing for an empty one in a comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// An IniFile whose content is `size` bytes or more.
IniFile bigIni(int size)
{
    IniFile ini = IniFile::parse("[Option]\n");
    for (int i = 0; i * 20 < size; ++i)
        ini.writeString("Option", QStringLiteral("Key%1").arg(i), "0123456789");
    return ini;
}

}  // namespace

// Qt 6.4's QSaveFile renames its temporary file even after a failed buffered
// write: a failed save must leave the old file as it was, byte for byte.
TEST(IniFile, FailedWriteLeavesTheOldFileByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    const QByteArray old = "; the user's own notes\n[Option]\nComPort=3\n[Other]\nx=1\n";
    writeBytes(path, old);
    {
        // The cap's object lives only in this block and is gone before the file is read back and
        // the folder listed.
        const auto limit = test::FileSizeLimit::set(1024);
        if (!limit)
            GTEST_SKIP() << "no cap on file sizes here; the full file system's test covers a failed write";
        EXPECT_FALSE(bigIni(4096).save(path));
    }
    EXPECT_EQ(fileBytes(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.ini"});  // no temporary file left
}

TEST(IniFile, FullFileSystemLeavesTheOldFileByteForByte)
{
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the folder is removed only once this object
    // is gone.
    const auto small = test::SmallFileSystem::mount(dir.path());
    if (!small)
        GTEST_SKIP() << "no small file system here (needs root on Linux); the injected write failure covers the rest";
    const QString path = dir.filePath("settings.ini");
    const QByteArray old = "[Option]\nComPort=3\n[ComDebug]\nLog=1\n";
    // Written before the filler, while there is still room for it.
    writeBytes(path, old);
    {
        QFile filler(dir.filePath("filler"));
        // Unbuffered, so that a full disk shows at once as a short or failed write. A buffered
        // QFile could take the block into memory and report success.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    EXPECT_FALSE(bigIni(16 * 1024).save(path));
    EXPECT_EQ(fileBytes(path), old);
}

// A named pipe with no writer, a link to an endless device and a file of
// many megabytes are not settings files: none is read (or waited for), each
// says why.
TEST(IniFile, OnlyRegularFilesOfAtMostOneMegabyteAreRead)
{
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.ini");
    // The header's 19 bytes put the file just over the limit. It names ComPort=3, so a load that
    // read any of it would show below as 3 instead of the default 1.
    writeBytes(huge, "[Option]\nComPort=3\n" + QByteArray(kMaxIniFileBytes, ';'));
    const QString good = dir.filePath("good.ini");
    writeBytes(good, "[Option]\nComPort=3\n");
    struct Case {
        QString path;
        IniLoadProblem problem;
    };
    std::vector<Case> cases{Case{dir.path(), IniLoadProblem::NotRegular}, Case{huge, IniLoadProblem::TooLarge},
                            Case{dir.filePath("missing.ini"), IniLoadProblem::Missing},
                            Case{good, IniLoadProblem::None}};
    // Where the system has them (Windows keeps neither in a folder).
    const QString fifo = dir.filePath("fifo.ini");
    if (test::makeFifo(fifo))
        cases.push_back({fifo, IniLoadProblem::NotRegular});
#ifndef Q_OS_WIN
    const QString zero = dir.filePath("zero.ini");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    cases.push_back({zero, IniLoadProblem::NotRegular});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        IniLoadProblem problem = IniLoadProblem::None;
        const IniFile ini = IniFile::load(c.path, &problem);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(ini.readInteger("Option", "ComPort", 1), c.problem == IniLoadProblem::None ? 3 : 1);
        // A missing file is reported as a problem but gives no warning text; only the files that
        // were refused do.
        EXPECT_EQ(iniLoadWarning(c.path, problem).isEmpty(),
                  c.problem == IniLoadProblem::None || c.problem == IniLoadProblem::Missing);
    }
}

// QSaveFile needs the folder for its temporary file: a writable file in a
// folder that is not is written in place.
TEST(IniFile, WritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    if (!test::fileModesBind())
        GTEST_SKIP() << "folder permissions do not bind this process (root, or Windows' folders)";
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    writeBytes(path, "[Option]\nComPort=3\n");
    // Without the write bit no temporary file can be made here; the execute bit stays, or
    // settings.ini itself could not be reached.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    IniFile ini = IniFile::load(path);
    ini.writeInteger("Option", "ComPort", 9);
    const bool saved = ini.save(path);
    // Given back before the checks, because QTemporaryDir cannot delete files from a folder
    // without write permission.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(saved);
    EXPECT_EQ(fileBytes(path), "[Option]\nComPort=9\n");
}

// A path in another encoding than the system's cannot become text without
// loss; written back unchanged, it keeps its own bytes.
TEST(IniFile, ValueInAnotherEncodingKeepsItsBytesThroughASave)
{
    const QByteArray latin1Path = "App_ESPOta=/opt/esp/f\xFCr/espota.py";
    IniFile ini = IniFile::parse("[Option]\n" + latin1Path + "\nComPort=1\n");
    const QString asRead = ini.readString("Option", "App_ESPOta", {});
    // Encoding asRead again could not be relied on to give the byte FC. The line keeps it only
    // because a value equal to what was read leaves the line alone, even though ComPort changes in
    // the same save.
    ini.writeString("Option", "App_ESPOta", asRead);
    ini.writeInteger("Option", "ComPort", 2);
    EXPECT_EQ(ini.serialize(), "[Option]\n" + latin1Path + "\nComPort=2\n");
    ini.writeString("Option", "App_ESPOta", "/opt/new/espota.py");  // a new value is written as text
    EXPECT_EQ(ini.serialize(), "[Option]\nApp_ESPOta=/opt/new/espota.py\nComPort=2\n");
}

// The COM table is saved the same way: a failed write keeps the old table.
TEST(ComTable, FailedSaveKeepsTheOldTableByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kComTableFile);
    QByteArray old = "[Ports]\nCOM7=/dev/pts/3\n";
    writeBytes(path, old);
    ComTable table = ComTable::load(dir.path());
    // These change the table in memory only. A hundred device names of 13 characters or more go
    // far beyond the cap of 256 bytes, so the save below must fail.
    for (int i = 0; i < 100; ++i)
        table.assign(QStringLiteral("/dev/ttyFAKE%1").arg(i));
    {
        const auto limit = test::FileSizeLimit::set(256);
        if (!limit)
            GTEST_SKIP() << "no cap on file sizes here";
        EXPECT_FALSE(table.save());
    }
    EXPECT_EQ(fileBytes(path), old);
}

TEST(ComTable, TableThatIsNoRegularFileIsNeitherReadNorWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kComTableFile);
    if (!test::makeFifo(path))
        GTEST_SKIP() << "no named pipe in a folder here";
    ComTable table = ComTable::load(dir.path());
    EXPECT_TRUE(table.entries().empty());
    EXPECT_FALSE(table.loadWarning().isEmpty());
    table.assign("/dev/ttyUSB0");
    // A save by temporary file and rename would put a regular file in the pipe's place, so the
    // refusal has to come before that.
    EXPECT_FALSE(table.save());
    EXPECT_FALSE(QFileInfo(path).isFile());  // still the pipe
}
