#include "result1.h"

#include "formstyle.h"

#include <QFontMetrics>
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
// Keeps the explanation off the panel's border, at the sides and below.
constexpr int kTextMargin = 8;

// A line may not start with these (Japanese line-breaking rules).
bool closingMark(QChar c)
{
    return QStringLiteral("。、）」』！？ー・ぁぃぅぇぉっゃゅょァィゥェォッャュョ%)]:,.").contains(c);
}

// ... nor end with these.
bool openingMark(QChar c)
{
    return QStringLiteral("「『（([").contains(c);
}

bool latinWordPart(QChar c)
{
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u'/');
}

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
    ST2->setContentsMargins(kTextMargin, 0, kTextMargin, kTextMargin);
    setTextColor(*ST2, colors::black);
    // A cause with its advice may be longer than the window is wide.
    ST2->setWordWrap(true);

    Panel1 = new QFrame(this);
    Button1 = form::makeButton(Panel1, QStringLiteral("OK"), QPoint(195, 5));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    arrange();
}

QString evenLines(const QString& paragraph, const QFontMetrics& metrics, int width)
{
    const int total = metrics.horizontalAdvance(paragraph);
    if (total <= width || width <= 0)
        return paragraph;
    // Room for the one mark or word part a line may take beyond its share.
    const int room = std::max(1, width - 2 * metrics.height());
    const int lines = (total + room - 1) / room;
    const int share = (total + lines - 1) / lines;
    QString out;
    QString line;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const QChar c = paragraph[i];
        const bool mayBreak = !line.isEmpty() && !closingMark(c) && !openingMark(line.back()) &&
                              !(latinWordPart(line.back()) && latinWordPart(c));
        if (mayBreak && metrics.horizontalAdvance(line + c) > share) {
            out += line + QLatin1Char('\n');
            line.clear();
        }
        line += c;
    }
    return out + line;
}

void TResultDlg::setExplanation(const QString& text)
{
    explanation_ = text;
    arrange();
}

void TResultDlg::arrange()
{
    const int textWidth = kWidth - 2 * kTextMargin;
    QStringList lines = explanation_.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = evenLines(line, ST2->fontMetrics(), textWidth);
    ST2->setText(lines.join(QLatin1Char('\n')));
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
