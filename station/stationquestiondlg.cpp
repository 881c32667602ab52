#include "stationquestiondlg.h"

#include "uifonts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kf {

TStationQuestionDlg::TStationQuestionDlg(const QString& port, const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(port + QStringLiteral(" - OTA経由のアップデート開始"));
    setFont(gothicFont(24));
    auto* box = new QVBoxLayout(this);
    STQuestion = new QLabel(text, this);
    STQuestion->setTextFormat(Qt::PlainText);
    STQuestion->setWordWrap(true);
    box->addWidget(STQuestion);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* b : Buttons->buttons())
        b->setMinimumHeight(48);
    Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    box->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace kf
