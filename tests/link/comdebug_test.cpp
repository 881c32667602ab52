/*
 * Checks how the link's settings travel between the [ComDebug] section of an INI file and the link
 * object. Creating the link loads the section and then puts the port, speed and parity arguments
 * over it; LoadComDebug() alone gives the file's own values. SaveComDebug() writes the settings
 * back and must leave the rest of the file as it was. Links without a serial line use just the
 * common keys.
 */
#include "linkfixture.h"

#include "inifile.h"

#include <QFile>

namespace kf {
namespace {

class ComDebugTest : public test::LinkFixture {
protected:
    // The file is closed when the helper returns, so the text is on disk before a link reads it.
    void writeIni(const QByteArray& text)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray readIni() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int saved(const char* key) const
    {
        // The default -999 stands for a key that is not in the file.
        return IniFile::load(iniPath()).readInteger(QStringLiteral("ComDebug"), QString::fromLatin1(key), -999);
    }
};

TEST_F(ComDebugTest, DefaultsWithoutAFile)
{
    create(2, 4, 0);
    EXPECT_EQ(link->FIdNo, 0);
    EXPECT_EQ(link->FDispCont1, 1);
    EXPECT_EQ(link->FMaxRecNo, 200);
    EXPECT_EQ(link->CommX1, (LineSettings{2, 115200, LineParity::None, 8, LineStopBits::One, LineFlow::None}));
}

TEST_F(ComDebugTest, LoadsEveryKeyAndCreationOverridesPortSpeedParity)
{
    writeIni("[ComDebug]\nPort=9\nBaudRate=57600\nParityBits=3\nByteSize=7\nStopBits=2\nFlowCont=1\n"
             "IDNo=0x1FF\nfDispCont1=0\nMAX_REC_NO=$20\n");
    create(2, 1, 1);
    // Speed code 1 and parity code 1 replace the file's 57600 and Mark, while data bits, stop bits
    // and flow come from the file.
    EXPECT_EQ(link->CommX1, (LineSettings{2, 9600, LineParity::Odd, 7, LineStopBits::Two, LineFlow::Hardware}));
    EXPECT_EQ(link->FIdNo, 0xFF);
    EXPECT_EQ(link->FDispCont1, 0);
    // The $ prefix marks a hexadecimal number, so $20 is 32.
    EXPECT_EQ(link->FMaxRecNo, 0x20);
    link->LoadComDebug();  // read again without the creation overrides
    EXPECT_EQ(link->CommX1, (LineSettings{9, 57600, LineParity::Mark, 7, LineStopBits::Two, LineFlow::Hardware}));
}

TEST_F(ComDebugTest, UnknownValuesFallBack)
{
    writeIni("[comdebug]\nbaudrate=12345\nByteSize=9\nParityBits=7\nStopBits=5\nFlowCont=3\n");
    create();
    // Creation has put its own speed and parity over the loaded ones; loading again brings out the
    // fallbacks for the file's values.
    link->LoadComDebug();
    EXPECT_EQ(link->CommX1.baudRate, 9600);
    EXPECT_EQ(link->CommX1.dataBits, 8);
    EXPECT_EQ(link->CommX1.parity, LineParity::None);
    EXPECT_EQ(link->CommX1.stopBits, LineStopBits::One);
    EXPECT_EQ(link->CommX1.flow, LineFlow::None);
}

TEST_F(ComDebugTest, SerialKeysAreNotReadForOtherTransports)
{
    writeIni("[ComDebug]\nByteSize=6\nIDNo=4\n");
    create(3, 4, 0, TTComXDlg::kTransportNone);
    // The 6 in the file is passed over, while the common IDNo below is read.
    EXPECT_EQ(link->CommX1.dataBits, 8);
    EXPECT_EQ(link->FIdNo, 4);
}

TEST_F(ComDebugTest, SaveWritesEveryKeyAndKeepsOtherSections)
{
    writeIni("; kept\n[Option]\nComPort=12\nUnknown=x\n[ComDebug]\nIDNo=3\nOther=1\n");
    create(12, 2, 2);
    link->CommX1.flow = LineFlow::Software;
    link->CommX1.stopBits = LineStopBits::OneAndHalf;
    link->FMaxRecNo = 77;
    link->SaveComDebug();
    EXPECT_EQ(saved("Port"), 12);
    EXPECT_EQ(saved("BaudRate"), 38400);
    EXPECT_EQ(saved("ParityBits"), 2);
    EXPECT_EQ(saved("ByteSize"), 8);
    // The file holds a code, not a number of bits: 1 is one and a half stop bits.
    EXPECT_EQ(saved("StopBits"), 1);
    EXPECT_EQ(saved("FlowCont"), 2);
    EXPECT_EQ(saved("IDNo"), 3);
    EXPECT_EQ(saved("fDispCont1"), 1);
    EXPECT_EQ(saved("MAX_REC_NO"), 77);
    const QByteArray text = readIni();
    EXPECT_TRUE(text.startsWith("; kept\n[Option]\nComPort=12\nUnknown=x\n")) << text.constData();
    EXPECT_TRUE(text.contains("Other=1"));
}

TEST_F(ComDebugTest, SaveForTcpWritesOnlyTheCommonKeys)
{
    create(3, 4, 0, TTComXDlg::kTransportNone);
    link->FIdNo = 9;
    link->SaveComDebug();
    EXPECT_EQ(saved("IDNo"), 9);
    EXPECT_EQ(saved("Port"), -999);
}

TEST_F(ComDebugTest, MissingFileIsCreated)
{
    create();
    // Creating the link reads settings but makes no file, so the file found below comes from the
    // save.
    ASSERT_FALSE(QFile::exists(iniPath()));
    link->SaveComDebug();
    EXPECT_EQ(saved("Port"), 3);
}

TEST_F(ComDebugTest, ReadOnlyFileIsLeftAlone)
{
    writeIni("[ComDebug]\nIDNo=1\n");
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::ReadUser);
    create();
    link->FIdNo = 5;
    link->SaveComDebug();
    // Write permission is given back because Windows refuses to delete a read-only file.
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readIni(), QByteArray("[ComDebug]\nIDNo=1\n"));
}

}  // namespace
}  // namespace kf
