/*
 * Gives serial devices lasting COM numbers and builds the list of ports that are present. An
 * identity, which is a link name in the by-id folder or else the device path, is tied to a number
 * in an ini table; presentComPorts() loads that table, matches devices to it, assigns missing
 * numbers and saves. Assigned numbers are also held in a process-wide map that load() merges back
 * in. The functions at the end turn raw registry text into SerialDevice records.
 */
#include "comports.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace kf {

namespace {
const QString kSection = QStringLiteral("Ports");

QString keyOf(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

// Numbers this process gave out, by settings folder: they hold for the whole
// run even when the table cannot be written (a read-only folder, say).
std::map<QString, std::map<int, QString>>& assignedThisRun()
{
    static std::map<QString, std::map<int, QString>> assigned;
    return assigned;
}

// A path that does not exist has no canonical form and is kept as it stands, so entries of absent
// devices can still be compared.
QString canonicalOrSelf(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// A line written for the same device under another name (its path by hand,
// say) keeps serving that device.
std::optional<int> numberByDevice(const ComTable& table, const QString& canonicalPath, const QString& byIdFolder)
{
    for (const auto& [number, identity] : table.entries()) {
        if (devicePathOfIdentity(identity, byIdFolder) == canonicalPath)
            return number;
    }
    return std::nullopt;
}
}  // namespace

QString serialIdentity(const QString& devicePath, const QString& byIdFolder)
{
    const QString target = canonicalOrSelf(devicePath);
    // System entries are included because Qt otherwise leaves device files out. Sorting by name
    // makes the choice repeatable when several links lead to one device.
    const QFileInfoList links = QDir(byIdFolder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.canonicalFilePath() == target)
            return link.fileName();
    }
    return devicePath;
}

QString devicePathOfIdentity(const QString& identity, const QString& byIdFolder)
{
    const QString path = identity.contains(QLatin1Char('/')) ? identity : QDir(byIdFolder).filePath(identity);
    return canonicalOrSelf(path);
}

ComTable ComTable::load(const QString& settingsFolder)
{
    ComTable table;
    table.folder_ = settingsFolder;
    const QString path = QDir(settingsFolder).filePath(QString::fromLatin1(kComTableFile));
    IniLoadProblem problem = IniLoadProblem::None;
    table.ini_ = IniFile::load(path, &problem);
    // A file that is there but had a load problem must not be replaced, so save() refuses; a
    // missing one may be created.
    table.keepFile_ = problem != IniLoadProblem::None && problem != IniLoadProblem::Missing;
    table.loadWarning_ = iniLoadWarning(path, problem);
    for (int n = 1; n <= kMaxComNumber; ++n) {
        const QString identity = table.ini_.readString(kSection, keyOf(n), {}).trimmed();
        if (!identity.isEmpty())
            table.entries_[n] = identity;
    }
    // The file wins: a number from this run returns only if neither the number nor its identity is
    // in the table already. Writing it into ini_ as well lets the next save() include it.
    for (const auto& [n, identity] : assignedThisRun()[settingsFolder]) {
        if (!table.entries_.count(n) && !table.numberOf(identity)) {
            table.entries_[n] = identity;
            table.ini_.writeString(kSection, keyOf(n), identity);
        }
    }
    return table;
}

std::optional<int> ComTable::numberOf(const QString& identity) const
{
    for (const auto& [number, id] : entries_) {
        if (id == identity)
            return number;
    }
    return std::nullopt;
}

QString ComTable::identityOf(int number) const
{
    const auto it = entries_.find(number);
    return it == entries_.end() ? QString() : it->second;
}

// Takes the lowest free number: with 1, 2 and 4 taken, that is 3. Numbers of absent devices count
// as taken. Nothing reaches the disk before save(), and an identity that already has a number is
// not detected, so call numberOf() first.
std::optional<int> ComTable::assign(const QString& identity)
{
    for (int n = 1; n <= kMaxComNumber; ++n) {
        if (!entries_.count(n)) {
            entries_[n] = identity;
            ini_.writeString(kSection, keyOf(n), identity);
            assignedThisRun()[folder_][n] = identity;
            return n;
        }
    }
    return std::nullopt;
}

bool ComTable::save() const
{
    if (keepFile_)
        return false;
    return QDir().mkpath(folder_) && ini_.save(QDir(folder_).filePath(QString::fromLatin1(kComTableFile)));
}

// Works in two passes that share `listed`, by canonical path, and `used`, by number, so neither a
// device nor a number appears twice. Enumerated devices come first, then table entries whose path
// exists although the enumeration did not yield it. The result keeps that order and is not sorted
// by number.
std::vector<ComPortEntry> presentComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder,
                                          const QString& byIdFolder)
{
    ComTable table = ComTable::load(settingsFolder);
    std::vector<ComPortEntry> ports;
    QSet<QString> listed;
    QSet<int> used;
    bool assigned = false;
    for (const SerialDevice& device : devices) {
        const QString canonical = canonicalOrSelf(device.path);
        if (listed.contains(canonical))
            continue;
        const QString identity = serialIdentity(device.path, byIdFolder);
        std::optional<int> number = table.numberOf(identity);
        if (!number)
            number = numberByDevice(table, canonical, byIdFolder);
        if (!number) {
            number = table.assign(identity);
            assigned = assigned || number.has_value();
        }
        // No number means that all of them are taken; the device is then left out.
        if (!number || used.contains(*number))
            continue;
        ports.push_back({*number, device.path, device.description, device.manufacturer, device.serialNumber});
        listed.insert(canonical);
        used.insert(*number);
    }
    for (const auto& [number, identity] : table.entries()) {
        const QString path = devicePathOfIdentity(identity, byIdFolder);
        if (used.contains(number) || listed.contains(path) || !QFileInfo::exists(path))
            continue;
        ports.push_back({number, path, {}});
        listed.insert(path);
        used.insert(number);
    }
    // A failed save is tolerated, since assign() has also recorded the numbers for this run.
    if (assigned)
        table.save();
    return ports;
}

