#pragma once

#include "enumcom.h"
#include "linemode.h"
#include "porttile.h"
#include "portprocess.h"
#include "stationtally.h"
#include "tilestate.h"

#include <QTemporaryDir>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kf {

class SecretStore;

// What the station window works with: the program its port processes run
// (this executable), the run's options they are given, and where ports and
// passwords come from.
struct StationSetup {
    QString program;
    LineOptions options;  // uploader, yes, record, joinAp, station, serialPrompt, wifi, ports
    QString stationName;
    ComEnumerator enumerator;
    SecretStore* secrets = nullptr;
    QStringList busyPorts;  // held by another window: not offered
};

// The station window: a tile per port (up to 8), each the line-mode process
// of that port (--headless --json --loop), whose events it shows and whose
// questions it answers; above them the station's name, its tally and the
// record's unsent rows. The journey is the port process's alone: this
// window starts, stops and answers, and reads what they say.
class TStationWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TStationWindow(StationSetup setup, QWidget* parent = nullptr);
    ~TStationWindow() override;

    // The tiles for these ports; a port whose process runs keeps its tile.
    void setPorts(const QStringList& ports);
    QStringList ports() const;

    void startAll();
    void stopAll();
    void startPort(const QString& port);
    void stopPort(const QString& port);
    // The failed board again, on the same port, without a swap.
    void retryPort(const QString& port);
    // A scanned serial number: to `preferred`'s tile when it waits for one,
    // else the selected tile's, else the first that waits.
    void routeScan(const QString& text, const QString& preferred = {});

    bool anyRunning() const;
    bool locked() const;
    void unlockClick();
    void lockClick();
    void portsClick();
    void passwordClick();

    const TileState* tileState(const QString& port) const;
    const PortProcess* portProcess(const QString& port) const;
    TPortTile* tile(const QString& port) const;
    const StationTally& tally() const { return tally_; }

    QLabel* STStation;
    QLabel* STTally;
    QLabel* STUnsent;
    QLabel* STLock;
    QLabel* STMessage;
    QPushButton* BTStartAll;
    QPushButton* BTStopAll;
    QPushButton* BTPorts;
    QPushButton* BTPassword;
    QPushButton* BTLock;
    QLineEdit* EFScan;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Tile {
        TileState state;
        TPortTile* widget = nullptr;
        std::unique_ptr<PortProcess> process;
        bool stopAsked = false;
        bool retry = false;         // the next result is the same board again
        bool restartAfter = false;  // start again once it has ended (a retry)
    };

    void buildUi();
    void layoutTiles();
    Tile* find(const QString& port);
    const Tile* find(const QString& port) const;
    QStringList childArgs(const QString& port) const;
    void onEvent(const QString& port, const PortEvent& e);
    void onEnded(const QString& port, int code, std::optional<int> signal);
    void askNext();
    void refresh();
    void say(const QString& text);
    bool endEveryPort();

    StationSetup setup_;
    QTemporaryDir turnFolder_;  // the Wi-Fi turn's lock for ports on one adapter
    std::map<QString, Tile> tiles_;
    QStringList order_;
    QString selected_;
    std::deque<QString> asks_;  // ports whose confirmation waits for the person
    bool asking_ = false;
    bool unlocked_ = false;
    bool closing_ = false;
    std::optional<int> unsent_;
    StationTally tally_;
    QGridLayout* grid_ = nullptr;
    QWidget* tileArea_ = nullptr;
    QTimer* clockTimer_ = nullptr;
};

// The access point's prompt of a port's process, for the person at the
// window: the port named first, and the password the process masked filled
// in from the station's own settings (the person has to type it).
QString accessPointPromptText(const QString& port, const QString& askText, const QString& apPassword);

}  // namespace kf
