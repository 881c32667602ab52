#include "terminalecho.h"

#include "uploaderoutput.h"

#include <algorithm>

namespace kf {

void TerminalEcho::line(const QString& text)
{
    endLive();
    write_(text + QLatin1Char('\n'));
}

void TerminalEcho::live(const QString& text, bool open)
{
    if (text.isNull()) {
        endLive();
        return;
    }
    if (redraw_)
        redrawn(text, open);
    else
        stepped(text, open);
}

void TerminalEcho::redrawn(const QString& text, bool open)
{
    if (!open && !open_) {
        line(text);  // a line finished at once
        return;
    }
    if (!open_ || text != shown_) {
        // Blanks cover what a longer line before left behind.
        const qsizetype blanks = std::max<qsizetype>(0, shown_.size() - text.size());
        write_(QLatin1Char('\r') + text + QString(blanks, QLatin1Char(' ')));
        shown_ = text;
    }
    open_ = true;
    if (!open)
        endLive();
}

void TerminalEcho::stepped(const QString& text, bool open)
{
    open_ = true;
    latest_ = text;
    const std::optional<int> percent = progressPercent(text);
    if (percent && (!tenth_ || *percent / 10 != *tenth_)) {
        tenth_ = *percent / 10;
        shown_ = text;
        write_(text + QLatin1Char('\n'));
    }
    if (!open)
        endLive();
}

void TerminalEcho::endLive()
{
    if (!open_)
        return;
    if (redraw_)
        write_(QStringLiteral("\n"));
    else if (latest_ != shown_)
        write_(latest_ + QLatin1Char('\n'));
    open_ = false;
    shown_.clear();
    latest_.clear();
    tenth_.reset();
}

}  // namespace kf
