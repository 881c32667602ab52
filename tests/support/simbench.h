#pragma once

#include "appstate.h"
#include "boardsimulator.h"
#include "enumcom.h"
#include "logpane.h"
#include "memorytransport.h"
#include "scriptedprompter.h"
#include "serialfactory.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace kf::test {

// A shell that records what the sequences tell the window.
class TestShell final : public TShell {
public:
    explicit TestShell(TAppState& state) : state_(state) {}
    void AddLog(const QString& text, bool force) override;
    void SetStatusText(const QString& text) override { status = text; }
    void SetWindowEnabled(bool enabled) override { windowEnabled = enabled; }
    void SetReceiveTimer(bool on) override;
    QWidget* Window() override { return nullptr; }
    QStatusBar* StatusBar() override { return nullptr; }
    LogPane* LogMemo() override { return &memo; }
    void SetWriteCommandAvailable(bool available) override { writeCommandAvailable = available; }
    bool OffersWriteAgain() const override { return offersWriteAgain; }
    void ReportUploadPercent(int percent) override { percents.push_back(percent); }

    bool offersWriteAgain = false;  // as the window does; the line mode does not
    std::vector<int> percents;      // the upload's figures, as the progress window showed them
    QStringList lines;        // every AddLog line
    QStringList forcedLines;  // those shown without the verbose switch
    StringListLogPane memo;   // what the link and the tool runner write
    QString status;
    bool windowEnabled = true;
    bool writeCommandAvailable = true;

private:
    TAppState& state_;
    std::unique_ptr<ClockTimer> timer_;
};

// The program's state and sequences against a simulated board on an
// in-memory serial line, on virtual time, with prompts answered by script.
// The board is listed as COM1.
class SimBench {
public:
    SimBench(std::initializer_list<const char*> options = {}) : SimBench(std::vector<const char*>(options)) {}
    explicit SimBench(const std::vector<const char*>& options);
    ~SimBench();

    ComEnumerator enumerator() const;
    // Creates the link on COM1 as discovery does and starts the receive timer.
    void openLink();
    // Answers the COM port window with Open (or Cancel).
    void answerPortWindow(bool open = true);
    // Discovery as the start runs it, the port window answered with Open.
    bool discover();
    // Bytes on the line from the board's side that the board did not send:
    // noise, a cut frame. Nothing happens while no line is open.
    void sendToProgram(const QByteArray& bytes);
    // Every frame the board received, as hex dumps ("02 00 45 ..."), and
    // the same with the virtual time (ms since the bench was made) of each.
    QStringList framesToBoard() const;
    std::vector<std::pair<uint64_t, QString>> timedFramesToBoard() const;

    QTemporaryDir dir;
    VirtualClock clock;
    ClockOverride useClock{clock};
    ScriptedPrompter prompts;
    PrompterOverride usePrompts{prompts};
    std::unique_ptr<sim::BoardSimulator> board;
    TAppState state;
    TestShell shell{state};
    QStringList boardLog;
    std::vector<uint64_t> boardLogAt;  // the virtual time of each boardLog line
    QString boardIp;  // the simulated board's own loopback address
    // After a pull, the line opened again finds the cable back in (the board
    // starts afresh on it); false: the port is not there to open.
    bool cableBack = true;

private:
    std::unique_ptr<SerialFactoryOverride> factory_;
    std::vector<std::unique_ptr<MemoryPort>> boardEnds_;
};

}  // namespace kf::test
