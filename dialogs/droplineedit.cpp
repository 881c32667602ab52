/*
 * Takes drags that carry at least one local file and leaves the rest, such as plain text, to the
 * stock line edit. The three drag handlers all ask droppedFiles(), so what is accepted while
 * hovering matches what filesDropped then reports.
 */
#include "droplineedit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace kf {

QStringList droppedFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // Web links are skipped; a drag of nothing else gives an empty list and counts as no file
        // drop.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

DropLineEdit::DropLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setAcceptDrops(true);
}

void DropLineEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        QLineEdit::dragEnterEvent(event);
    else
        event->acceptProposedAction();
}

void DropLineEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        QLineEdit::dragMoveEvent(event);
    else
        event->acceptProposedAction();
}

void DropLineEdit::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedFiles(event->mimeData());
    if (paths.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

}  // namespace kf
