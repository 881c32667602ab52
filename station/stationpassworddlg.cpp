#include "stationpassworddlg.h"

#include "uifonts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kf {

TStationPasswordDlg::TStationPasswordDlg(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode)
{
    setWindowTitle(mode == Mode::Unlock ? QStringLiteral("ステーションのロック解除")
                                        : QStringLiteral("ステーションのパスワード設定"));
    setFont(gothicFont(18));
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EFPassword = new QLineEdit(this);
    EFPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("パスワード:"), EFPassword);
    EFAgain = new QLineEdit(this);
    EFAgain->setEchoMode(QLineEdit::Password);
    if (mode == Mode::Choose)
        form->addRow(QStringLiteral("もう一度:"), EFAgain);
    else
        EFAgain->hide();
    box->addLayout(form);
    STHint = new QLabel(this);
    STHint->setWordWrap(true);
    box->addWidget(STHint);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(EFPassword, &QLineEdit::textChanged, this, &TStationPasswordDlg::updateOk);
    connect(EFAgain, &QLineEdit::textChanged, this, &TStationPasswordDlg::updateOk);
    updateOk();
}

QString TStationPasswordDlg::password() const
{
    return EFPassword->text();
}

void TStationPasswordDlg::updateOk()
{
    const bool same = mode_ == Mode::Unlock || EFPassword->text() == EFAgain->text();
    STHint->setText(same ? QString() : QStringLiteral("2つのパスワードが一致しません"));
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!EFPassword->text().isEmpty() && same);
}

}  // namespace kf
