#include "inifile.h"

#include "guardedfile.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace kf {

namespace {
const QByteArray kBom = "\xEF\xBB\xBF";

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The key of a "key=value" line, or an empty text for any other line.
QString keyOf(const QByteArray& raw)
{
    const QByteArray t = raw.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('['))
        return {};
    const int eq = t.indexOf('=');
    return eq > 0 ? fromAnsi(t.left(eq).trimmed()) : QString();
}

QByteArray valueBytes(const QByteArray& raw)
{
    return raw.mid(raw.indexOf('=') + 1).trimmed();
}

// True when the value's bytes do not survive a trip through the code page.
bool isOpaqueValue(const QByteArray& raw, const QString& key)
{
    if (key.isEmpty())
        return false;
    const QByteArray bytes = valueBytes(raw);
    return toAnsi(fromAnsi(bytes)) != bytes;
}

// Writes all of bytes and flushes: a short write or a failed flush (disk
// full) is an error.
bool writeAll(QFileDevice& f, const QByteArray& bytes)
{
    return f.write(bytes) == bytes.size() && f.flush() && f.error() == QFileDevice::NoError;
}

// The old content back after a failed write in place.
void putBack(const QString& path, const QByteArray& old)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeAll(f, old);
}
}  // namespace

std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes, IniLoadProblem* problem)
{
    IniLoadProblem dummy = IniLoadProblem::None;
    IniLoadProblem& why = problem ? *problem : dummy;
    QFile f;
    why = openSmallRegularFile(f, path, maxBytes);
    if (why != IniLoadProblem::None)
        return std::nullopt;
    // The file may grow while it is read: one byte more than allowed says so.
    QByteArray bytes = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        why = IniLoadProblem::Unreadable;
        return std::nullopt;
    }
    if (bytes.size() > maxBytes) {
        why = IniLoadProblem::TooLarge;
        return std::nullopt;
    }
    return bytes;
}

QString iniLoadWarning(const QString& path, IniLoadProblem problem)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (problem) {
    case IniLoadProblem::Unreadable:
        return name + QStringLiteral(" を読み込めません。既定値で動作します。");
    case IniLoadProblem::NotRegular:
        return name + QStringLiteral(" は通常のファイルではないため読み込みません。既定値で動作します。");
    case IniLoadProblem::TooLarge:
        return name + QStringLiteral(" は大きすぎる（1MB超）ため読み込みません。既定値で動作します。");
    case IniLoadProblem::None:
    case IniLoadProblem::Missing:
        break;
    }
    return {};
}

std::optional<int> parseIniInteger(const QString& text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith("0x", Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith('$')) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty() || t.front() == '+' || t.front() == '-')
        return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qint64 signedValue = negative ? -v : v;
    // Hexadecimal spells the 32-bit pattern, so 0xFFFFFFFF reads as -1.
    if (base == 16 && !negative && v <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<uint32_t>(v));
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(signedValue);
}

IniFile IniFile::load(const QString& path, IniLoadProblem* problem)
{
    const auto bytes = readSmallRegularFile(path, kMaxIniFileBytes, problem);
    return bytes ? parse(*bytes) : IniFile();
}

IniFile IniFile::parse(const QByteArray& input)
{
    IniFile ini;
    QByteArray bytes = input;
    if (bytes.startsWith(kBom)) {
        ini.bom_ = true;
        bytes.remove(0, kBom.size());
    }
    const int firstNl = bytes.indexOf('\n');
    if (firstNl > 0 && bytes.at(firstNl - 1) == '\r')
        ini.eol_ = "\r\n";
    ini.sections_.push_back(Section{});
    QList<QByteArray> lines = bytes.split('\n');
    const bool endsWithNewline = lines.back().isEmpty();
    if (endsWithNewline)
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        QByteArray eol;
        if (i < lines.size() - 1 || endsWithNewline) {
            eol = "\n";
            if (raw.endsWith('\r')) {
                raw.chop(1);
                eol = "\r\n";
            }
        }
        const QByteArray t = raw.trimmed();
        if (t.startsWith('[') && t.contains(']')) {
            ini.sections_.push_back(Section{fromAnsi(t.mid(1, t.indexOf(']') - 1).trimmed()), {{raw, {}, eol}}});
            continue;
        }
        const QString key = keyOf(raw);
        ini.sections_.back().lines.push_back(Line{raw, key, eol, isOpaqueValue(raw, key)});
    }
    return ini;
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    for (auto& s : sections_)
        if (!s.lines.empty() && !s.name.isEmpty() && sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    return const_cast<IniFile*>(this)->findSection(name);
}

