#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kf {

// Modal OK/Cancel prompt with two message lines and a small read-only text
// box; OK (Accepted) means go on, anything else means stop.
class TMsg1Dlg final : public QDialog {
    Q_OBJECT
public:
    explicit TMsg1Dlg(QWidget* owner);

    QFrame* Panel1;
    QLabel* lMessage1;
    QLabel* lMessage2;
    QPlainTextEdit* Memo1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

}  // namespace kf
