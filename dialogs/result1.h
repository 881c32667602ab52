#pragma once

#include <QDialog>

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

    QFrame* Panel2;
    QLabel* ST1;
    QLabel* ST2;
    QFrame* Panel1;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void arrange();
};

}  // namespace kf
