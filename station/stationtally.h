#pragma once

#include "tilestate.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <set>

namespace kf {

// The station's running figures over every tile. OK and NG count the runs
// as the operator saw them; the first-pass yield counts boards: a board's
// first run only (a retry, or a serial number seen before, is the same
// board again). Boards per hour: the boards written OK, over the time since
// the first start.
class StationTally {
public:
    void startedAt(uint32_t tick);
    void add(const BoardResult& result, bool retry);

    int ok() const { return ok_; }
    int ng() const { return ng_; }
    std::optional<double> firstPassYield() const;  // 0 … 1; none before a board
    std::optional<double> boardsPerHour(uint32_t nowTick) const;

    // "OK 3 / NG 1　直行率 75.0%　12.5 台/時"
    QString text(uint32_t nowTick) const;

private:
    std::optional<uint32_t> start_;
    int ok_ = 0;
    int ng_ = 0;
    int boards_ = 0;
    int firstPassOk_ = 0;
    std::set<QString> serials_;
};

}  // namespace kf
