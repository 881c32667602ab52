#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>
#include <functional>
#include <optional>

namespace kf {

// Every file the program writes (settings, COM table, mode record, production
// record, extracted image) is one it made itself: a regular file of a known
// largest size, or nothing yet. Anything else found under that name is the
// user's or the system's and is never written over: a link (whatever it points
// at: writing through it would reach a file elsewhere, a device, /dev/zero as
// root), a folder, a named pipe, a device, or a file larger than the program
// ever writes there. A file the user made read-only stays as it is too.
enum class WriteRefusal { None, Link, NotRegular, TooLarge, ReadOnly };

// What stands under `path` now, judged without following a link there.
// maxBytes < 0: no size limit.
WriteRefusal writeRefusal(const QString& path, qint64 maxBytes);

// A short Japanese reason for the log; empty for None.
QString writeRefusalText(WriteRefusal refusal);

// Whether the new content is also put on the disk before it replaces the
// file (a record that must survive a power cut), or only written (a file
// that lives for one run).
enum class Durability { Synced, Written };

// Writes `fill`'s content (at most maxBytes) as the whole new file `path`:
// into a temporary file beside it, every write and the flush checked, synced
// when asked, then renamed over `path` in one step (and the folder synced),
// so the old file is replaced only by a complete new one. A target the guard
// refuses is not touched. `fill` writes into the device and returns its own
// failure's reason. nullopt on success, else the reason.
using FileFiller = std::function<std::optional<QString>(QFileDevice& out)>;
std::optional<QString> writeFileWhole(const QString& path, qint64 maxBytes, Durability durability,
                                      const FileFiller& fill);
std::optional<QString> writeFileWhole(const QString& path, const QByteArray& bytes, qint64 maxBytes);

// Why a file was not read.
enum class ReadRefusal {
    None,
    Missing,     // no file (the normal first run)
    Unreadable,  // there, but it cannot be opened or read
    NotRegular,  // a named pipe, a device, a folder (or a link to one)
    TooLarge,    // larger than the reader takes
};

// Opens `path` for reading only when it is a regular file of at most
// maxBytes, without ever blocking on it (a named pipe is refused, not opened
// for a wait). `file` is open exactly when None comes back.
ReadRefusal openSmallRegularFile(QFile& file, const QString& path, qint64 maxBytes);

// The system parts: the file's content, and a folder's list of names (a
// rename in it), put on the disk. False when the system says it failed.
bool syncFileToDisk(const QString& path);
bool syncFolderToDisk(const QString& folder);

}  // namespace kf
