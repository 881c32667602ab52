#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace kf {

// A captioned group of mutually exclusive choices addressed by position.
class RadioGroup final : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

    int itemIndex() const;           // -1 when nothing is chosen
    void setItemIndex(int index);    // out of range: nothing chosen
    int count() const;
    QString itemText(int index) const;

private:
    QButtonGroup* buttons_;
};

}  // namespace kf
