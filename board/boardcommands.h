#pragma once

#include "appstate.h"

#include <QByteArray>
#include <cstdint>

namespace kf {

// Sub-commands of the board's own command letter 'E'.
enum : uint8_t {
    SUB_GET_MODE = 0x00,
    SUB_SET_MODE = 0x01,
    SUB_PARAM_READ = 0x03,
    SUB_TARGET_ID = 0x05,
    SUB_RESTART = 0x0A,
    SUB_OTA_START = 0x0B,
    SUB_ROM_VERSION = 0x90,
    SUB_MODEL_NAME = 0x93,
};
enum : uint8_t { PARAM_WIFI_SSID = 0x02, PARAM_WIFI_PASSWD = 0x03, PARAM_TCPIP = 0x04, PARAM_AP_INFO = 0x71 };

// The board's command set. Each command sends one frame on the link, waits
// for its answer and decodes it into the shared state; the result is true
// when the board acknowledged. The link must exist.
class TBoardCommands {
public:
    TBoardCommands(TAppState& state, TShell& shell);

    bool GetDLKMode(uint16_t& word, int t);
    // GetDLKMode for a board that may still be starting (just powered, or
    // restarted by the last run) and lose the request: asked again whenever
    // the line has been quiet for `silence`, within the one time-out t.
    bool GetDLKModeOfStartingBoard(uint16_t& word, int t, Millis silence);
    bool SetDLKMode(uint16_t word, int t);
    bool ESP32_RestartCmd(int t);
    bool GetOtaStatus(uint16_t& port, uint32_t& address);
    bool StartOtaMode(uint8_t selector, bool withFlag);
    bool GetApInfo(bool forced);
    bool ReadWifiText(int t);
    bool ReadTcpIpParam(int t);
    bool ReadBoardParam(int t);
    bool GetTargetId();
    bool GetRomVersion();
    bool GetModelName();
    // GetModelName for a board that is restarting: the query is repeated
    // every `eachTry` until the board answers, for at most `total`, so the
    // answer is taken as soon as the board is back instead of after one long
    // wait into its silence. One time-out line when it never answers.
    bool GetModelNameWhenBack(Millis total, Millis eachTry);

private:
    TTComXDlg& link() const { return *state_.TComXDlg; }
    void send(const QByteArray& data, bool forceDump = false);
    bool waitAck(int t) { return link().WaitAnswerCode(2, t); }
    int answerLength() const { return link().FAnswer[3]; }
    QString answerText(int from, int count) const;
    bool takeMode(bool acknowledged, uint16_t& word) const;

    TAppState& state_;
    TShell& shell_;
};

// Little-endian readers over the answer store; they advance the position.
uint16_t TakeU16(const uint8_t* buffer, int& position);
uint32_t TakeU32(const uint8_t* buffer, int& position);

}  // namespace kf
