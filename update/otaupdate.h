#pragma once

#include "appstate.h"
#include "netadapters.h"
#include "wifijoin.h"
#include "wifiturn.h"

#include <functional>
#include <optional>
#include <vector>

namespace kf {

// Outcome of one update run.
enum class OtaOutcome : int {
    Written = 0,        // written and verified
    Aborted = 1,        // no connection, image not extracted, board reported failure, version wrong or unread
    TimedOut = 2,       // no report from the board in time
    UploaderFailed = 3, // the uploader could not be run or was cut short
};

// The PC's own address on the way to a board's address (the source address
// the uploader's invitation leaves with, which the board connects back to);
// empty when the PC has no way there. Sends nothing.
QString localAddressToward(uint32_t boardAddress);

// A TCP port free on the PC now, for the uploader to listen on; 0 if none.
uint16_t freeHostPort();

// What the update run takes from the PC besides the board.
struct OtaEnvironment {
    std::function<std::vector<NetAdapter>()> adapters = listNetAdapters;
    std::function<QString(uint32_t)> pcAddressToward = localAddressToward;
    std::function<uint16_t()> hostPort = freeHostPort;
    // The PC's Wi-Fi, joined to the board's access point by itself when the
    // settings or --join-ap ask for it.
    std::function<std::unique_ptr<WifiJoin>()> wifiJoin = [] { return createWifiJoin(); };
    // Where the PC's one Wi-Fi adapter serves boards on several ports at
    // once (--ports): waits for this board's turn, held from the update
    // mode until the upload has ended. Empty: the adapter is this board's.
    // Its argument: how long one holder may keep the turn (wifiTurnBound).
    std::function<WifiTurn::Wait(Millis)> wifiTurn = {};
};

// The write command: asks the board for its access point, switches it to
// its update mode, has the user join the PC to it, uploads the carried image
// with the uploader, waits for the board's own report, verifies the version,
// restores the board's mode and shows the result. Returns the outcome, or
// nothing when the run ended before the upload window (no access-point
// information, prompt declined, no Wi-Fi turn).
std::optional<OtaOutcome> RunOtaUpdate(TAppState& state, TShell& shell, const OtaEnvironment& env = {});

// How long one board may keep the Wi-Fi turn: its join, its connection wait
// and its update window, and the switches around them. A holder keeps it
// longer only when it hangs.
Millis wifiTurnBound(const TOptionSettings& opt);

// Waits until the board reports that the PC joined its access point.
bool WaitApConnection(TAppState& state, TShell& shell, uint16_t& port, uint32_t& address, int timeoutMs);

// The explanation under the verdict: the outcome's text, where the cause
// line (empty: none known) takes the place of the general advice; the
// uploader's error names the uploader in use (its file name). A next step
// (empty: none beyond the outcome's own) replaces the advice to restart and
// follows a cause.
QString resultExplanation(OtaOutcome outcome, const QString& causeLine, const QString& uploader,
                          const QString& nextStep = {});

// The large OK/NG window for an outcome; `modeNote` (empty: none) is added
// below when the board's mode could not be confirmed at the end.
void ShowResult(TShell& shell, OtaOutcome outcome, const QString& causeLine, const QString& uploader,
                const QString& modeNote, const QString& nextStep = {});

// What the technician does after an NG, where the outcome's own advice (to
// restart the tool) is not it: on a board this tool cannot write, or where
// the shell offers the write again. Empty: the outcome's own advice. One
// text for the result window and the log.
QString nextStepAfterNg(const TAppState& state, bool offeredAgain, bool pcNotJoined);

// Tick time-out with a start mark of its own: mode 0 marks the start, mode 1
// tells whether limit ms have passed since; any other mode is false.
bool UpdateTickTimeout(int mode, uint32_t limitMs);

}  // namespace kf
