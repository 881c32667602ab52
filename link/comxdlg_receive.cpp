// Receive side of the link: the receive pass, the answer dispatcher and the
// answer waits.
#include "answerdispatch.h"
#include "comxdlg.h"
#include "frame.h"
#include "prompter.h"

#include <algorithm>

namespace kf {

namespace {
const char kTimeOver[] = "レスポンス待ち　タイムオーバー";
const char kNackReceived[] = "NACK 受信";

// Clears a flag when the scope ends, whichever way it ends.
class FlagGuard {
public:
    explicit FlagGuard(int32_t& flag) : flag_(flag) { flag_ = 1; }
    ~FlagGuard() { flag_ = 0; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    int32_t& flag_;
};
}  // namespace

void TTComXDlg::ProcessReceived()
{
    if (FInReceive)
        return;  // a pass started from inside a box or wait of the running pass
    FlagGuard inReceive(FInReceive);
    if (transport_)
        transport_->pollReceived();

    const int count = FRx.pending();
    if (count == 0) {
        FAsm.idlePass();
        return;
    }
    FAsm.bytesArrived();
    lastReceived_ = appClock().tickCount();
    QString dump;
    if (FRxDump)
        dump = QStringLiteral("RX:");
    const uint32_t resets = receiveResets_;
    for (int i = 0; i < count && resets == receiveResets_; ++i) {
        const uint8_t c = FRx.take();
        if (FRxDump)
            dump += secretByteNext() ? QStringLiteral("** ")
                                     : hexDump(QByteArrayView(reinterpret_cast<const char*>(&c), 1));
        switch (FAsm.push(c)) {
        case FrameAssembler::Step::Good: DispatchAnswer(); break;
        case FrameAssembler::Step::Bad: reportBadFrame(); break;
        case FrameAssembler::Step::None: break;
        }
    }
    if (FRxDump)
        AddLog(dump);
}

bool TTComXDlg::secretByteNext() const
{
    // From the password's first byte through the checksum (the ETX with it).
    return FAsm.FInFrame && FAsm.FFrameIndex >= kSecretAnswerFrom && FAsm.FFrameIndex < FAsm.FFrameEnd &&
           answerHoldsSecret(std::span<const uint8_t>(FAsm.FFrame.data(), size_t(kSecretAnswerFrom)));
}

void TTComXDlg::DispatchAnswer()
{
    const auto frame = FAsm.frame();
    if (!answerBelongsTo(frame, awaitedKey_)) {
        // A late answer to an earlier command: taken, it would pass for this
        // command's result (a version, a name, a mode).
        const qsizetype echo = std::min<qsizetype>(awaitedKey_.size(), frame[3]);
        AddLog(QStringLiteral("待っていない応答を破棄: ") +
               hexDump(QByteArrayView(reinterpret_cast<const char*>(frame.data()) + 4, echo)) +
               QStringLiteral("(待機中: ") + hexDump(awaitedKey_).trimmed() + QStringLiteral(")"));
        return;
    }
    const AnswerAction action = decodeAnswer(frame);
    if (action.completionCode != answer_code::kNone)
        FAnswerCode = action.completionCode;
    if (action.storeAnswer)
        std::copy(frame.begin(), frame.end(), FAnswer.begin());
    if (action.updateOk) {
        FUpdateReported = 1;
        FUpdateOk = *action.updateOk ? 1 : 0;
    }
    for (const QString& line : action.logLines)
        AddLog(line);
}

void TTComXDlg::reportBadFrame()
{
    AddLog(QStringLiteral("SUM EEROR"));
    const auto frame = FAsm.frame();
    // All but the CR; the stored Wi-Fi password stays hidden here as well.
    const qsizetype shownSize = static_cast<qsizetype>(frame.size() - 1);
    const qsizetype open = answerHoldsSecret(frame) ? std::min<qsizetype>(kSecretAnswerFrom, shownSize) : shownSize;
    const QByteArrayView shown(reinterpret_cast<const char*>(frame.data()), open);
    // Shown whether or not logging is on; the pass goes on once it is closed.
    QString text = QStringLiteral("SUM EEROR: ") + hexDump(shown);
    for (qsizetype i = open; i < shownSize; ++i)
        text += QStringLiteral("** ");
    showMessage(owner_, text, QString(), MsgIcon::Question,
                MsgButtons::Yes);
}

bool TTComXDlg::TickTimeout(int mode, uint32_t ms)
{
    if (mode == 0) {
        tickStart_ = appClock().tickCount();
        return true;
    }
    if (mode == 1)
        return ticksSince(tickStart_, appClock().tickCount()) >= ms;
    return false;
}

// Pumps events until the next event or the deadline of the running wait.
void TTComXDlg::pumpUntilDeadline(Millis timeout)
{
    const uint32_t elapsed = ticksSince(tickStart_, appClock().tickCount());
    const auto limit = static_cast<uint32_t>(timeout.count());
    appClock().pumpEvents(Millis(elapsed < limit ? limit - elapsed : 0));
}

bool TTComXDlg::WaitAnswer()
{
    const std::optional<bool> answered = WaitAnswerWithin(kAnswerTimeout);
    if (!answered) {
        AddLog(QString::fromUtf8(kTimeOver));
        return false;
    }
    return *answered;
}

std::optional<bool> TTComXDlg::WaitAnswerWithin(Millis timeout)
{
    // A run that is ending awaits no answer: not even a stale one counts.
    if (runStopping())
        return false;
    const auto limit = static_cast<uint32_t>(std::max<int64_t>(0, timeout.count()));
    TickTimeout(0, limit);
    for (;;) {
        if (FLinkLost)
            return false;
        pumpUntilDeadline(timeout);
        if (FAnswerCode != 0)
            break;
        if (runStopping())
            return false;  // the run is ending: no answer is awaited any more
        if (TickTimeout(1, limit))
            return std::nullopt;
    }
    if (FAnswer[2] == '0')
        return true;
    if (FAnswer[2] == '1') {
        AddLog(QString::fromUtf8(kNackReceived));
        if (FAnswer[4] == 0)
            showMessage(owner_, QStringLiteral("NACK : 0x00"), QString(), MsgIcon::None);
    }
    return false;
}

bool TTComXDlg::WaitAnswerCode(int32_t expected, int32_t timeoutMs)
{
    return waitForCode(expected, timeoutMs, std::nullopt);
}

bool TTComXDlg::WaitAnswerCodeResending(int32_t expected, int32_t timeoutMs, Millis silence)
{
    return waitForCode(expected, timeoutMs, std::max(silence, Millis(1)));
}

bool TTComXDlg::waitForCode(int32_t expected, int32_t timeoutMs, std::optional<Millis> resendAfterSilence)
{
    if (runStopping())
        return false;
    const Millis timeout(std::max(0, timeoutMs));
    const auto limit = static_cast<uint32_t>(timeout.count());
    TickTimeout(0, limit);
    uint32_t quietSince = tickStart_;
    for (;;) {
        if (FLinkLost)
            return false;
        if (!resendAfterSilence) {
            pumpUntilDeadline(timeout);
        } else {
            if (static_cast<int32_t>(lastReceived_ - quietSince) > 0)
                quietSince = lastReceived_;
            const uint32_t now = appClock().tickCount();
            const auto silence = static_cast<uint32_t>(resendAfterSilence->count());
            // Nothing answered yet (a NACK means the board is up and heard it).
            if (FAnswerCode == 0 && ticksSince(quietSince, now) >= silence && ticksSince(tickStart_, now) < limit) {
                if (FLogEnabled)
                    AddLog(hexDump(lastSent_));
                const QByteArray again = lastSent_;
                SendFrame(again);
                quietSince = now;
            }
            const uint32_t toDeadline = limit - std::min(limit, ticksSince(tickStart_, appClock().tickCount()));
            const uint32_t toResend = silence - std::min(silence, ticksSince(quietSince, appClock().tickCount()));
            appClock().pumpEvents(Millis(FAnswerCode == 0 ? std::min(toResend, toDeadline) : toDeadline));
        }
        if (FAnswerCode == expected)
            break;
        if (runStopping())
            return false;
        if (TickTimeout(1, limit)) {
            AddLog(QString::fromUtf8(kTimeOver));
            return false;
        }
    }
    if (FAnswer[2] == '0')
        return true;
    if (FAnswer[2] == '1')
        AddLog(QString::fromUtf8(kNackReceived));
    return false;
}

}  // namespace kf
