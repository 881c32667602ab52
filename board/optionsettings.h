#pragma once

#include <QString>
#include <cstdint>

namespace kf {

// Every key of the [Option] section, in the order it is read, each held in a
// field named by its key, plus the values the whole process shares. Other
// layers read and change these fields in memory; nothing reaches the disk
// before the settings file is saved at close (app/settings).
struct TOptionSettings {
    QString IniPath;  // not a key: where the settings live (BuildIniPath)

    int ComPort = 1;
    int ComSpeed = 4;
    int Parity = 0;
    int UseUSB = 0;
    int TCPPort = 3335;
    int fTCPServer = 1;
    int TCPServPort = 10777;
    QString TCPServAddr = QStringLiteral("127.0.0.1");
    int fNoVerCheck = 1;
    int SPISpeed = 1;
    int SPIMode = 1;
    int ProgMode = 0;
    int UploadSpeed = 5;
    int fProgFile2 = 0;
    int fWrSpiffs = 0;
    QString App_ESPTool;
    QString App_ESPOta;
    QString PartitionTables;
    QString ProgFile1;
    QString ProgFile2;
    QString SpiffsFile;
    int ProgAddr1 = 0x10000;
    int ProgAddr2 = 0x8000;
    int SpiffSOffset = 0;
    int CONECT_WAIT_TIME = 15000;  // ms
    int Prog_WAIT_TIME = 60000;    // ms
    int fBoot = 0;
    int CHK_DLK_TIME = 10000;      // ms
    int SelectModel = 1;
    int binPath_Mode = 1;
    int USBWait_Mode = 1;
    int USBchange = 1;
    int fJoinAp = 0;  // join the board's access point through the PC's Wi-Fi by itself
    QString Station;  // the station's name in the production record (--station overrides it)
    // What a scanned serial number must match (a regular expression, whole
    // text); empty: any text that is not blank.
    QString SerialPattern;
    // [Record] Database: the line's server (a libpq connection string or
    // service name); empty: records.csv only.
    QString RecordDatabase;
    // The board's operation mode found at start-up; saved, never read back.
    uint16_t OldDousaMode = 0;
};

}  // namespace kf
