#pragma once

#include "logpane.h"

class QPlainTextEdit;

namespace kf {

// A log pane over a plain-text edit control.
class MemoLogPane final : public LogPane {
public:
    explicit MemoLogPane(QPlainTextEdit& memo) : memo_(memo) {}
    int lineCount() const override;
    void clear() override;
    void appendLine(const QString& line) override;
    void writeLiveLine(const QString& line, bool open) override;
    void endLiveLine() override { liveOpen_ = false; }

private:
    QPlainTextEdit& memo_;
    bool liveOpen_ = false;
};

}  // namespace kf
