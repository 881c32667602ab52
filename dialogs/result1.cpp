#include "result1.h"

#include "formstyle.h"

#include <QLabel>
#include <QPushButton>

namespace kf {

using namespace form;

namespace {
constexpr int kWidth = 459;
constexpr int kHeight = 186;
constexpr int kButtonPanelHeight = 37;
constexpr int kVerdictHeight = 96;

QLabel* makeCentredLabel(QWidget* parent, int pixelSize, QRect where)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(tahomaFont(pixelSize));
    label->setGeometry(where);
    return label;
}
}  // namespace

TResultDlg::TResultDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Res"));
    setFixedSize(kWidth, kHeight);

    const int panelHeight = kHeight - kButtonPanelHeight;
    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setGeometry(0, 0, kWidth, panelHeight);
    ST1 = makeCentredLabel(Panel2, 64, QRect(0, 0, kWidth, kVerdictHeight));
    ST2 = makeCentredLabel(Panel2, 13, QRect(0, kVerdictHeight, kWidth, panelHeight - kVerdictHeight));
    setTextColor(*ST2, colors::black);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(0, panelHeight, kWidth, kButtonPanelHeight);
    Button1 = new QPushButton(QStringLiteral("OK"), Panel1);
    Button1->setGeometry(195, 5, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TResultDlg::setVerdict(bool ok)
{
    ST1->setText(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    setTextColor(*ST1, ok ? colors::blue : colors::red);
}

}  // namespace kf
