/*
 * Turns the device listing of a ComEnumerator into sorted COM ports and into the text lines a port
 * window shows. An enumeration filters the listing through offeredComPorts, appends the result to
 * the list and sorts the whole list by a padded, case-folded name. The line helpers run that same
 * path on a fresh list for each call.
 */
#include "enumcom.h"

#include <algorithm>

namespace kf {

namespace {
constexpr int kShortNameLength = 4;  // COM1 ... COM9

// Pads a one-digit name so that plain text order is number order: COM3 becomes COM03 and sorts
// before COM10, where '3' would otherwise follow '1'.
QString sortKey(const QString& portName)
{
    QString key = portName;
    if (key.size() == kShortNameLength)
        key.insert(kShortNameLength - 1, QLatin1Char('0'));
    return key;
}

char16_t upperAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

// Ordinal comparison with only the ASCII letters folded to upper case.
int compareTextAscii(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(upperAscii(a[i].unicode())) - int(upperAscii(b[i].unicode()));
        if (d != 0)
            return d;
    }
    return int(a.size() - b.size());
}

}  // namespace

ComEnumerator withListingOnHand(ComEnumerator enumerator, std::vector<SerialDevice> devices)
{
    // Shared, because copies of the enumerator copy this function: whichever copy lists first uses
    // up the listing for all of them.
    auto onHand = std::make_shared<std::optional<std::vector<SerialDevice>>>(std::move(devices));
    enumerator.listDevices = [onHand, listAfresh = std::move(enumerator.listDevices)] {
        if (!onHand->has_value())
            return listAfresh();
        std::vector<SerialDevice> devices = std::move(**onHand);
        // A moved-from vector still counts as a value, so without this reset the next call would
        // not list afresh.
        onHand->reset();
        return devices;
    };
    return enumerator;
}

int TEnumCom::Enumerate(const ComEnumerator& enumerator)
{
    const std::vector<NamedPort> ports = offeredComPorts(enumerator.listDevices(), enumerator.settingsFolder);
    for (const NamedPort& p : ports)
        Add(p.portName, p.description);
    // Counts this enumeration only; items_ may also hold earlier ports.
    const int found = int(ports.size());
    Sort();
    return found;
}

void TEnumCom::Add(const QString& portName, const QString& deviceDesc)
{
    items_.push_back(std::make_unique<COMPPORT_NMAE>(COMPPORT_NMAE{portName, deviceDesc}));
}

void TEnumCom::Sort()
{
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return ComparePortNames(*a, *b) < 0; });
}

void TEnumCom::Clear()
{
    items_.clear();
}

int ComparePortNames(const COMPPORT_NMAE& a, const COMPPORT_NMAE& b)
{
    return compareTextAscii(sortKey(a.PortName), sortKey(b.PortName));
}

std::optional<int> ComNumberOf(const QString& text)
{
    // Text of three characters or fewer leaves nothing to convert and gives nullopt; the prefix
    // itself is not checked.
    bool ok = false;
    const int n = text.mid(3).toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString portListLine(const COMPPORT_NMAE& port)
{
    return port.PortName + QLatin1Char('(') + port.DeviceDesc + QLatin1Char(')');
}

QStringList enumeratePortLines(const ComEnumerator& enumerator)
{
    TEnumCom ports;
    ports.Enumerate(enumerator);
    QStringList lines;
    for (const auto& p : ports.Items())
        lines << portListLine(*p);
    return lines;
}

PortLines portWindowLines(const ComEnumerator& enumerator)
{
    // Captured by value, so the lines can be asked for after the caller's enumerator is gone.
    return {[enumerator] { return enumeratePortLines(enumerator); }, enumerator.watchDevices};
}

}  // namespace kf
