#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kf {

// The program (and its leading arguments) that runs a Python script.
struct Interpreter {
    QString program;
    QStringList arguments;
};

bool isPythonScript(const QString& path);

// Python 3 as found on the search path: python3 here; on Windows the
// launcher ("py -3"), else "python". Nothing when none is installed.
std::optional<Interpreter> pythonInterpreter();

// The interpreter a script's "#!" line names (for "/usr/bin/env NAME": that
// name) when it is not there; empty when nothing is missing, or where the
// system reads no such line (Windows).
QString missingScriptInterpreter(const QString& path);

// Why the program at `path` cannot be started, as one Japanese line for the
// log; empty when it can. A Python script needs Python 3; anything else must
// be an executable file, and a script's "#!" interpreter must be there.
QString launchProblem(const QString& path);

// The uploader that comes with the tool ("kf-espota", on Windows
// "kf-espota.exe"), beside the executable at `executablePath`; empty when it
// is not there or cannot run.
QString bundledUploader(const QString& executablePath);
QString bundledUploaderName();

}  // namespace kf
