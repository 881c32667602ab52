/*
 * Builds a dialog of checkable port lines and reports the ticked ones. The check states in the
 * list are the only record of the choice: ports() reads them afresh on each call. Whenever an item
 * changes, updateCount() derives the count text and the state of the OK button from that result.
 */
#include "portchooser.h"

#include "linemode.h"
#include "portlines.h"
#include "uifonts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kf {

TPortChooserDlg::TPortChooserDlg(const QStringList& lines, const QStringList& chosen, const QStringList& busy,
                                 QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ステーションのポート選択"));
    setFont(gothicFont(18));
    auto* box = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("書き込むポートを選んでください（最大%1ポート）").arg(kMaxStationPorts), this);
    head->setWordWrap(true);
    box->addWidget(head);
    LBPorts = new QListWidget(this);
    for (const QString& line : lines) {
        // A busy port is left out even if it is in `chosen`, so ports() cannot return it.
        const QString port = portNameOfLine(line);
        if (busy.contains(port))
            continue;
        auto* item = new QListWidgetItem(line, LBPorts);
        // The bare port name travels with the item, because the visible line holds more than that;
        // ports() returns this value.
        item->setData(Qt::UserRole, port);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Set for unticked ports too: an item without a check state shows no box.
        item->setCheckState(chosen.contains(port) ? Qt::Checked : Qt::Unchecked);
    }
    box->addWidget(LBPorts);
    STCount = new QLabel(this);
    box->addWidget(STCount);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only now that STCount and Buttons exist, as the slot uses both. The ticks set
    // while filling went unseen, hence the direct call below.
    connect(LBPorts, &QListWidget::itemChanged, this, &TPortChooserDlg::updateCount);
    // Space ticks the current line: the list is usable without a mouse.
    updateCount();
    resize(520, 420);
}

QStringList TPortChooserDlg::ports() const
{
    QStringList out;
    for (int i = 0; i < LBPorts->count(); ++i)
        if (LBPorts->item(i)->checkState() == Qt::Checked)
            out << LBPorts->item(i)->data(Qt::UserRole).toString();
    return out;
}

void TPortChooserDlg::updateCount()
{
    const qsizetype n = ports().size();
    STCount->setText(n > kMaxStationPorts ? QStringLiteral("%1ポート選択中: 最大%2ポートです").arg(n).arg(kMaxStationPorts)
                                          : QStringLiteral("%1ポート選択中").arg(n));
    // Ticking past the limit is possible, but OK stays disabled until the count is back in range.
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(n >= 1 && n <= kMaxStationPorts);
}

}  // namespace kf
