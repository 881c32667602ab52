#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "clock.h"
#include "frameassembler.h"
#include "linesettings.h"
#include "logpane.h"
#include "rxring.h"
#include "transport.h"

namespace kf {

// The link object: owns the channel to the board (serial, none or TCP), its
// receive ring and frame assembly, the answer store and the answer waits.
// Not a window. Everything runs on the user-interface thread; received bytes
// land in the ring and a receive pass is queued for them at once; the owner's
// 50 ms timer calls ProcessReceived as well, for bytes a pass turned away.
class TTComXDlg : public QObject {
    Q_OBJECT
public:
    static constexpr int kTransportSerial = 0;
    static constexpr int kTransportNone = 1;
    static constexpr int kTransportTcp = 2;
    static constexpr int kAnswerSize = 20484;
    static constexpr Millis kAnswerTimeout{2000};
    static constexpr Millis kSocketStateTimeout{12000};

    // Arguments in the order of the settings the creator passes; speedCode,
    // parityCode and comNumber matter for the serial transport only. iniPath
    // is the settings file holding the [ComDebug] section. The owner window
    // only owns the boxes the link shows; whoever creates the link owns it.
    TTComXDlg(QWidget* owner, int32_t serverPort, int32_t serverMode, int32_t hostPort,
              const QString& hostAddress, int32_t transport, int comNumber, int speedCode,
              int parityCode, LogPane* logMemo, const QString& iniPath);
    ~TTComXDlg() override;
    TTComXDlg(const TTComXDlg&) = delete;
    TTComXDlg& operator=(const TTComXDlg&) = delete;

    bool IsLinkOpen() const;
    // The serial device vanished (cable pulled) since the line was opened:
    // every wait fails at once until the line is opened again.
    bool LinkLost() const { return FLinkLost != 0; }
    // Opens the channel afresh; a serial line that was lost is looked up
    // again by its COM number (the cable may have been plugged in again).
    void OpenLink();
    // The serial line that was lost, opened again on the device its COM
    // number names now, without the open failure's box: the caller says
    // what to do. True when it is open.
    bool ReopenLostLine();
    // Closes and reopens; the serial line on "COM" + comNumber with the
    // settings currently in CommX1.
    void ReopenLink(uint8_t comNumber);
    bool WaitSocketState(int32_t wanted);
    int SendFrame(const uint8_t* bytes, int count);
    int SendFrame(const QByteArray& frame);
    void AddLog(const QString& text, bool force = false);
    void LoadComDebug();
    void SaveComDebug();

    void ProcessReceived();
    void DispatchAnswer();
    bool WaitAnswer();
    // WaitAnswer with its own time-out and without the time-out's log line:
    // nothing when no answer came in time, else WaitAnswer's result.
    std::optional<bool> WaitAnswerWithin(Millis timeout);
    bool WaitAnswerCode(int32_t expected, int32_t timeoutMs);
    // WaitAnswerCode for a board that may be starting up and lose what it is
    // sent: whenever the line has been quiet for `silence` (since the
    // command, or since the board's last byte) the last command is sent
    // again, all within the one time-out.
    bool WaitAnswerCodeResending(int32_t expected, int32_t timeoutMs, Millis silence);
    bool TickTimeout(int mode, uint32_t ms);

    // An 'E' command frame around data, with FIdNo.
    QByteArray BuildCommand(const QByteArray& data) const;
    void SendRomVersionQuery();
    void SendModelNameQuery();

    // "COM" + number, and the line's speed, for the log.
    QString portName() const;
    int baudRate() const { return CommX1.baudRate; }

    // The serial line's settings (port number, speed, parity ...).
    LineSettings CommX1;

    RxRing FRx;            // FRxRing, FRxHead, FRxTail
    FrameAssembler FAsm;   // FFrame, FIdleCount, FInFrame, FFrameIndex, FFrameEnd
    int32_t FMaxRecNo = 200;
    LogPane* FLogMemo = nullptr;
    int32_t FAnswerCode = 0;
    std::array<uint8_t, kAnswerSize> FAnswer{};
    int32_t FTransport = kTransportSerial;
    int32_t FServerPort = 0;
    int32_t FLinkUp = 0;
    int32_t FServerMode = 0;
    int32_t FHostPort = 0;
    QString FHostAddress;
    uint8_t FIdNo = 0;
    int32_t FRxDump = 0;
    int32_t FLogEnabled = 0;
    int32_t FDispCont1 = 1;
    int32_t FUpdateReported = 0;
    int32_t FUpdateOk = 0;
    int32_t FInReceive = 0;
    int32_t FLinkLost = 0;

    QString IniPath;

    // The live transport (tests inspect it); null before the first open.
    Transport* transport() const { return transport_.get(); }

private:
    void restartLink(std::optional<int> comNumber);
    void closeChannel();
    void openSerial(bool tellFailure = true);
    void openTcp();
    std::unique_ptr<Transport> makeTcpTransport() const;
    void attach(std::unique_ptr<Transport> t);
    void clearReceive();
    void storeReceived(const QByteArray& bytes);
    void onPeerConnected();
    void onPeerDisconnected();
    void onSerialLost();
    void reportBadFrame();
    // The byte the assembler takes next belongs to a secret (the dump hides it).
    bool secretByteNext() const;
    void pumpUntilDeadline(Millis timeout);
    bool waitForCode(int32_t expected, int32_t timeoutMs, std::optional<Millis> resendAfterSilence);
    bool answerIsAck();
    bool isTcpClient() const { return FTransport == kTransportTcp && FServerMode == 0; }

    QPointer<QWidget> owner_;
    // The echo the answer to the last command sent must carry; an ACK
    // without it answers an earlier command and is dropped.
    QByteArray awaitedKey_;
    QByteArray lastSent_;       // the last command, for a resend
    uint32_t lastReceived_ = 0; // tick at which the board's last bytes were taken
    std::unique_ptr<Transport> transport_;
    std::optional<int> transportCom_;  // the COM number the serial transport was made for
    uint32_t tickStart_ = 0;
    uint32_t receiveResets_ = 0;       // lets a pass notice the ring was cleared under it
    bool arrivalPassQueued_ = false;   // a receive pass for arrived bytes is on its way
};

}  // namespace kf
