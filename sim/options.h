#pragma once

#include "boardstate.h"

#include <QString>
#include <vector>

namespace sim {

// One line per option: "name" or "name=value". The same lines serve the
// simulator executable (as --name[=value]) and tests.
struct OptionSpec {
    QString name;
    QString valueName;  // empty: a switch
    QString help;
};

const std::vector<OptionSpec>& boardOptions();

// Applies one option line; false (with *error) for an unknown name or a bad value.
bool applyOption(SimConfig& config, const QString& line, QString* error = nullptr);

// Parses the board's IPv4 address: "127.x.y.z", or any unicast address where
// lo is the only network interface (the board's address must stay on this
// machine).
std::optional<uint32_t> parseBoardAddress(const QString& text);

}  // namespace sim
