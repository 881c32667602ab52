#pragma once

#include "passwords.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kf {

// Edits the two passwords; shown through the prompter, created for one use.
class TPasswordDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(const TPasswords& current, QWidget* parent = nullptr);

    TPasswords passwords() const;

    QLineEdit* EFApPassword;
    QLineEdit* EFUploadPassword;
    QCheckBox* CBShowPassword;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    void updateOk();
    void CBShowPasswordClick(bool show);
};

}  // namespace kf
