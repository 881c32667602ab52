#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace kf {

// In-memory INI object: the file is read as a whole, values are read and
// changed in memory, and a save rewrites the whole file. Section and key
// names compare without regard to case. Lines the program never writes stay
// byte for byte as they were (comments, unknown keys and sections, text in
// another encoding).
class IniFile {
public:
    // A missing or unreadable file gives an empty object.
    static IniFile load(const QString& path);
    static IniFile parse(const QByteArray& bytes);

    std::optional<QString> value(const QString& section, const QString& key) const;

    // Decimal, or hexadecimal after "0x", "0X" or "$"; absent, empty or invalid
    // values give the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    void writeInteger(const QString& section, const QString& key, int value);
    void writeString(const QString& section, const QString& key, const QString& value);

    QByteArray serialize() const;
    // Atomic: a crash mid-save leaves the old file, never a truncated one.
    bool save(const QString& path) const;

private:
    struct Line {
        QByteArray raw;    // without its line ending
        QString key;       // empty for comments, blanks and section headers
        QByteArray eol;    // the line's own ending; empty for a last line without one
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

// Parses an integer the way settings are read; nullopt when it is not one.
std::optional<int> parseIniInteger(const QString& text);

// The pre-check before a settings file is rewritten: false when the file is
// read-only; a missing file is created empty (false if that fails).
bool ensureWritable(const QString& path);

}  // namespace kf
