/*
 * Keeps the table that ties COM numbers to serial devices and builds the port list from it.
 * Loading merges the file with the numbers this process has already given out, so a number holds
 * even when saving fails. presentComPorts first looks devices up without a lock; only when one has
 * no number does it take the lock, load again, assign and save. A device is matched by identity
 * and then by resolved path, so a link and its target count as one. offeredComPorts and
 * devicePathForCom leave the table alone where the system names its ports.
 */
#include "comtable.h"

#include "clock.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace kf {

namespace {
const QString kSection = QStringLiteral("Ports");
constexpr Millis kComTableLockWait{2000};
constexpr Millis kComTableLockPoll{10};
constexpr Millis kComTableLockStale{10000};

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

QString canonicalOrSelf(const QString& path)
{
    // canonicalFilePath() is empty for a path that does not exist; the path as written then still
    // serves for comparing.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// A line written for the same device under another name (its path by hand,
// say) keeps serving that device.
std::optional<int> numberByDevice(const ComTable& table, const QString& canonicalPath, const QString& byIdFolder)
{
    // Entries run in number order, so of several lines for one device the lowest number wins.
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
    // Sorting by name keeps the choice steady when several links point at one device; System is
    // needed to list links to device nodes.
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
    // A slash marks a path; a bare name is a link inside the by-id folder.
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
    // Missing is left out: there is no file to protect then, and save() may create one.
    table.keepFile_ = problem != IniLoadProblem::None && problem != IniLoadProblem::Missing;
    table.loadWarning_ = iniLoadWarning(path, problem);
    for (int n = 1; n <= kMaxComNumber; ++n) {
        const QString identity = table.ini_.readString(kSection, keyOf(n), {}).trimmed();
        if (!identity.isEmpty())
            table.entries_[n] = identity;
    }
    // The file wins: a number from this run is added only if its line is free and its device has
    // no other number. It also goes into ini_, so the next successful save writes it.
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

// Does not look whether the identity already has a number, so callers ask numberOf first. With
// COM1 and COM3 taken it gives 2.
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

ComTableLock::ComTableLock(const QString& settingsFolder)
    : lock_(QDir(settingsFolder).filePath(QString::fromLatin1(kComTableFile) + QStringLiteral(".lock")))
{
    // Older than this, a lock was left by a holder that hangs or died.
    lock_.setStaleLockTime(int(kComTableLockStale.count()));
    // The lock file lies in this folder, so tryLock could not create it without the folder.
    QDir().mkpath(settingsFolder);
    const uint32_t start = appClock().tickCount();
    // Only a lock held by another is worth waiting for; any other error, such as a missing write
    // permission, ends the loop at once. Otherwise it tries every 10 ms for about 2 seconds.
    while (!lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError &&
           ticksSince(start, appClock().tickCount()) < uint32_t(kComTableLockWait.count()))
        appClock().sleep(kComTableLockPoll);
}

std::vector<ComPortEntry> presentComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder,
                                          const QString& byIdFolder)
{
    ComTable table = ComTable::load(settingsFolder);
    // Holds the table by reference, so after the reload under the lock it answers from the new
    // table.
    const auto numberOf = [&table, &byIdFolder](const SerialDevice& device) {
        const std::optional<int> number = table.numberOf(serialIdentity(device.path, byIdFolder));
        return number ? number : numberByDevice(table, canonicalOrSelf(device.path), byIdFolder);
    };
    // New devices are numbered in the table as it is under the lock, not as it was read.
    if (std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) { return !numberOf(d); })) {
        const ComTableLock lock(settingsFolder);
        table = ComTable::load(settingsFolder);
        bool assigned = false;
        // Each assignment is visible to the next lookup, so a device listed twice gets one number.
        // assign stands left of the || so that it runs even once assigned is true.
        for (const SerialDevice& device : devices)
            if (!numberOf(device))
                assigned = table.assign(serialIdentity(device.path, byIdFolder)).has_value() || assigned;
        if (assigned)
            table.save();
    }
    std::vector<ComPortEntry> ports;
    QSet<QString> listed;
    QSet<int> used;
    for (const SerialDevice& device : devices) {
        const QString canonical = canonicalOrSelf(device.path);
        if (listed.contains(canonical))
            continue;
        const std::optional<int> number = numberOf(device);
        // A device has no number once all 255 are taken; it is then not offered.
        if (!number || used.contains(*number))
            continue;
        ports.push_back({*number, device.path, device.description, device.manufacturer, device.serialNumber});
        listed.insert(canonical);
        used.insert(*number);
    }
    // Adds ports known only from the table, such as hand-written lines, in number order after the
    // listed devices.
    for (const auto& [number, identity] : table.entries()) {
        const QString path = devicePathOfIdentity(identity, byIdFolder);
        if (used.contains(number) || listed.contains(path) || !QFileInfo::exists(path))
            continue;
        ports.push_back({number, path, {}});
        listed.insert(path);
        used.insert(number);
    }
    return ports;
}

QString describePort(const ComPortEntry& port)
{
    const QString description = port.description.trimmed();
    const QString maker = port.manufacturer.trimmed();
    const QString serial = port.serialNumber.trimmed();
    QStringList parts;
    if (!description.isEmpty())
        parts << description;
    // A maker already named in the description is not repeated. "USB Serial" with serial "A1" and
    // no maker gives "USB Serial, S/N A1".
    if (!maker.isEmpty() && !description.contains(maker, Qt::CaseInsensitive))
        parts << maker;
    if (!serial.isEmpty())
        parts << QStringLiteral("S/N ") + serial;
    return parts.isEmpty() ? port.devicePath : parts.join(QStringLiteral(", "));
}

// Where the system numbers its ports, the port's own name and description
// are what the user knows it by. Elsewhere the number means nothing by
// itself, so the user is told which adapter it stands for: two adapters of
// one kind differ by their serial numbers, and a port nobody describes is
// named by its path.
std::vector<NamedPort> offeredComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder)
{
    std::vector<NamedPort> named;
    if (systemNamesComPorts()) {
        for (const SerialDevice& d : devices)
            named.push_back({d.path, d.description});
        return named;
    }
    for (const ComPortEntry& p : presentComPorts(devices, settingsFolder))
        named.push_back({QStringLiteral("COM%1").arg(p.number), describePort(p)});
    return named;
}

QString devicePathForCom(int comNumber, const QString& settingsFolder)
{
    if (systemNamesComPorts())
        return QStringLiteral("COM%1").arg(comNumber);
    // The load also brings in numbers given out in this run, so a port resolves even if the table
    // could not be saved.
    const QString identity = ComTable::load(settingsFolder).identityOf(comNumber);
    return identity.isEmpty() ? QString() : devicePathOfIdentity(identity);
}

}  // namespace kf
