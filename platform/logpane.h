#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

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

// Shows every line also somewhere else (standard output in the line mode).
class EchoLogPane final : public LogPane {
public:
    EchoLogPane(std::unique_ptr<LogPane> inner, std::function<void(const QString&)> echo)
        : inner_(std::move(inner)), echo_(std::move(echo)) {}
    int lineCount() const override { return inner_->lineCount(); }
    void clear() override { inner_->clear(); }
    void appendLine(const QString& line) override
    {
        inner_->appendLine(line);
        echo_(line);
    }

private:
    std::unique_ptr<LogPane> inner_;
    std::function<void(const QString&)> echo_;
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
