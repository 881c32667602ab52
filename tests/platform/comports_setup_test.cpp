/*
 * Feeds hand-made device-setup answers and serial-port list entries to the two functions that
 * build the COM-port list, so no real port is needed. wide() encodes the raw registry bytes,
 * serialDevicesFromSetupAnswers() decodes and filters them, and plain() reduces the result to the
 * three texts compared here. addSerialCommPorts() runs second, since it extends a list that
 * already exists.
 */
#include "comports.h"

#include <gtest/gtest.h>

using namespace kf;

namespace {
// Registry text as Windows stores it: UTF-16LE, with its terminator unless told.
QByteArray wide(const QString& text, bool terminated = true)
{
    // The low byte goes first, whatever the byte order of the machine running the test: 'C'
    // (0x0043) becomes 43 00. The terminator is one UTF-16 unit, so two zero bytes.
    QByteArray raw;
    for (QChar c : text) {
        raw.append(char(c.unicode() & 0xFF));
        raw.append(char(c.unicode() >> 8));
    }
    if (terminated)
        raw.append(2, '\0');
    return raw;
}

struct Device {
    QString path, description, manufacturer;
};

// Copies just the fields under test into a type that this namespace can compare and print, which
// EXPECT_EQ needs for whole vectors.
std::vector<Device> plain(const std::vector<SerialDevice>& devices)
{
    std::vector<Device> out;
    for (const SerialDevice& d : devices)
        out.push_back({d.path, d.description, d.manufacturer});
    return out;
}

// Stands in the same namespace as Device so that std::vector's comparison finds it by
// argument-dependent lookup.
bool operator==(const Device& a, const Device& b)
{
    return a.path == b.path && a.description == b.description && a.manufacturer == b.manufacturer;
}

// GoogleTest finds this by the argument's type and uses it in failure messages; without it a
// Device would be shown as raw bytes.
void PrintTo(const Device& d, std::ostream* os)
{
    *os << d.path.toStdString() << " (" << d.description.toStdString() << ", " << d.manufacturer.toStdString() << ")";
}
}  // namespace

// Answers as recorded from the device-setup interface of a PC with an
// on-board port, a USB adapter and a printer port: each device once through
// the COM-port interface and once more through the ports class.
TEST(SerialDevicesFromSetupAnswers, RecordedAnswerGivesEachComPortOnceWithItsDescription)
{
    // Five answers give two devices: the repeats of COM1 and COM12 are dropped, LPT1 is no COM
    // port, and the order of first appearance stays.
    const std::vector<SetupPortAnswer> answers = {
        {wide("COM1"), wide("Communications Port"), wide("Communications Port (COM1)"), wide("(Standard port types)")},
        {wide("COM12"), wide("USB Serial Port"), wide("USB Serial Port (COM12)"), wide("FTDI")},
        {wide("COM1"), wide("Communications Port"), wide("Communications Port (COM1)"), wide("(Standard port types)")},
        {wide("COM12"), wide("USB Serial Port"), wide("USB Serial Port (COM12)"), wide("FTDI")},
        {wide("LPT1"), wide("Printer Port"), wide("Printer Port (LPT1)"), wide("(Standard port types)")},
    };
    EXPECT_EQ(plain(serialDevicesFromSetupAnswers(answers)),
              (std::vector<Device>{{"COM1", "Communications Port", "(Standard port types)"},
                                   {"COM12", "USB Serial Port", "FTDI"}}));
}

