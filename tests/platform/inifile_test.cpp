#include "inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

TEST(IniInteger, ReadsDecimalAndTheThreeHexForms)
{
    struct Case { const char* text; std::optional<int> expected; };
    const Case cases[] = {
        {"65536", 65536}, {"0x20000", 131072}, {"0X20000", 131072}, {"$1F", 31}, {" 42 ", 42},
        {"-5", -5}, {"0xFFFFFFFF", -1}, {"", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt},
        {"0x", std::nullopt}, {"$", std::nullopt}, {"99999999999", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInteger(c.text), c.expected) << c.text;
}

TEST(IniFile, NamesCompareWithoutCaseAndMissingValuesGiveDefaults)
{
    const IniFile ini = IniFile::parse("[option]\ncomport=7\nProgAddr1=0x20000\nEmpty=\nBad=zz\n");
    EXPECT_EQ(ini.readInteger("Option", "ComPort", 1), 7);
    EXPECT_EQ(ini.readInteger("OPTION", "progaddr1", 0), 131072);
    EXPECT_EQ(ini.readInteger("Option", "Empty", 4), 4);
    EXPECT_EQ(ini.readInteger("Option", "Bad", 4), 4);
    EXPECT_EQ(ini.readInteger("Option", "Absent", 9), 9);
    EXPECT_EQ(ini.readString("Other", "X", "d"), "d");
}

TEST(IniFile, SaveKeepsWhatItDoesNotWriteByteForByte)
{
    const QByteArray original =
        "; a comment\r\n[Option]\r\nApp_ESPTool=X\r\nComPort=3\r\n\r\n[ComDebug]\r\nIDNo=5\r\n[User]\r\nname=\xFF\xFE raw\r\n";
    IniFile ini = IniFile::parse(original);
    ini.writeInteger("OPTION", "comport", 12);
    ini.writeString("Option", "NewKey", "v");
    EXPECT_EQ(ini.serialize(),
              QByteArray("; a comment\r\n[Option]\r\nApp_ESPTool=X\r\ncomport=12\r\nNewKey=v\r\n\r\n[ComDebug]\r\n"
                         "IDNo=5\r\n[User]\r\nname=\xFF\xFE raw\r\n"));
}

TEST(IniFile, WritingCreatesSectionsAndValuesCannotInjectLines)
{
    IniFile ini;
    ini.writeString("Option", "App_ESPOta", "/tmp/a\n[Evil]\nx=1");
    EXPECT_EQ(ini.serialize(), QByteArray("[Option]\nApp_ESPOta=/tmp/a [Evil] x=1\n"));
    EXPECT_FALSE(IniFile::parse(ini.serialize()).value("Evil", "x").has_value());
}

TEST(IniFile, SaveAndLoadRoundTripThroughAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    EXPECT_TRUE(IniFile::load(path).serialize().isEmpty());
    IniFile ini;
    ini.writeString("Option", "TCPServAddr", "日本語 path");
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(IniFile::load(path).readString("option", "tcpservaddr", {}), QString("日本語 path"));
}

TEST(EnsureWritable, CreatesMissingFileAndRefusesReadOnlyOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    EXPECT_TRUE(ensureWritable(path));
    EXPECT_TRUE(QFile::exists(path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_FALSE(ensureWritable(path));
    EXPECT_FALSE(ensureWritable(dir.filePath("missing/folder/s.ini")));
}

TEST(IniFile, EachLineKeepsItsOwnEndingAndAMissingLastEndingIsAddedOnlyWhenNeeded)
{
    const QByteArray mixed = "[Option]\nA=1\r\nB=2\r\r\nC=3";
    EXPECT_EQ(IniFile::parse(mixed).serialize(), mixed);
    IniFile ini = IniFile::parse(mixed);
    ini.writeInteger("Option", "D", 4);
    EXPECT_EQ(ini.serialize(), QByteArray("[Option]\nA=1\r\nB=2\r\r\nC=3\nD=4\n"));
}
