#include "appendfile.h"
#include "filestate.h"
#include "guardedfile.h"
#include "inifile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace kf;
using namespace kf::test;

namespace {
// Windows has no named pipe or device node in a folder, and a link only
// where the user may make one: those kinds are left out there.
#ifdef Q_OS_WIN
constexpr bool kEveryKindExists = false;
#else
constexpr bool kEveryKindExists = true;
#endif
}  // namespace

// Nothing the program did not write itself is written over, by any of the
// ways it writes a file: not through a link, not into a pipe or a device,
// not over a file larger than it ever writes there, not over a folder.
TEST(GuardedFile, ForeignFilesAreTheSameFileAfterEveryKindOfWrite)
{
    for (const Foreign kind : kForeignKinds) {
        SCOPED_TRACE(foreignName(kind));
        QTemporaryDir dir, aside;
        const QString path = dir.filePath("KestrelFlashV103.ini");
        if (!makeForeign(kind, path, QDir(aside.path()))) {
            ASSERT_FALSE(kEveryKindExists);
            std::printf("not arranged on this system: %s\n", foreignName(kind));
            continue;
        }
        const auto before = folderState(QDir(dir.path()));
        const auto asideBefore = folderState(QDir(aside.path()));

        EXPECT_TRUE(writeFileWhole(path, "[Option]\nComPort=3\n", kMaxIniFileBytes).has_value());
        IniFile ini;
        ini.writeInteger("Option", "ComPort", 3);
        EXPECT_FALSE(ini.save(path));
        EXPECT_FALSE(ensureWritable(path));
        EXPECT_EQ(updateIniFile(path, [](IniFile& f) { f.writeInteger("ComDebug", "IDNo", 1); }), IniSave::Refused);
        if (kind != Foreign::TwoMegabytes) {  // the record only grows: no size limit
            EXPECT_TRUE(appendWhole(path, [](bool) { return QByteArray("line\r\n"); }).has_value());
        }

        EXPECT_EQ(folderState(QDir(dir.path())), before);
        EXPECT_EQ(folderState(QDir(aside.path())), asideBefore);
    }
}

TEST(GuardedFile, RefusalsAreTold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    if (makeForeign(Foreign::LinkToFile, path, QDir(dir.path()))) {
        EXPECT_EQ(writeRefusal(path, 100), WriteRefusal::Link);
        EXPECT_EQ(writeFileWhole(path, "x", 100), writeRefusalText(WriteRefusal::Link));
    } else {
        ASSERT_FALSE(kEveryKindExists);
    }
    EXPECT_EQ(writeRefusal(dir.filePath("elsewhere.ini"), 4), WriteRefusal::TooLarge);
    EXPECT_EQ(writeRefusal(dir.filePath("elsewhere.ini"), -1), WriteRefusal::None);
    EXPECT_EQ(writeRefusal(dir.filePath("missing"), 0), WriteRefusal::None);
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("elsewhere.ini"), QFileDevice::ReadOwner));
    EXPECT_EQ(writeRefusal(dir.filePath("elsewhere.ini"), -1), WriteRefusal::ReadOnly);  // also for root
}

// A new file, or a regular one replaced: the whole content, the old file's
// permissions, and no temporary file left beside it.
TEST(GuardedFile, MissingOrRegularFileIsReplacedWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("comports.ini");
    ASSERT_FALSE(writeFileWhole(path, "first\n", 100).has_value());
    EXPECT_EQ(fileState(path).bytes, "first\n");
#ifdef Q_OS_WIN
    // No modes to keep there.
    ASSERT_FALSE(writeFileWhole(path, "second\n", 100).has_value());
    EXPECT_EQ(fileState(path).bytes, "second\n");
#else
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOther);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_FALSE(writeFileWhole(path, "second\n", 100).has_value());
    EXPECT_EQ(fileState(path).bytes, "second\n");
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::WriteOwner), QFileDevice::WriteOwner);
#endif
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"comports.ini"});
}

