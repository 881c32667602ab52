#pragma once

#include "linemode.h"

#include <variant>
#include <vector>

namespace kf {

// One option of the command line: the parser and --help both read it.
struct LineOptionRow {
    QString name;
    QString valueName;  // empty: a switch
    QString help;
    // What it sets; a list is given comma-separated ("COM3,COM4").
    std::variant<bool LineOptions::*, QString LineOptions::*, QStringList LineOptions::*> field;
    bool hidden = false;  // between the processes of --ports only, not for people
};

// Every option, in the order --help lists them. A new option is one row
// here (and its field in LineOptions).
const std::vector<LineOptionRow>& lineOptionTable();

// One exit code, or a range of them, and what it means.
struct ExitCodeRow {
    QString codes;
    QString meaning;
};
const std::vector<ExitCodeRow>& exitCodeTable();

// What --help prints: the usage, every option and every exit code.
QString helpText();
// What --version prints: the tool's version and the firmware it carries.
QString versionText();

}  // namespace kf
