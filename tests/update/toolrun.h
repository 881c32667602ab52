#pragma once

#include "logpane.h"
#include "processlife.h"
#include "toolrunner.h"

#include <QFile>
#include <QStringList>
#include <QTimer>
#include <algorithm>

namespace kf::test {

// One RunToolCommand with every hook recorded.
struct ToolRun {
    StringListLogPane memo;
    QStringList forced;
    QStringList output;
    bool espotaOk = true;
    bool errorReported = false;
    int wifiChecks = 0;
    std::optional<bool> wifiResult = true;  // nothing: the check cannot run
    QString lastDot;

    ToolExit exit;

    bool operator()(const ToolCommand& command, bool withMemo = true, std::optional<uint32_t> start = {},
                    Millis deadline = Millis(0))
    {
        ToolRunHooks hooks;
        hooks.logMemo = withMemo ? &memo : nullptr;
        hooks.espotaOk = &espotaOk;
        hooks.errorReported = &errorReported;
        hooks.checkWiFiAddress = [this] { ++wifiChecks; return wifiResult; };
        hooks.addForcedLog = [this](const QString& l) { forced << l; };
        hooks.showDot = [this](const QString& d) { lastDot = d; };
        hooks.deadlineStart = start;
        hooks.deadline = deadline;
        hooks.exit = &exit;
        return RunToolCommand(command, output, hooks);
    }
};

// Waits (bounded) until none of the processes whose ids the files hold runs;
// nothing signals their end to this program, so the condition is looked at
// every 20 ms.
inline bool allEnded(const QStringList& pidFiles)
{
    const auto alive = [](const QString& pidFile) {
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) && processAlive(f.readAll().trimmed().toLongLong());
    };
    QTimer look;
    look.start(20);
    return appClock().waitExternalUntil([&] { return std::none_of(pidFiles.begin(), pidFiles.end(), alive); },
                                        Millis(5000));
}

}  // namespace kf::test
