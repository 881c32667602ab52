#include "result1.h"

#include "formstyle.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace kf {

using namespace form;

namespace {
constexpr int kWidth = 459;
constexpr int kHeight = 186;
constexpr int kButtonPanelHeight = 37;
constexpr int kVerdictHeight = 96;

QLabel* makeCentredLabel(QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(tahomaFont(pixelSize));
    return label;
}
}  // namespace

TResultDlg::TResultDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Res"));

    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ST1 = makeCentredLabel(Panel2, 64);
    ST2 = makeCentredLabel(Panel2, 13);
    setTextColor(*ST2, colors::black);
    // A cause with its advice may be longer than the window is wide.
    ST2->setWordWrap(true);

    Panel1 = new QFrame(this);
    Button1 = form::makeButton(Panel1, QStringLiteral("OK"), QPoint(195, 5));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    arrange();
}

void TResultDlg::arrange()
{
    // The explanation starts right under the verdict's line. Fonts standing
    // in for the designed ones may need taller lines; the window then grows
    // rather than cut the explanation off.
    const int st2Top = std::min(kVerdictHeight, ST1->fontMetrics().height());
    const int panelHeight = std::max(kHeight - kButtonPanelHeight, st2Top + ST2->heightForWidth(kWidth));
    setFixedSize(kWidth, panelHeight + kButtonPanelHeight);
    Panel2->setGeometry(0, 0, kWidth, panelHeight);
    ST1->setGeometry(0, 0, kWidth, kVerdictHeight);
    ST2->setGeometry(0, st2Top, kWidth, panelHeight - st2Top);
    Panel1->setGeometry(0, panelHeight, kWidth, kButtonPanelHeight);
}

void TResultDlg::showEvent(QShowEvent* event)
{
    arrange();
    QDialog::showEvent(event);
}

void TResultDlg::setVerdict(bool ok)
{
    ST1->setText(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    setTextColor(*ST1, ok ? colors::blue : colors::red);
}

}  // namespace kf
