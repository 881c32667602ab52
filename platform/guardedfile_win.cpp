/*
 * Judges a path from Qt's file information and flushes written data through Win32. writeFileWhole
 * asks writeRefusal first, syncs its closed temporary file before the rename and the folder after
 * it.
 */
#include "guardedfile.h"

#include <QDir>
#include <QFileInfo>
#include <windows.h>

namespace kf {

WriteRefusal writeRefusal(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    // This comes before exists(), which follows links: a link whose target is gone would otherwise
    // pass as no file at all.
    if (info.isSymLink() || info.isJunction())
        return WriteRefusal::Link;
    if (!info.exists())
        return WriteRefusal::None;
    if (!info.isFile())
        return WriteRefusal::NotRegular;
    if (maxBytes >= 0 && info.size() > maxBytes)
        return WriteRefusal::TooLarge;
    if (!info.isWritable())
        return WriteRefusal::ReadOnly;
    return WriteRefusal::None;
}

bool syncFileToDisk(const QString& path)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // FlushFileBuffers needs a handle opened for writing. OPEN_EXISTING makes a missing file fail
    // here instead of being created.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()),
                                 GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool synced = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return synced;
}

bool syncFolderToDisk(const QString&)
{
    // Windows syncs no folder; NTFS logs the rename in its journal.
    return true;
}

ReadRefusal openSmallRegularFile(QFile& file, const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return ReadRefusal::Missing;
    if (!info.isFile())
        return ReadRefusal::NotRegular;
    // A file of exactly maxBytes is taken. Unlike in writeRefusal, a negative limit refuses even
    // an empty file.
    if (info.size() > maxBytes)
        return ReadRefusal::TooLarge;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? ReadRefusal::None : ReadRefusal::Unreadable;
}

}  // namespace kf
