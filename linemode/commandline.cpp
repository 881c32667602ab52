#include "commandline.h"

#include "firmware.h"
#include "versioninfo.h"

namespace kf {

namespace {
constexpr qsizetype kHelpColumn = 24;

QString row(const QString& left, const QString& right)
{
    const QString lead = QStringLiteral("  ") + left;
    return (lead.size() < kHelpColumn ? lead.leftJustified(kHelpColumn) : lead + QLatin1Char(' ')) + right +
           QLatin1Char('\n');
}
}  // namespace

const std::vector<LineOptionRow>& lineOptionTable()
{
    static const std::vector<LineOptionRow> rows{
        {"headless", {}, "no windows: the log goes to standard output, prompts are answered on the terminal",
         &LineOptions::headless},
        {"port", "PORT", "the board's port: COM5, 5, or a device path (a port that is not there is an error)",
         &LineOptions::port},
        {"uploader", "PATH", "the uploader to run (without it: the settings', else kf-espota beside the tool)",
         &LineOptions::uploader},
        {"yes", {}, "answer every prompt with OK / Yes", &LineOptions::yes},
        {"verbose", {}, "also the diagnostic log lines, the link's included", &LineOptions::verbose},
        {"loop", {}, "board after board (with --headless)", &LineOptions::loop},
        {"record", "FILE", "the production record's file instead of KestrelFlash/records.csv", &LineOptions::record},
        {"record-db", "CONNINFO",
         "also record in the line's PostgreSQL server: a libpq connection string or service name "
         "(else [Record] Database; the password goes in .pgpass)",
         &LineOptions::recordDb},
        {"record-sync", {}, "send the rows kept for the line's server, and end (exit 0: none left)",
         &LineOptions::recordSync},
        {"report", {}, "print the shift report (yield, NG by cause, cycle time) from the line's server or records.csv, and end",
         &LineOptions::report},
        {"from", "TIME", "--report: runs from this time on (2027-01-04T08:00)", &LineOptions::from},
        {"to", "TIME", "--report: runs before this time", &LineOptions::to},
        {"join-ap", {}, "join the PC to the board's access point by itself (NetworkManager)", &LineOptions::joinAp},
        {"json", {}, "events as JSON lines on standard output, the log on standard error", &LineOptions::json},
        {"station", "NAME", "the station's name in the record (else the settings' Station)", &LineOptions::station},
        {"serial-prompt", {}, "ask for each board's serial number (a barcode scanner types it)",
         &LineOptions::serialPrompt},
        {"ports", "LIST", "a board on each of these ports at once: COM3,COM4 (needs --yes, or --station-window)", &LineOptions::ports},
        {"wifi", "LIST", "one Wi-Fi interface per port, in the ports' order (with --join-ap)", &LineOptions::wifi},
        {"station-window", {}, "the station window: a tile per port of --ports (or chosen in it), up to 8",
         &LineOptions::stationWindow},
        {"start", {}, "(with --station-window) start every tile at once", &LineOptions::start},
        {"wifi-turn", "FILE", "the Wi-Fi turn's lock", &LineOptions::wifiTurn, true},
        {"wifi-device", "NAME", "this port's Wi-Fi interface", &LineOptions::wifiDevice, true},
        {"station-port", {}, "this process writes one port of a --ports run", &LineOptions::stationPort, true},
        {"help", {}, "show this help and end", &LineOptions::help},
        {"version", {}, "show the version and the carried firmware, and end", &LineOptions::version},
    };
    return rows;
}

const std::vector<ExitCodeRow>& exitCodeTable()
{
    static const std::vector<ExitCodeRow> rows{
        {"0", "written and verified (--loop: every board written)"},
        {"1", "aborted: the board reported a failure, version mismatch, no connection"},
        {"2", "no report from the board in time"},
        {"3", "uploader error"},
        {"4", "the write did not start (no access-point information, prompt declined)"},
        {"5", "--loop, --ports: at least one board not written (the tally says which)"},
        {"6", "--loop, --ports: the production record cannot be written (before the first board)"},
        {"7", "--serial-prompt: no serial number came (the input ended)"},
        {"8", "--ports: a port's process ended without its result"},
        {"9", "--record-sync: rows are left that the line's server did not take"},
        {"11-18", "identification failed: 11 program path, 12 no board, 13 ROM version unreadable,"},
        {"", "14 other firmware family, 15 model name unreadable, 16 other model, 17 no target ID,"},
        {"", "18 no uploader"},
        {"19", "the board's mode could be recorded nowhere: nothing was written to the board"},
        {"64", "bad usage, or no display without --headless"},
        {"128+N", "signal N ended the run: 129 SIGHUP, 130 SIGINT, 143 SIGTERM"},
    };
    return rows;
}

QString helpText()
{
    QString text = QStringLiteral("usage: KestrelFlashV103 [options]\n"
                                  "Writes the carried firmware into the interface board over its access point.\n"
                                  "\noptions:\n");
    for (const LineOptionRow& o : lineOptionTable()) {
        if (o.hidden)
            continue;
        QString option = QStringLiteral("--") + o.name;
        if (!o.valueName.isEmpty())
            option += QLatin1Char(' ') + o.valueName;
        text += row(option, o.help);
    }
    text += QStringLiteral("\nexit codes:\n");
    for (const ExitCodeRow& e : exitCodeTable())
        text += row(e.codes, e.meaning);
    return text;
}

QString versionText()
{
    return ReadVersionString(7) + QLatin1Char(' ') + ReadVersionString(2) + QStringLiteral(" (firmware ") +
           carriedFirmwareVersion() + QStringLiteral(")\n");
}

}  // namespace kf
