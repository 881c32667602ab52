/*
 * Lays out one radio button per item and gives each its list position as its id in the button
 * group. The other methods work through those ids and keep no index of their own.
 */
#include "radiogroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kf {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        buttons_->addButton(b, i);
        layout->addWidget(b);
    }
}

int RadioGroup::itemIndex() const
{
    return buttons_->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // button() returns null for an id it doesn't know, so -1 or a position past the end falls
    // through to clearing the choice.
    if (QAbstractButton* b = buttons_->button(index)) {
        b->setChecked(true);
        return;
    }
    // Exclusive groups refuse to uncheck their last button directly.
    if (QAbstractButton* current = buttons_->checkedButton()) {
        buttons_->setExclusive(false);
        current->setChecked(false);
        // Exclusivity must come back, or later clicks could leave several buttons checked.
        buttons_->setExclusive(true);
    }
}

int RadioGroup::count() const
{
    return static_cast<int>(buttons_->buttons().size());
}

QString RadioGroup::itemText(int index) const
{
    const QAbstractButton* b = buttons_->button(index);
    return b ? b->text() : QString();
}

}  // namespace kf
