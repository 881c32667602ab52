/*
 * Shows the prompt and remembers which lines of Memo1 hold secrets, so that a masked copy of the
 * text can be made later. The recorded line numbers are not adjusted afterwards: text added later
 * has to go below them, not above or between.
 */
#include "msgdlg1.h"

#include "formstyle.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <QPushButton>

namespace kf {

using namespace form;

namespace {
QLabel* makeMessageLabel(QWidget* parent, int y)
{
    auto* label = new QLabel(parent);
    label->setFont(tahomaFont(13));
    label->move(9, y);
    return label;
}
}  // namespace

TMsg1Dlg::TMsg1Dlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("ダイアログ"));
    setFixedSize(384, 214);
    centreOnScreen(*this);
    setBackground(*this, colors::cream);

    Panel1 = makeLoweredPanel(this);
    Panel1->setGeometry(0, 0, 384, 175);

    lMessage1 = makeMessageLabel(Panel1, 17);
    lMessage2 = makeMessageLabel(Panel1, 67);

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setReadOnly(true);
    Memo1->setFont(gothicFont(13));
    setBackground(*Memo1, colors::cream);
    setTextColor(*Memo1, colors::navy);
    Memo1->setGeometry(1, 175 - 1 - 54, 382, 54);

    OKBtn = form::makeButton(this, QStringLiteral("OK"), QPoint(78, 181));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    CancelBtn = form::makeButton(this, QStringLiteral("キャンセル"), QPoint(230, 181));
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TMsg1Dlg::appendSecretLine(const QString& label, const QString& secret)
{
    const int first = Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
    Memo1->appendPlainText(label + secret);
    // A secret with line breaks takes several blocks. With two lines present and one break in the
    // secret, first is 2 and count is 4 - 2 = 2.
    secretLines_.append({first, Memo1->document()->blockCount() - first, label});
}

QString TMsg1Dlg::memoWithoutSecrets() const
{
    QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    // From the last, so that removed lines do not shift the earlier ones.
    for (auto secret = secretLines_.crbegin(); secret != secretLines_.crend(); ++secret) {
        // The upper bound keeps the removal within the text if the box now holds fewer lines than
        // were recorded.
        lines.remove(secret->first, std::min<qsizetype>(secret->count, lines.size() - secret->first));
        // One masked line replaces all lines of the secret, and its fixed length does not tell how
        // long the secret was.
        lines.insert(secret->first, secret->label + QStringLiteral("********"));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace kf
