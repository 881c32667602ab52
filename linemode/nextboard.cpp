#include "nextboard.h"

#include "comtable.h"
#include "devicewatch.h"
#include "enumcom.h"
#include "mainwindow.h"
#include "visibletext.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <set>

namespace kf {

namespace {
// The COM numbers of the ports present now.
std::set<int> presentComNumbers(const ComEnumerator& enumerator)
{
    TEnumCom ports;
    ports.Enumerate(enumerator);
    std::set<int> numbers;
    for (const auto& port : ports.Items())
        if (const auto n = ComNumberOf(port->PortName))
            numbers.insert(*n);
    return numbers;
}

// Without the system's notice of devices (no udev daemon) a device node
// coming or going in /dev is still seen at once; the port list is read this
// often besides, for whatever that misses.
constexpr Millis kPortPollInterval{5000};
constexpr char kDeviceFolder[] = "/dev";

// A port given as a path (a by-id link) is named by it; a COM number as COMn.
QString givenPortName(const QString& givenPort, int number)
{
    return givenPort.contains(QLatin1Char('/')) ? visibleText(givenPort) : QStringLiteral("COM") + QString::number(number);
}

// Where a port's coming and going shows besides the COM table: the by-id
// folder, /dev, the folder of the path given, the folders of the devices
// looked at (/dev/pts holds the pseudo-terminals).
QStringList foldersToWatch(const ComEnumerator& enumerator, const QString& givenPort, const PortSnapshot& ports)
{
    QStringList folders{enumerator.settingsFolder,
                        QDir(enumerator.settingsFolder).filePath(QString::fromLatin1(kComTableFile)),
                        QString::fromLatin1(kSerialByIdFolder), QString::fromLatin1(kDeviceFolder)};
    if (givenPort.contains(QLatin1Char('/')))
        folders << QFileInfo(givenPort).absolutePath();
    for (const auto& [number, instance] : ports)
        folders << QFileInfo(devicePathForCom(number, enumerator.settingsFolder)).absolutePath();
    return folders;
}
}  // namespace

PortSnapshot lookAtPorts(const ComEnumerator& enumerator, const QString& givenPort)
{
    PortSnapshot ports;
    if (givenPort.contains(QLatin1Char('/'))) {
        // Resolved once, so that the number and the plugging are of one
        // device even while the link is turned over to the next.
        const QString device = QFileInfo(givenPort).canonicalFilePath();
        const QString instance = deviceInstance(device);
        if (const auto n = instance.isEmpty() ? std::nullopt : comNumberForPort(device, enumerator.settingsFolder))
            ports[*n] = instance;
        return ports;
    }
    const auto given = givenPort.isEmpty() ? std::nullopt : comNumberForPort(givenPort, enumerator.settingsFolder);
    for (const int n : presentComNumbers(enumerator)) {
        if (!givenPort.isEmpty() && n != given)
            continue;
        // A device that went between the list and this look (a cable pulled
        // just now) is not there: it is no new board.
        const QString instance = deviceInstance(devicePathForCom(n, enumerator.settingsFolder));
        if (!instance.isEmpty())
            ports[n] = instance;
    }
    return ports;
}

std::optional<int> waitForNextBoard(TQS7DLKProgAppForm& form, const QString& givenPort, PortSnapshot last,
                                    LinePrompter& answers, JsonEvents* events)
{
    const ComEnumerator& enumerator = form.Enumerator;
    bool changed = false;
    // The notice of devices (udev) where there is one; the COM table, the
    // by-id links and the device folders also change when a port comes or
    // goes (a simulator's pseudo-terminal is registered in the table).
    std::unique_ptr<DeviceWatch> watch = enumerator.watchDevices ? enumerator.watchDevices() : nullptr;
    if (watch)
        QObject::connect(watch.get(), &DeviceWatch::changed, [&changed] { changed = true; });
    QFileSystemWatcher files;
    QObject::connect(&files, &QFileSystemWatcher::fileChanged, [&changed] { changed = true; });
    QObject::connect(&files, &QFileSystemWatcher::directoryChanged, [&changed] { changed = true; });
    bool inputOpen = true;
    const auto input = answers.watchIdleInput([&inputOpen] { inputOpen = false; });
    if (!input)
        inputOpen = false;

    const QString givenName = givenPortName(givenPort, form.State.opt.ComPort);
    form.AddLog(givenPort.isEmpty() ? QStringLiteral("次のI/Fボードを接続してください。")
                                    : QStringLiteral("次のI/Fボードを ") + givenName + QStringLiteral(" に接続してください。"),
                true);
    form.AddLog(QStringLiteral("（Ctrl+C で終了）"), true);
    if (events)
        events->waiting(QStringLiteral("board"));
    for (;;) {
        if (runStopSignal() != 0 || !inputOpen)
            return std::nullopt;
        // Before the ports are read: a notice that comes while they are read is not lost.
        changed = false;
        const PortSnapshot now = lookAtPorts(enumerator, givenPort);
        for (const auto& [n, instance] : now) {
            const auto before = last.find(n);
            if (before == last.end() || before->second != instance) {
                form.AddLog(QStringLiteral("COM") + QString::number(n) + QStringLiteral(" が接続されました。"), true);
                return n;
            }
        }
        if (!givenPort.isEmpty() && !last.empty() && now.empty())
            form.AddLog(givenName + QStringLiteral(" が外されました。"), true);
        last = now;
        // The table, the by-id folder or a device's folder may have been made since.
        for (const QString& path : foldersToWatch(enumerator, givenPort, now))
            if (!files.files().contains(path) && !files.directories().contains(path) && QFileInfo::exists(path))
                files.addPath(path);
        appClock().waitExternalUntil([&] { return changed || !inputOpen || runStopSignal() != 0; },
                                     watch ? Millis(std::chrono::hours(1)) : kPortPollInterval);
    }
}

}  // namespace kf
