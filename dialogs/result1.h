#pragma once

#include <QDialog>

class QFontMetrics;
class QFrame;
class QLabel;
class QPushButton;

namespace kf {

// The update's outcome in very large letters with an explanation below.
class TResultDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TResultDlg(QWidget* owner);

    // ST1 shows "OK" in pure blue or "NG" in pure red.
    void setVerdict(bool ok);
    // The explanation in ST2: each line too long for the window is broken
    // into lines of even length (never one character left alone), and
    // never inside a word of Latin letters and digits or before a closing
    // mark.
    void setExplanation(const QString& text);
    const QString& explanation() const { return explanation_; }

    QFrame* Panel2;
    QLabel* ST1;
    QLabel* ST2;
    QFrame* Panel1;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void arrange();

    QString explanation_;
};

// A paragraph laid out in as few lines of at most `width` pixels as it
// needs, all about as long (see TResultDlg::setExplanation).
QString evenLines(const QString& paragraph, const QFontMetrics& metrics, int width);

}  // namespace kf
