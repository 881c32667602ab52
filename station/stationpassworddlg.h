#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kf {

// The station password: asked to unlock a running station (one field), or
// chosen anew (twice, both the same). Shown through the prompter.
class TStationPasswordDlg final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Unlock, Choose };
    explicit TStationPasswordDlg(Mode mode, QWidget* parent = nullptr);

    QString password() const;

    QLineEdit* EFPassword;
    QLineEdit* EFAgain;  // Choose only
    QLabel* STHint;
    QDialogButtonBox* Buttons;

private:
    void updateOk();
    Mode mode_;
};

}  // namespace kf