// Description "ABC Serial", maker "abc" and serial "42" give "ABC Serial, S/N 42": the maker is
// left out when the description already names it.
QString describePort(const ComPortEntry& port)
{
    const QString description = port.description.trimmed();
    const QString maker = port.manufacturer.trimmed();
    const QString serial = port.serialNumber.trimmed();
    QStringList parts;
    if (!description.isEmpty())
        parts << description;
    if (!maker.isEmpty() && !description.contains(maker, Qt::CaseInsensitive))
        parts << maker;
    if (!serial.isEmpty())
        parts << QStringLiteral("S/N ") + serial;
    return parts.isEmpty() ? port.devicePath : parts.join(QStringLiteral(", "));
}

namespace {
// Registry text as stored: UTF-16LE, up to its first terminator if it has one.
QString registryText(const QByteArray& raw, qsizetype limit = -1)
{
    // Lengths and `limit` count 16-bit units, so an odd last byte is dropped.
    qsizetype units = raw.size() / 2;
    if (limit >= 0)
        units = std::min(units, limit);
    QString text(units, Qt::Uninitialized);
    // The bytes go through uchar because a plain char may be signed and would spread its sign into
    // the high byte. The pair 43 00 becomes 0x0043, "C".
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(uchar(raw[2 * i]) | (uchar(raw[2 * i + 1]) << 8)));
    const qsizetype end = text.indexOf(QChar(0));
    return (end < 0 ? text : text.left(end)).trimmed();
}

bool isComPortName(const QString& name)
{
    if (!name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) || name.size() <= 3)
        return false;
    for (qsizetype i = 3; i < name.size(); ++i)
        if (!name[i].isDigit())
            return false;
    return true;
}

// "USB Serial Port (COM3)": the name in the last parentheses and the text before them.
std::pair<QString, QString> splitFriendlyName(const QString& friendly)
{
    // In "USB Serial Port (COM3)", 22 characters long, open is 16, so mid() takes 22 - 16 - 2 = 4
    // characters from index 17.
    const qsizetype open = friendly.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !friendly.endsWith(QLatin1Char(')')))
        return {};
    const QString name = friendly.mid(open + 1, friendly.size() - open - 2).trimmed();
    if (!isComPortName(name))
        return {};
    return {name, friendly.left(open).trimmed()};
}
}  // namespace

std::vector<SerialDevice> serialDevicesFromSetupAnswers(const std::vector<SetupPortAnswer>& answers)
{
    std::vector<SerialDevice> devices;
    QSet<QString> listed;
    for (const SetupPortAnswer& answer : answers) {
        const auto [nameInFriendly, friendlyWithoutName] = splitFriendlyName(registryText(answer.friendlyName));
        QString name = registryText(answer.portName, kPortNameLimit);
        if (name.isEmpty())
            name = nameInFriendly;
        // The first answer for a name wins, and names of other kinds, such as LPT1, are dropped.
        if (!isComPortName(name) || listed.contains(name.toUpper()))
            continue;
        QString description = registryText(answer.deviceDesc);
        if (description.isEmpty())
            description = friendlyWithoutName;
        listed.insert(name.toUpper());
        devices.push_back({name, description, registryText(answer.manufacturer)});
    }
    return devices;
}

// Adds only ports not yet listed, so it has to run after serialDevicesFromSetupAnswers() for that
// function's fuller records to be kept.
void addSerialCommPorts(std::vector<SerialDevice>& devices, const std::vector<SerialCommEntry>& entries)
{
    QSet<QString> listed;
    for (const SerialDevice& d : devices)
        listed.insert(d.path.toUpper());
    for (const SerialCommEntry& entry : entries) {
        const QString name = registryText(entry.portName, kPortNameLimit);
        if (!isComPortName(name) || listed.contains(name.toUpper()))
            continue;
        listed.insert(name.toUpper());
        devices.push_back({name, entry.deviceName.trimmed()});
    }
}

}  // namespace kf
