/*
 * Checks the port list from the device source to the text of a line. A ComEnumerator carries a
 * settings folder and a function returning the devices; Enumerate calls it, adds an item per port,
 * sorts the list and returns how many it found. portListLine then builds the visible line, and
 * portNameOfLine with ComNumberOf gets the number back out of it. The expected names depend on the
 * platform: Windows ports keep their own, while on Linux the COM table in the settings folder
 * supplies them.
 */
#include "enumcom.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qtprint.h"

namespace kf {
namespace {

// Gives the port names in their current order, leaving out the descriptions.
QStringList names(const TEnumCom& e)
{
    QStringList out;
    for (const auto& item : e.Items())
        out << item->PortName;
    return out;
}

TEST(EnumCom, SortOrder)
{
    // The order is not numeric throughout: COM9 comes before COM10, yet COM100 stands between
    // COM10 and COM11, where a plain text comparison puts it.
    const struct {
        QStringList given, sorted;
    } cases[] = {
        {{"COM1", "COM2", "COM10", "COM3"}, {"COM1", "COM2", "COM3", "COM10"}},
        {{"COM10", "COM9"}, {"COM9", "COM10"}},
        {{"COM100", "COM11", "COM10"}, {"COM10", "COM100", "COM11"}},
        {{"COM5", "com4", "COM3", "com12"}, {"COM3", "com4", "COM5", "com12"}},
        // Only ASCII letters fold, to upper case: '_' (0x5F) sorts after 'A'..'Z'.
        {{"COM_1", "COMA1"}, {"COMA1", "COM_1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.join(' ').toStdString());
        TEnumCom e;
        for (const QString& n : c.given)
            e.Add(n, "d");
        e.Sort();
        EXPECT_EQ(names(e), c.sorted);
    }
}

TEST(EnumCom, ComNumberOf)
{
    // The digits must fill the whole rest of the name, so "COM1a" has no number. 99999999999 does
    // not fit an int and gives no number either, rather than a wrapped one.
    const struct {
        QString text;
        std::optional<int> number;
    } cases[] = {
        {"COM12", 12}, {"COM3", 3}, {"com7", 7}, {"COM", std::nullopt},
        {"", std::nullopt}, {"COMx", std::nullopt}, {"COM1a", std::nullopt},
        {"COM99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ComNumberOf(c.text), c.number);
    }
}

TEST(EnumCom, ListLineRoundTrip)
{
    // The description has parentheses of its own, so the name must end at the first one; cutting
    // at the last opening one would give "COM12(USB Serial Port ".
    const COMPPORT_NMAE port{"COM12", "USB Serial Port (x) - /dev/ttyUSB0"};
    const QString line = portListLine(port);
    EXPECT_EQ(line, "COM12(USB Serial Port (x) - /dev/ttyUSB0)");
    EXPECT_EQ(portNameOfLine(line), "COM12");
    EXPECT_EQ(ComNumberOf(portNameOfLine(line)), 12);
    // Without a parenthesis the whole line is the name.
    EXPECT_EQ(portNameOfLine("COM4"), "COM4");
}

#ifdef Q_OS_WIN
// Windows names and describes its ports itself: the list takes them as they
// come, sorted, and keeps no table of its own.
TEST(EnumCom, EnumerateTakesWindowsOwnNamesAndSorts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ComEnumerator source{dir.path(), [] {
                                   return std::vector<SerialDevice>{{"COM10", "USB Serial Port"},
                                                                    {"COM3", "通信ポート"}};
                               }};
    TEnumCom e;
    EXPECT_EQ(e.Enumerate(source), 2);
    ASSERT_EQ(e.Items().size(), 2u);
    EXPECT_EQ(portListLine(*e.Items()[0]), "COM3(通信ポート)");
    EXPECT_EQ(portListLine(*e.Items()[1]), "COM10(USB Serial Port)");
    // Numbers come with the names here, so nothing may be written to the settings folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString::fromLatin1(kComTableFile))));
}
#else
// Linux: the COM table numbers the devices in the order they are first seen.
TEST(EnumCom, EnumerateNumbersDescribesAndSortsDevices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Counts how often the source is asked: once per Enumerate, with no list remembered from the
    // run before.
    int calls = 0;
    const ComEnumerator source{dir.path(), [&] {
                                   ++calls;
                                   // Neither path exists, so a listed device is taken at the
                                   // system's word and not looked up on disk.
                                   return std::vector<SerialDevice>{{"/nonexistent/ttyUSB0", "FT232R USB UART"},
                                                                    {"/nonexistent/ttyS0", ""}};
                               }};
    TEnumCom e;
    EXPECT_EQ(e.Enumerate(source), 2);
    ASSERT_EQ(e.Items().size(), 2u);
    EXPECT_EQ(portListLine(*e.Items()[0]), "COM1(FT232R USB UART)");
    EXPECT_EQ(portListLine(*e.Items()[1]), "COM2(/nonexistent/ttyS0)");

    // A second run appends a second copy; Clear empties.
    EXPECT_EQ(e.Enumerate(source), 2);
    // The return value counts the ports of this run (2), not the items in the list (4). The whole
    // list is sorted again, which brings the copies next to each other.
    EXPECT_EQ(names(e), QStringList({"COM1", "COM1", "COM2", "COM2"}));
    EXPECT_EQ(calls, 2);
    e.Clear();
    EXPECT_TRUE(e.Items().empty());
}

// What a port is called in the list, from what the system knows of it.
TEST(EnumCom, PortsAreNamedByWhatIsKnownOfTheirAdapter)
{
    // The known parts are joined by commas, with the serial number marked "S/N". The maker is
    // compared without regard to case, so "ftdi" counts as already named in "FTDI FT232R USB
    // UART".
    const struct {
        SerialDevice device;
        QString line;
    } cases[] = {
        {{"/dev/ttyUSB0", "CP2102N USB to UART Bridge Controller"}, "COM1(CP2102N USB to UART Bridge Controller)"},
        {{"/dev/ttyUSB0", "CP2102N USB to UART Bridge Controller", "Silicon Labs", "a8b2c3"},
         "COM1(CP2102N USB to UART Bridge Controller, Silicon Labs, S/N a8b2c3)"},
        // A maker the description already names is not repeated.
        {{"/dev/ttyUSB0", "FTDI FT232R USB UART", "ftdi", ""}, "COM1(FTDI FT232R USB UART)"},
        {{"/dev/ttyACM0", "", "Espressif", "7C:DF:A1:00:11:22"}, "COM1(Espressif, S/N 7C:DF:A1:00:11:22)"},
        {{"/dev/ttyUSB0", "", "", "A10K"}, "COM1(S/N A10K)"},
        // Nothing known: the path, also when the system gave only blanks.
        {{"/dev/ttyS0", ""}, "COM1(/dev/ttyS0)"},
        {{"/dev/ttyS0", "  ", " ", ""}, "COM1(/dev/ttyS0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // A new settings folder per case keeps the number at 1; in a shared one ttyUSB0 would hold
        // COM1 and ttyACM0 would become COM2.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TEnumCom e;
        // ASSERT rather than EXPECT, because the next line reads the first item.
        ASSERT_EQ(e.Enumerate({dir.path(), [&] { return std::vector<SerialDevice>{c.device}; }}), 1);
        EXPECT_EQ(portListLine(*e.Items()[0]), c.line);
        EXPECT_EQ(ComNumberOf(portNameOfLine(c.line)), 1);
    }
}

#endif

TEST(EnumCom, NoDeviceGivesZeroAndEmptyList)
{
    // The folder is new, so no table line can contribute a port of its own.
    QTemporaryDir dir;
    TEnumCom e;
    EXPECT_EQ(e.Enumerate({dir.path(), [] { return std::vector<SerialDevice>{}; }}), 0);
    EXPECT_TRUE(e.Items().empty());
}

}  // namespace
}  // namespace kf