const IniFile::Line* IniFile::findLine(const Section& s, const QString& key)
{
    for (const auto& l : s.lines)
        if (!l.key.isEmpty() && sameName(l.key, key))
            return &l;
    return nullptr;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    const Line* l = s ? findLine(*s, key) : nullptr;
    if (!l)
        return std::nullopt;
    return fromAnsi(valueBytes(l->raw));
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const auto text = value(section, key);
    if (!text)
        return defaultValue;
    return parseIniInteger(*text).value_or(defaultValue);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // Line breaks would split the entry and change what the next read sees.
    QString clean = value;
    clean.replace('\r', ' ').replace('\n', ' ');
    const QByteArray raw = toAnsi(key) + '=' + toAnsi(clean);
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back(Section{section, {{'[' + toAnsi(section) + ']', {}, eol_}}});
        s = &sections_.back();
    }
    if (const Line* found = findLine(*s, key)) {
        Line& line = *const_cast<Line*>(found);
        if (line.opaqueValue && fromAnsi(valueBytes(line.raw)) == clean)
            return;  // the same value: its own bytes stay
        line.raw = raw;
        line.opaqueValue = false;
        return;
    }
    // New keys go after the section's last entry, before its trailing blank lines.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() + 1 && (pos - 1)->raw.trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, Line{raw, key, eol_});
}

QByteArray IniFile::serialize() const
{
    QByteArray out = bom_ ? kBom : QByteArray();
    const Line* last = nullptr;
    for (const auto& s : sections_)
        for (const auto& l : s.lines) {
            // A last line without an ending gets one once something follows it.
            if (last && last->eol.isEmpty())
                out += eol_;
            out += l.raw + l.eol;
            last = &l;
        }
    return out;
}

bool IniFile::save(const QString& path) const
{
    const QByteArray bytes = serialize();
    // More than the next start would read back is no settings file either.
    if (bytes.size() > kMaxIniFileBytes || writeRefusal(path, kMaxIniFileBytes) != WriteRefusal::None)
        return false;
    if (QFileInfo(QFileInfo(path).absolutePath()).isWritable())
        return !writeFileWhole(path, bytes, kMaxIniFileBytes);
    // A folder that takes no temporary file gets the file written in place;
    // the old content is kept for a write that fails half-way there.
    const auto old = readSmallRegularFile(path, kMaxIniFileBytes, nullptr);
    if (!old)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = writeAll(f, bytes);
    f.close();
    if (written && syncFileToDisk(path))
        return true;
    putBack(path, *old);
    return false;
}

bool ensureWritable(const QString& path)
{
    if (writeRefusal(path, kMaxIniFileBytes) != WriteRefusal::None)
        return false;
    if (QFileInfo::exists(path))
        return true;
    return !writeFileWhole(path, QByteArray(), kMaxIniFileBytes);
}

IniSave updateIniFile(const QString& path, const std::function<void(IniFile&)>& edit)
{
    IniLoadProblem problem = IniLoadProblem::None;
    IniFile ini = IniFile::load(path, &problem);
    if (problem == IniLoadProblem::NotRegular || problem == IniLoadProblem::TooLarge || !ensureWritable(path))
        return IniSave::Refused;
    if (problem == IniLoadProblem::Unreadable)
        return IniSave::Unreadable;
    edit(ini);
    return ini.save(path) ? IniSave::Saved : IniSave::Refused;
}

}  // namespace kf