TEST(SerialDevicesFromSetupAnswers, UnusualAnswersAreReadOrLeftOut)
{
    struct Case {
        const char* name;
        SetupPortAnswer answer;
        std::vector<Device> expected;
    };
    // 300 characters, so the text must come through at full length, unlike a port name, which has
    // a limit.
    const QString longDescription = QString(300, QLatin1Char('d'));
    // The fields are port name, description, friendly name and manufacturer; those left out are
    // empty. The odd case has 11 bytes: four letters and a terminator make 10, and the extra 'x'
    // is half a unit and ignored. "COM5" followed by "junk" ends at the first terminator. A
    // missing port name is taken from the brackets of the friendly name, so "Bluetooth Link
    // (COM7)" gives COM7, while "(LPT1)" gives no device.
    const Case cases[] = {
        {"value without terminator", {wide("COM3", false), wide("USB Serial Port", false), {}}, {{"COM3", "USB Serial Port", ""}}},
        {"odd byte count", {wide("COM4") + 'x', wide("Port"), {}}, {{"COM4", "Port", ""}}},
        {"text after the terminator", {wide("COM5") + wide("junk"), wide("Port"), {}}, {{"COM5", "Port", ""}}},
        {"no PortName: named by the friendly name", {{}, wide("Bluetooth Link"), wide("Bluetooth Link (COM7)")},
         {{"COM7", "Bluetooth Link", ""}}},
        {"no description: the friendly name without its port", {wide("COM8"), {}, wide("Virtual Port (COM8)")},
         {{"COM8", "Virtual Port", ""}}},
        {"lower case kept as the system stores it", {wide("com9"), wide("Port"), {}}, {{"com9", "Port", ""}}},
        {"a description longer than the first buffer", {wide("COM10"), wide(longDescription), {}},
         {{"COM10", longDescription, ""}}},
        {"named nowhere", {{}, wide("Modem"), wide("Modem")}, {}},
        {"friendly name naming no COM port", {{}, wide("Printer Port"), wide("Printer Port (LPT1)")}, {}},
        {"not a number after COM", {wide("COMX"), wide("Port"), {}}, {}},
        {"just COM", {wide("COM"), wide("Port"), {}}, {}},
        {"Japanese description", {wide("COM6"), wide("USB シリアル ポート"), {}}, {{"COM6", "USB シリアル ポート", ""}}},
    };
    // One call for each case, so that ports of different cases cannot count as duplicates of each
    // other.
    for (const Case& c : cases)
        EXPECT_EQ(plain(serialDevicesFromSetupAnswers({c.answer})), c.expected) << c.name;
}

TEST(SerialDevicesFromSetupAnswers, PortNameIsCutAtItsBuffer)
{
    // Three characters over the limit and without a terminator: the result is "COM" and
    // kPortNameLimit - 3 ones, still accepted as a port.
    const QString tooLong = QStringLiteral("COM") + QString(kPortNameLimit, QLatin1Char('1'));
    const auto devices = serialDevicesFromSetupAnswers({{wide(tooLong, false), wide("Port"), {}}});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, tooLong.left(kPortNameLimit));
}

TEST(SerialDevicesFromSetupAnswers, SamePortInOtherCaseIsListedOnce)
{
    // The first answer wins as a whole: its spelling and its description are kept.
    const auto devices = serialDevicesFromSetupAnswers(
        {{wide("COM2"), wide("First"), {}}, {wide("com2"), wide("Second"), {}}});
    EXPECT_EQ(plain(devices), (std::vector<Device>{{"COM2", "First", ""}}));
}

TEST(SerialDevicesFromSetupAnswers, NoAnswerGivesNoPort)
{
    EXPECT_TRUE(serialDevicesFromSetupAnswers({}).empty());
}

// The system's serial-port list names ports the device-setup interface may
// not know (Wine's linked devices among them): they follow the others.
TEST(AddSerialCommPorts, AddsOnlyComPortsNotListedYet)
{
    // COM3 is listed beforehand, so the entry "com3" must neither add a port nor touch the
    // description. COM5 is added once, with the entry's name as its description, and then counts
    // as listed when Serial2 names it again. LPT1 and the entry without data add nothing.
    std::vector<SerialDevice> devices = serialDevicesFromSetupAnswers({{wide("COM3"), wide("USB Serial Port"), {}}});
    addSerialCommPorts(devices, {
                                    {"\\Device\\VCP0", wide("com3")},       // already listed, other case
                                    {"\\Device\\Serial0", wide("COM5", false)},
                                    {"Winachcf0", wide("LPT1")},
                                    {"\\Device\\Serial1", {}},
                                    {"\\Device\\Serial2", wide("COM5")},  // named twice
                                });
    EXPECT_EQ(plain(devices), (std::vector<Device>{{"COM3", "USB Serial Port", ""}, {"COM5", "\\Device\\Serial0", ""}}));
}
