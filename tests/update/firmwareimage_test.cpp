/*
 * Checks where the firmware image is put and how it gets there. The folder checks compare path
 * strings only, while the extraction checks write into a fresh temporary folder per test and look
 * at what is left on disk afterwards. Success means the same bytes as the built-in resource;
 * failure means a false result, no image left over and, where asked for, a reason that starts with
 * the path that failed.
 */
#include "firmware.h"
#include "firmwareimage.h"

#include "filefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

TEST(ImageFolder, BesideTheSettingsFileOrUnderApplicationData)
{
#ifdef Q_OS_WIN
    const QString tool = "C:/tools/KestrelFlash", config = "C:/Users/u/AppData/Local/KestrelFlash";
#else
    const QString tool = "/opt/tools/KestrelFlash", config = "/home/u/.config/KestrelFlash";
#endif
    EXPECT_EQ(imageFolder(1, tool + "/KestrelFlashV103.ini"), tool);
    // An installed executable's settings live in the user's configuration folder.
    EXPECT_EQ(imageFolder(1, config + "/KestrelFlashV103.ini"), config);
    // With 0 as the first argument the ini file's folder is not used; its base name,
    // KestrelFlashV103, becomes the last folder of the result instead.
    const QString other = imageFolder(0, tool + "/KestrelFlashV103.ini");
    EXPECT_TRUE(other.endsWith("/moriva/KestrelFlashV103")) << other.toStdString();
    EXPECT_FALSE(other.startsWith(tool));
}

TEST(ExtractImage, WritesTheCarriedImageByteForByte)
{
    QTemporaryDir dir;
    // Neither "new" nor "folder" exists yet, so the extraction has to create both levels.
    const QString path = dir.filePath("new/folder/UOf.bin");
    ASSERT_TRUE(ExtractImage(carriedFirmwareVersion(), path));
    QFile res(firmwareResourcePath(carriedFirmwareVersion())), out(path);
    ASSERT_TRUE(res.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The size is pinned to the carried image: carrying one of another length means changing this
    // number and the one in the next test.
    EXPECT_EQ(out.size(), 1616880);
    EXPECT_EQ(QCryptographicHash::hash(out.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(res.readAll(), QCryptographicHash::Sha256));
}

TEST(ExtractImage, ReplacesAStaleImageAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("UOf.bin");
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // These 37 bytes would show up in the size check below if the image were appended to them.
    stale.write("half an image from a run that crashed");
    stale.close();
    ASSERT_TRUE(ExtractImage(carriedFirmwareVersion(), path));
    EXPECT_EQ(QFileInfo(path).size(), 1616880);
    // Hidden files are listed too, so a leftover with a dot name also fails this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"UOf.bin"});
    EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ReadOther);  // as any file the user writes
}

TEST(ExtractImage, FailureLeavesNoFileBehind)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ExtractImage("9999XXX99", dir.filePath("UOf.bin")));
    EXPECT_FALSE(QFile::exists(dir.filePath("UOf.bin")));
    QDir(dir.path()).mkdir("ro");
    QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root writes despite the mode bits, so a refusal is expected only where they bind.
    if (test::fileModesBind()) {
        EXPECT_FALSE(ExtractImage(carriedFirmwareVersion(), dir.filePath("ro/UOf.bin")));
    }
}

TEST(ExtractImage, FailureNamesTheFileAndTheSystemsReason)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_FALSE(ExtractImage("9999XXX99", dir.filePath("UOf.bin"), &why));
    EXPECT_TRUE(why.startsWith(firmwareResourcePath("9999XXX99") + ": ")) << why.toStdString();

    // A plain file in the place of a parent folder stops root as well, so this case needs no
    // guard. The reason names the folder that could not be made, not the image.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ExtractImage(carriedFirmwareVersion(), dir.filePath("blocker/sub/UOf.bin"), &why));
    EXPECT_EQ(why, dir.filePath("blocker/sub") + ": Not a directory");

    if (test::fileModesBind()) {
        QDir(dir.path()).mkdir("ro");
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(ExtractImage(carriedFirmwareVersion(), dir.filePath("ro/UOf.bin"), &why));
        EXPECT_TRUE(why.startsWith(dir.filePath("ro/UOf.bin") + ": ")) << why.toStdString();
    }
}

TEST(ExtractImage, DiskFullIsAFailure)
{
    QTemporaryDir dir;
    // Declared after the temporary folder, so it is destroyed before that folder is.
    const auto small = test::SmallFileSystem::mount(dir.path());
    if (!small)
        GTEST_SKIP() << "needs root to mount a small file system";
    const QString path = dir.filePath("UOf.bin");
    EXPECT_FALSE(ExtractImage(carriedFirmwareVersion(), path));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