// A write that fails half-way (the filler's own failure, or more than the
// limit) leaves the old file byte for byte and no temporary file.
TEST(GuardedFile, IncompleteWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records");
    ASSERT_FALSE(writeFileWhole(path, "old\n", 100).has_value());
    const auto failing = [](QFileDevice& out) -> std::optional<QString> {
        out.write("half of it");
        return QStringLiteral("resource unreadable");
    };
    EXPECT_EQ(writeFileWhole(path, 100, Durability::Written, failing), QStringLiteral("resource unreadable"));
    EXPECT_TRUE(writeFileWhole(path, QByteArray(101, 'x'), 100).has_value());
    EXPECT_EQ(fileState(path).bytes, "old\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"records"});
}

// The production record keeps its append: a regular file grows by the line.
TEST(GuardedFile, RecordOfARegularFileIsAppended)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    ASSERT_FALSE(appendWhole(path, [](bool empty) { return QByteArray(empty ? "head\r\n" : "") + "one\r\n"; }));
    ASSERT_FALSE(appendWhole(path, [](bool empty) { return QByteArray(empty ? "head\r\n" : "") + "two\r\n"; }));
    EXPECT_EQ(fileState(path).bytes, "head\r\none\r\ntwo\r\n");
}

// A line someone left without its end (a hand edit, a cut write of another
// program) does not swallow the next record line.
TEST(GuardedFile, AppendStartsOnALineOfItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("head\r\nopen line");
    file.close();
    ASSERT_FALSE(appendWhole(path, [](bool) { return QByteArray("two\r\n"); }));
    ASSERT_FALSE(appendWhole(path, [](bool) { return QByteArray("three\r\n"); }));
    EXPECT_EQ(fileState(path).bytes, "head\r\nopen line\r\ntwo\r\nthree\r\n");
}

#ifndef Q_OS_WIN
// Another program holding the record's lock (here a real one, flock(1)) is
// waited for up to the bound, then the append gives up with a reason and
// leaves the file as it was; once the lock is let go the append goes in.
// A stop signal ends the wait at once.
TEST(GuardedFile, LockHeldByAnotherProgramIsWaitedForWithinABound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    ASSERT_FALSE(appendWhole(path, [](bool) { return QByteArray("one\r\n"); }));
    QProcess holder;
    // -o: only flock itself holds the lock; it lets go when its input ends.
    holder.start("flock", {"-o", "-x", path, "-c", "echo locked; read line"});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "flock(1) did not take the lock";

    const auto since = std::chrono::steady_clock::now();
    const auto refused = appendWhole(path, [](bool) { return QByteArray("two\r\n"); }, Millis(300));
    const auto waited = std::chrono::steady_clock::now() - since;
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains(QStringLiteral("ロック"))) << refused->toStdString();
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(fileState(path).bytes, "one\r\n");

    requestRunStop(SIGTERM);
    const auto stopped = appendWhole(path, [](bool) { return QByteArray("two\r\n"); }, Millis(60000));
    clearRunStop();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->contains(QStringLiteral("終了"))) << stopped->toStdString();

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_FALSE(appendWhole(path, [](bool) { return QByteArray("two\r\n"); }, Millis(5000)));
    EXPECT_EQ(fileState(path).bytes, "one\r\ntwo\r\n");
}
#endif

#ifdef Q_OS_WIN
// A record a spreadsheet holds open (read, sharing only reading) takes no
// line: the append says why in the system's words and the file is as it
// was. A read-only record stays read-only and as it was, whoever runs.
TEST(GuardedFile, RecordHeldOpenOrReadOnlyIsNotAppended)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    ASSERT_FALSE(appendWhole(path, [](bool) { return QByteArray("head\r\none\r\n"); }));
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE spreadsheet =
        CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(spreadsheet, INVALID_HANDLE_VALUE);
    const auto held = appendWhole(path, [](bool) { return QByteArray("two\r\n"); }, Millis(300));
    CloseHandle(spreadsheet);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->isEmpty());
    EXPECT_EQ(fileState(path).bytes, "head\r\none\r\n");

    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    EXPECT_EQ(appendWhole(path, [](bool) { return QByteArray("two\r\n"); }), writeRefusalText(WriteRefusal::ReadOnly));
    EXPECT_EQ(fileState(path).bytes, "head\r\none\r\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Once let go, the next line goes in after the others.
    ASSERT_FALSE(appendWhole(path, [](bool) { return QByteArray("two\r\n"); }));
    EXPECT_EQ(fileState(path).bytes, "head\r\none\r\ntwo\r\n");
}
#endif
