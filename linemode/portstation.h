#pragma once

#include "linemode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace kf {

class TQS7DLKProgAppForm;

// --ports: a board on each port at once. This process only coordinates: it
// starts one line-mode process of this same program per port, gives every
// line they write its port, and tallies their exit codes. Each board's
// protocol stays on one thread of its own process; a fault, a pulled cable
// or a crash on one port never reaches another. With one Wi-Fi adapter the
// children take turns for the Wi-Fi steps (a lock file they share); with one
// adapter per port (--wifi) they do not wait for each other.
int runPortStation(TQS7DLKProgAppForm& form, const LineOptions& options);

// The command line of the child for one port: this run's options, with
// --port instead of --ports, and the Wi-Fi turn's lock file (one adapter) or
// the port's own adapter.
QStringList childArguments(const LineOptions& options, const QString& port, const QString& wifiTurnFile,
                           const QString& wifiDevice);

// The whole lines a child has written so far, each handed on without its
// end and taken out of `buffer`; with `all` (the child has ended) a last
// line without its end too.
void takeWholeLines(QByteArray& buffer, bool all, const std::function<void(const QByteArray&)>& take);

// The tally of a --ports run: "集計: 2ポート OK 1 / NG 1" and a row per port
// with its exit code.
QStringList portTallyLines(const std::map<QString, int>& codeByPort);

}  // namespace kf
