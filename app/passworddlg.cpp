#include "passworddlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kf {

TPasswordDlg::TPasswordDlg(const TPasswords& current, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("パスワード設定"));
    EFApPassword = new QLineEdit(current.AccessPoint, this);
    EFUploadPassword = new QLineEdit(current.Upload, this);
    for (QLineEdit* e : {EFApPassword, EFUploadPassword}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(220);
        connect(e, &QLineEdit::textChanged, this, &TPasswordDlg::updateOk);
    }
    CBShowPassword = new QCheckBox(QStringLiteral("パスワードを表示する"), this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("アクセスポイントのパスワード"), EFApPassword);
    form->addRow(QStringLiteral("アップロード用パスワード"), EFUploadPassword);
    form->addRow(QString(), CBShowPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addLayout(buttons);

    connect(CBShowPassword, &QCheckBox::toggled, this, &TPasswordDlg::CBShowPasswordClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    updateOk();
}

TPasswords TPasswordDlg::passwords() const
{
    // text() gives the real characters whatever the echo mode. The order must match the fields of
    // TPasswords.
    return {EFApPassword->text(), EFUploadPassword->text()};
}

// The board's access point and its uploader both expect a password; an empty
// one is a slip, not a choice.
void TPasswordDlg::updateOk()
{
    OKBtn->setEnabled(!EFApPassword->text().isEmpty() && !EFUploadPassword->text().isEmpty());
}

void TPasswordDlg::CBShowPasswordClick(bool show)
{
    const auto mode = show ? QLineEdit::Normal : QLineEdit::Password;
    EFApPassword->setEchoMode(mode);
    EFUploadPassword->setEchoMode(mode);
}

}  // namespace kf
