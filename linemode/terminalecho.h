#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kf {

// The line mode's log as text. On a terminal a live line (the upload's
// progress) is redrawn on one line with a carriage return, and any other
// line starts below it. A pipe or a file would keep every redraw: there the
// live line is written as a line of its own once per tenth of its
// percentage, and once more as it ends when that last text was not shown.
class TerminalEcho {
public:
    TerminalEcho(std::function<void(const QString&)> write, bool redraw)
        : write_(std::move(write)), redraw_(redraw) {}
    void line(const QString& text);
    // As LogPane::writeLiveLine; a null text ends the live line as it stands.
    void live(const QString& text, bool open);

private:
    void redrawn(const QString& text, bool open);
    void stepped(const QString& text, bool open);
    void endLive();

    std::function<void(const QString&)> write_;
    bool redraw_;
    bool open_ = false;
    QString shown_;   // what the open live line shows (redraw), or the last text written of it
    QString latest_;  // the live line's last text, written or not
    std::optional<int> tenth_;  // the tenth of the percentage last written
};

}  // namespace kf
