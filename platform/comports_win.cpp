/*
 * Collects the COM ports Windows knows from three places and leaves the decoding to the shared
 * functions. Two device-setup queries gather raw answers, which become the first list; the
 * SERIALCOMM registry values then add only ports that list lacks. Properties and values that
 * cannot be read come back empty or are skipped, so one bad device does not end the listing.
 */
#include "comports.h"

#include <qt_windows.h>
#include <setupapi.h>

#include <shellapi.h>

namespace kf {

bool isSerialDevice(const QString&)
{
    return false;
}

// A port is a name only here: the name is all that tells it.
QString deviceInstance(const QString& path)
{
    return path;
}

namespace {
// The COM-port device interface, and the setup class "Ports (COM & LPT)":
// some virtual and Bluetooth ports register only in the class.
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A registry property of any length: the buffer grows as long as the call
// asks for more. Empty when the device has no such property.
QByteArray deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    QByteArray buffer(256, '\0');
    DWORD needed = 0;
    // A first try with 256 bytes is enough for short texts; a property needing 300 fails once, and
    // the second pass has exactly 300. The size test below ends the loop if the call asks for no
    // more than it was given, which would otherwise repeat the same failure.
    while (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                              reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size()),
                                              &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= DWORD(buffer.size()))
            return {};
        buffer = QByteArray(qsizetype(needed), '\0');
    }
    buffer.truncate(qsizetype(needed));
    return buffer;
}

QByteArray portNameValue(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    // The size is in bytes, two per code unit. A longer value makes the query fail and counts as
    // unreadable, so the port is then named from its friendly name.
    QByteArray value(kPortNameLimit * 2, '\0');
    DWORD type = 0;
    DWORD size = DWORD(value.size());
    const LSTATUS status = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                            reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return {};
    value.truncate(qsizetype(size));
    return value;
}

// Appends to the answers already gathered, so the order of the calls decides which answer for a
// port comes first.
void readSet(const GUID& guid, DWORD flags, std::vector<SetupPortAnswer>& answers)
{
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    // The setup interface requires the structure's size to be set before the structure is passed
    // in.
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        answers.push_back({portNameValue(set, device), deviceProperty(set, device, SPDRP_DEVICEDESC),
                           deviceProperty(set, device, SPDRP_FRIENDLYNAME), deviceProperty(set, device, SPDRP_MFG)});
    }
    SetupDiDestroyDeviceInfoList(set);
}
std::vector<SerialCommEntry> readSerialComm()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    std::vector<SerialCommEntry> entries;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kPortNameLimit] = {};
        // Both lengths are overwritten by each call with what was returned, so they are set afresh
        // on every pass. This one counts characters, the data size below counts bytes.
        DWORD nameLength = kPortNameLimit;
        QByteArray data(kPortNameLimit * 2, '\0');
        DWORD type = 0;
        DWORD size = DWORD(data.size());
        const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;  // a value too long for a port name is none
        data.truncate(qsizetype(size));
        entries.push_back({QString::fromWCharArray(name, int(nameLength)), data});
    }
    RegCloseKey(key);
    return entries;
}
}  // namespace

std::vector<SerialDevice> systemSerialDevices()
{
    std::vector<SetupPortAnswer> answers;
    // This GUID names an interface, not a setup class, hence the extra flag. It is read first: a
    // port found by both queries keeps the answer from this one. Both queries ask only for devices
    // that are present now.
    readSet(kComPortInterface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, answers);
    readSet(kPortsClass, DIGCF_PRESENT, answers);
    std::vector<SerialDevice> devices = serialDevicesFromSetupAnswers(answers);
    // Must follow the setup answers, because only ports missing from the list are added and these
    // carry just the kernel's device name as description.
    addSerialCommPorts(devices, readSerialComm());
    return devices;
}

bool systemNamesComPorts()
{
    return true;
}

bool hasDeviceOverview()
{
    return true;
}

void openDeviceOverview()
{
    // Does not wait for the Device Manager to close, and a failed start goes unreported.
    ShellExecuteW(nullptr, L"open", L"devmgmt.msc", nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kf
