#include "stationtally.h"

#include "clock.h"

namespace kf {

namespace {
// Too short a time gives a rate nobody can use.
constexpr uint32_t kRateAfterMs = 60'000;
}  // namespace

void StationTally::startedAt(uint32_t tick)
{
    if (!start_)
        start_ = tick;
}

void StationTally::add(const BoardResult& result, bool retry)
{
    (result.ok ? ok_ : ng_) += 1;
    const bool seen = !result.serial.isEmpty() && !serials_.insert(result.serial).second;
    if (retry || seen)
        return;
    ++boards_;
    firstPassOk_ += result.ok ? 1 : 0;
}

std::optional<double> StationTally::firstPassYield() const
{
    return boards_ == 0 ? std::nullopt : std::optional<double>(double(firstPassOk_) / boards_);
}

std::optional<double> StationTally::boardsPerHour(uint32_t nowTick) const
{
    if (!start_ || ok_ == 0)
        return std::nullopt;
    const uint32_t elapsed = ticksSince(*start_, nowTick);
    if (elapsed < kRateAfterMs)
        return std::nullopt;
    return ok_ * 3'600'000.0 / elapsed;
}

QString StationTally::text(uint32_t nowTick) const
{
    const auto fpy = firstPassYield();
    const auto rate = boardsPerHour(nowTick);
    return QStringLiteral("OK %1 / NG %2　直行率 %3　%4 台/時")
        .arg(ok_)
        .arg(ng_)
        .arg(fpy ? QString::number(*fpy * 100, 'f', 1) + QLatin1Char('%') : QStringLiteral("—"))
        .arg(rate ? QString::number(*rate, 'f', 1) : QStringLiteral("—"));
}

}  // namespace kf
