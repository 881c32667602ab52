#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;

namespace kf {

// A port's question (the access point's prompt) for the person at the
// fixture: the port in its caption and first line, in letters read from a
// step away; OK goes on, キャンセル or Escape declines. Shown through the
// prompter, created for one use.
class TStationQuestionDlg final : public QDialog {
    Q_OBJECT
public:
    TStationQuestionDlg(const QString& port, const QString& text, QWidget* parent = nullptr);

    QLabel* STQuestion;
    QDialogButtonBox* Buttons;
};

}  // namespace kf
