#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kf {

// Where log lines go: the main window's log pane, or standard output in the
// headless line mode.
class LogPane {
public:
    virtual ~LogPane() = default;
    virtual int lineCount() const = 0;
    virtual void clear() = 0;
    virtual void appendLine(const QString& line) = 0;
    // A line an outside tool is still writing, such as a progress bar redrawn
    // in place: each call shows `line` in place of the live line before it,
    // as long as no other line came after that one; with `open` false the
    // line is finished and the next one starts below it.
    virtual void writeLiveLine(const QString& line, bool open) = 0;
    // Finishes the live line, if any, as it stands.
    virtual void endLiveLine() = 0;
};

// The pane is cleared as a whole, never trimmed, once it holds this many lines.
inline constexpr int kMaxLogLines = 2000;

// Appends one line when the switch is on or the line is forced; clears the
// pane first when it is full. Control characters in the text are shown as
// \xNN (visibleText), so the text stays one line.
void addLogLine(LogPane* pane, bool enabled, const QString& text, bool force);

// Shows every line also somewhere else (standard output in the line mode).
// A live line goes to `liveEcho` while it changes (a null line with `open`
// false when it ends as it stands); without one, it is echoed once, when
// finished by a last text.
class EchoLogPane final : public LogPane {
public:
    using LiveEcho = std::function<void(const QString& line, bool open)>;
    EchoLogPane(std::unique_ptr<LogPane> inner, std::function<void(const QString&)> echo,
                LiveEcho liveEcho = {})
        : inner_(std::move(inner)), echo_(std::move(echo)), liveEcho_(std::move(liveEcho)) {}
    int lineCount() const override { return inner_->lineCount(); }
    void clear() override { inner_->clear(); }
    void appendLine(const QString& line) override
    {
        inner_->appendLine(line);
        echo_(line);
    }
    void writeLiveLine(const QString& line, bool open) override
    {
        inner_->writeLiveLine(line, open);
        if (liveEcho_)
            liveEcho_(line, open);
        else if (!open)
            echo_(line);
    }
    void endLiveLine() override
    {
        inner_->endLiveLine();
        if (liveEcho_)
            liveEcho_(QString(), false);
    }

private:
    std::unique_ptr<LogPane> inner_;
    std::function<void(const QString&)> echo_;
    LiveEcho liveEcho_;
};

// Collects lines in memory (tests, and output captured before a window exists).
class StringListLogPane final : public LogPane {
public:
    int lineCount() const override { return static_cast<int>(lines.size()); }
    void clear() override { lines.clear(); }
    void appendLine(const QString& line) override
    {
        lines.push_back(line);
        liveOpen_ = false;
    }
    void writeLiveLine(const QString& line, bool open) override
    {
        if (liveOpen_ && !lines.isEmpty())
            lines.back() = line;
        else
            lines.push_back(line);
        liveOpen_ = open;
    }
    void endLiveLine() override { liveOpen_ = false; }
    QStringList lines;

private:
    bool liveOpen_ = false;
};

}  // namespace kf
