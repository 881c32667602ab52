#pragma once

#include <QLineEdit>
#include <QStringList>

class QMimeData;

namespace kf {

// An edit box that files can be dropped on; it reports their full paths and
// leaves what to do with them to its window.
class DropLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit DropLineEdit(QWidget* parent);

signals:
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The local file paths a drop carries, in order; empty for anything else.
QStringList droppedFiles(const QMimeData* data);

}  // namespace kf
