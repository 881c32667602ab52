#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;

namespace kf {

// Where log lines go: the main window's log pane, or standard output in the
// headless line mode.
class LogPane {
public:
    virtual ~LogPane() = default;
    virtual int lineCount() const = 0;
    virtual void clear() = 0;
    virtual void appendLine(const QString& line) = 0;
};

// The pane is cleared as a whole, never trimmed, once it holds this many lines.
inline constexpr int kMaxLogLines = 2000;

// Appends one line when the switch is on or the line is forced; clears the
// pane first when it is full.
void addLogLine(LogPane* pane, bool enabled, const QString& text, bool force);

// A log pane over a plain-text edit control.
class MemoLogPane final : public LogPane {
public:
    explicit MemoLogPane(QPlainTextEdit& memo) : memo_(memo) {}
    int lineCount() const override;
    void clear() override;
    void appendLine(const QString& line) override;

private:
    QPlainTextEdit& memo_;
};

// Collects lines in memory (tests, and output captured before a window exists).
class StringListLogPane final : public LogPane {
public:
    int lineCount() const override { return static_cast<int>(lines.size()); }
    void clear() override { lines.clear(); }
    void appendLine(const QString& line) override { lines.push_back(line); }
    QStringList lines;
};

}  // namespace kf
