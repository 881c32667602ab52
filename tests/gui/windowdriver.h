#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;

namespace kf::test {

// Plays the user in front of the real windows: it looks at the program's
// windows on the screen every few milliseconds and, once a window of a kind
// it was told about is shown, runs that kind's handler. A modal window no
// handler knows is noted and closed, so an unforeseen box fails the test
// instead of blocking it.
class WindowDriver final : public QObject {
public:
    WindowDriver();

    // The handler returns true once it is done with that window; false to be
    // asked again at the next look (the window is not in the wanted state yet),
    // after the older handlers of its kind have been asked. The newest
    // handler of a kind is asked first.
    template <class W>
    void on(std::function<bool(W&)> handler)
    {
        handlers_.push_back({&W::staticMetaObject, [handler](QWidget& w) { return handler(static_cast<W&>(w)); }, {}});
    }

    // Titles and texts of the modal windows nobody expected.
    QStringList unexpected;

private:
    struct Handler {
        const QMetaObject* type;
        std::function<bool(QWidget&)> act;
        QList<QPointer<QWidget>> done;
    };

    void look();
    bool handle(QWidget& window);

    std::vector<Handler> handlers_;
    QTimer timer_;
};

// A left click on the button, as the mouse gives it.
void click(QAbstractButton* button);

// Saves the window as drawn on the screen into $KF_SCREENSHOT_DIR/name; a run
// without that variable saves nothing.
void screenshot(QWidget& window, const QString& name);

}  // namespace kf::test
