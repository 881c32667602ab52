#pragma once

#include "guardedfile.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kf {

// Why a settings file was not read: what the guard says of the file.
using IniLoadProblem = ReadRefusal;

// A settings file is a few kilobytes: anything beyond this is not one, and
// reading it whole would cost memory without end.
inline constexpr qint64 kMaxIniFileBytes = 1024 * 1024;

// Reads a whole regular file of at most maxBytes without ever blocking on it
// (a named pipe is refused, not opened for a wait). nullopt with the reason
// otherwise.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes, IniLoadProblem* problem);

// In-memory INI object: the file is read as a whole, values are read and
// changed in memory, and a save rewrites the whole file. Section and key
// names compare without regard to case. Lines the program never writes stay
// byte for byte as they were (comments, unknown keys and sections, text in
// another encoding).
class IniFile {
public:
    // A missing, unreadable, non-regular or oversized file gives an empty
    // object; `problem` (when given) says which.
    static IniFile load(const QString& path, IniLoadProblem* problem = nullptr);
    static IniFile parse(const QByteArray& bytes);

    std::optional<QString> value(const QString& section, const QString& key) const;

    // Decimal, or hexadecimal after "0x", "0X" or "$"; absent, empty or invalid
    // values give the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    void writeInteger(const QString& section, const QString& key, int value);
    void writeString(const QString& section, const QString& key, const QString& value);

    QByteArray serialize() const;
    // A crash or a failed write (disk full) mid-save leaves the old file byte
    // for byte: the new content goes to a temporary file that is synced and
    // replaces the old one only when every byte of it was written. A folder
    // that cannot take the temporary file (a writable file in a read-only
    // folder) gets it written in place; should that write fail, the old
    // content is put back. A file the guard refuses (a link, no regular file,
    // larger than kMaxIniFileBytes, read-only: guardedfile.h) is never
    // written, nor is content larger than that.
    bool save(const QString& path) const;

private:
    struct Line {
        QByteArray raw;    // without its line ending
        QString key;       // empty for comments, blanks and section headers
        QByteArray eol;    // the line's own ending; empty for a last line without one
        // The value was read from bytes the code page cannot spell (a path
        // in another encoding): writing back the text it was read as keeps
        // these bytes instead of replacement characters.
        bool opaqueValue = false;
    };
    struct Section {
        QString name;      // empty for lines before the first header
        std::vector<Line> lines;
    };

    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
    static const Line* findLine(const Section& s, const QString& key);

    std::vector<Section> sections_;
    QByteArray eol_ = "\n";
    bool bom_ = false;
};

// A short Japanese line for the log: the file `path` was not read and the
// defaults are used. Empty for None and Missing.
QString iniLoadWarning(const QString& path, IniLoadProblem problem);

// Parses an integer the way settings are read; nullopt when it is not one.
std::optional<int> parseIniInteger(const QString& text);

// The pre-check before a settings file is rewritten: false when the guard
// refuses the file (read-only, a link, no regular file, too large); a missing
// file is created empty (false if that fails).
bool ensureWritable(const QString& path);

// How updateIniFile left the file.
enum class IniSave {
    Saved,
    Unreadable,  // there but not readable: rewritten from nothing it would lose its lines, so left as it is
    Refused,     // not taken by the guard, or its write failed: left byte for byte
};

// The one way a settings file (with all its sections) is rewritten: read
// whole, changed by `edit`, saved under the guard. A file that was not read
// (no regular file, too large) is never written over.
IniSave updateIniFile(const QString& path, const std::function<void(IniFile&)>& edit);

}  // namespace kf
