/*
 * Decodes raw registry bytes into a list of serial ports, making no system calls itself. Both
 * public functions run a name through the same steps: decode it, accept only COM plus digits, and
 * look it up in upper case in a set of names already listed. The second function fills its set
 * from the list it is handed, so an entry already there wins and keeps its description.
 */
#include "comports.h"

#include <QSet>
#include <QStringList>

namespace kf {

namespace {
// Registry text as stored: UTF-16LE, up to its first terminator if it has one.
QString registryText(const QByteArray& raw, qsizetype limit = -1)
{
    qsizetype units = raw.size() / 2;
    if (limit >= 0)
        units = std::min(units, limit);
    QString text(units, Qt::Uninitialized);
    // Joined low byte first, whatever the host's byte order: the bytes 43 00 give 0x0043, the
    // letter C. An odd byte at the end was already dropped by the halving above.
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(uchar(raw[2 * i]) | (uchar(raw[2 * i + 1]) << 8)));
    const qsizetype end = text.indexOf(QChar(0));
    return (end < 0 ? text : text.left(end)).trimmed();
}

bool isComPortName(const QString& name)
{
    // A bare "COM" has to fail here, since the digit loop below would have nothing to reject.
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
    const qsizetype open = friendly.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !friendly.endsWith(QLatin1Char(')')))
        return {};
    // For "USB Serial Port (COM3)", 22 characters with the parenthesis at index 16, this takes 22
    // - 16 - 2 = 4 characters from index 17: "COM3".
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
