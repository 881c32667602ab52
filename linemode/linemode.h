#pragma once

#include "consoleinput.h"
#include "enumcom.h"
#include "exitcodes.h"
#include "prompter.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kf {

// Options of the headless line mode, for production lines and scripts.
struct LineOptions {
    bool headless = false;
    QString port;       // "COM5", "5" or a device path; empty: the port in the settings
    QString uploader;   // the uploader to use; empty: the one in the settings
    bool yes = false;   // answer every prompt with OK / Yes
    bool verbose = false;
    bool loop = false;  // board after board until Ctrl+C or the input's end
    QString record;     // the production record's file; empty: records.csv beside the settings
    QString recordDb;   // the line's server (libpq connection string or service); empty: the settings'
    bool recordSync = false;  // send the outbox's rows to the line's server, and end
    bool report = false;      // print the shift report, and end
    QString from, to;         // --report: the runs between these times
    bool joinAp = false;  // join the board's access point through the PC's Wi-Fi by itself
    bool help = false;     // print the options and exit codes, and end
    bool version = false;  // print the version, and end
    bool json = false;    // events as JSON lines on standard output, the log on standard error
    QString station;      // the station's name in the record; empty: the settings' Station
    bool serialPrompt = false;  // ask for each board's serial number (a barcode scanner types it)
    QStringList ports;    // --ports: a board on each of these at once (portstation.h)
    QStringList wifi;     // --wifi: one Wi-Fi interface per port, in the ports' order
    // Given by --ports to each port's process: the lock file of the Wi-Fi
    // turn (one adapter for all ports), or this port's own Wi-Fi interface.
    QString wifiTurn;
    QString wifiDevice;
    bool stationPort = false;  // this process writes one port of a --ports run
    bool stationWindow = false;  // the station window: a tile per port of --ports
    bool start = false;          // (with --station-window) every tile starts at once
};

inline constexpr int kMaxStationPorts = 8;  // the station window's tiles

// Parses the command line (the options of lineOptionTable()); nullopt with a
// message in `error` on bad usage.
std::optional<LineOptions> parseLineOptions(const QStringList& arguments, QString& error);

// The COM number the --port option stands for: "COM5" or "5" (1 … 255), or
// a serial device (isSerialDevice), which gets (or keeps) its number in the
// COM table under its canonical path. A link in the by-id folder is
// resolved: it and the device it points at are one port. Anything else is
// no port: nothing, and the table is not touched.
std::optional<int> comNumberForPort(const QString& port, const QString& settingsFolder,
                                    const QString& byIdFolder = kSerialByIdFolder);

// Answers boxes and windows on a terminal: prints them, and takes the answer
// from the options (--yes) or from standard input; without an answer it
// declines, so a script never hangs. Once standard input has ended (or the
// run is stopping) no answer can come: every later question is declined at
// once and answersExhausted() says so. Standard input is waited for in the
// event loop, so a signal ends the wait.
class LinePrompter final : public Prompter {
public:
    LinePrompter(bool yes, FILE* out, FILE* in);
    // The port window is accepted only with this port selected ("COM7"):
    // without a person to see it, no other port may stand in for it.
    void requirePort(const QString& portName) { port_ = portName; }
    MsgAnswer message(const MessageRequest& request) override;
    int exec(QDialog& dialog) override;
    void beep() override {}
    bool answersExhausted() const override;
    // Every question put and its answer ("yes", "no", or the text typed),
    // for the line mode's --json.
    void echoAnswers(std::function<void(const QString& question, const QString& answer)> echo)
    {
        answered_ = std::move(echo);
    }
    // Every question about to wait for its answer on standard input, whole
    // (what the box shows, secrets masked): "confirm" (y or n) or "text" (a
    // line typed), for --json, so that a program that writes to standard
    // input (the station window) knows what is asked and of whom.
    void echoAsks(std::function<void(const QString& kind, const QString& text)> echo) { asked_ = std::move(echo); }
    // Asks for one line of text (not answered by --yes: only what is typed
    // counts); nothing once the input has ended or the run is stopping.
    std::optional<QString> askText(const QString& question);

    // Between two boards no question is open: what is typed meanwhile
    // answers nothing and is dropped. `ended` is called once the input ends;
    // nullptr when it has already (no answer can come any more).
    std::unique_ptr<IdleInputWatch> watchIdleInput(std::function<void()> ended);

private:
    bool confirm(const QString& question);
    bool answered(const QString& question, bool yes);
    void print(const QString& text);
    std::optional<QByteArray> readLine();

    bool yes_;
    QString port_;
    FILE* out_;
    FILE* in_;
    bool inputEnded_ = false;
    QByteArray pending_;  // read but not yet taken: the start of the next answers
    std::function<void(const QString&, const QString&)> answered_;
    std::function<void(const QString&, const QString&)> asked_;
    QString context_;  // what the open window shows above its question
};

}  // namespace kf

namespace kf {

class TQS7DLKProgAppForm;

// Applies --port and --uploader to the window's settings; false (with a
// message) when the port cannot be resolved, or, in the headless mode, when
// the port to be opened is not present.
bool applyLineOptions(TQS7DLKProgAppForm& form, const LineOptions& options, QString& error);

// What would fail every board of a run that writes board after board (or
// board beside board), logged before the first: no uploader that can run
// (exit 18; with none set the bundled one is taken), a record that cannot be
// written (kExitNoRecord). Nothing when the station is ready. `reason` gets
// the line logged.
std::optional<int> stationProblem(TQS7DLKProgAppForm& form, QString* reason = nullptr);

// "COM7" when COM7 is among the ports present; otherwise nothing, with a
// message naming the port and those present.
std::optional<QString> presentPort(int comNumber, const ComEnumerator& enumerator, QString& error);

// The whole journey without windows on the screen: identification, the
// write, the close. The same sequences as the windows; returns the exit code.
// With --loop, board after board: after each the next board's port is
// awaited (the same port gone and back, or any new one without --port),
// until a signal or the input's end; then the tally, and the exit code is 0
// when every board was written, 128 + the signal when one ended a board's
// run, kExitLoopNotAllWritten otherwise.
int runLineMode(TQS7DLKProgAppForm& form, const LineOptions& options, LinePrompter& answers);

// The boards of a --loop run by outcome code: "集計: 3台 OK 2 / NG 1", a
// line per code, the boards whose record line still waits
// and the rows not yet sent to the line's server.
QStringList tallyLines(const std::map<int, int>& boardsByCode, int unrecorded = 0, int unsent = 0);

// --record-sync: writes the lines kept for the record file and sends the
// rows kept for the line's server; 0 when none is left, kExitRecordUnsent
// when rows are left for the server, kExitNoRecord when lines are left for
// the file.
int runRecordSync(TQS7DLKProgAppForm& form, const LineOptions& options);

// --report [--from T --to T] [--station S] [--json]: the shift report from
// the line's server when one is set, else from records.csv; 0, or
// kExitUsage with the reason when the times or the source cannot serve.
int runReport(TQS7DLKProgAppForm& form, const LineOptions& options);

}  // namespace kf
