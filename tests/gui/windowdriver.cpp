#include "windowdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace kf::test {

namespace {
// Often enough that a short-lived window (the upload's progress) is seen.
constexpr int kLookIntervalMs = 20;

bool onScreen(const QWidget& w)
{
    return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
}

QString describe(const QWidget& w)
{
    QString text = QString::fromLatin1(w.metaObject()->className()) + QStringLiteral(" \"") + w.windowTitle() +
                   QStringLiteral("\"");
    for (const QLabel* label : w.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            text += QStringLiteral(" ") + label->text();
    return text;
}
}  // namespace

WindowDriver::WindowDriver()
{
    connect(&timer_, &QTimer::timeout, this, &WindowDriver::look);
    timer_.start(kLookIntervalMs);
}

void WindowDriver::look()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The handlers are asked before the modal test, so they serve non-modal windows too.
        if (!onScreen(*w) || handle(*w) || !w->isModal())
            continue;
        unexpected << describe(*w);
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }
}

// True when a handler knows this kind of window. The newest handler is
// asked first; one that is not done with the window passes it on to the
// older ones.
bool WindowDriver::handle(QWidget& window)
{
    bool known = false;
    for (auto h = handlers_.rbegin(); h != handlers_.rend(); ++h) {
        if (!window.metaObject()->inherits(h->type))
            continue;
        known = true;
        if (h->done.contains(&window))
            return true;
        if (h->act(window)) {
            h->done << &window;
            return true;
        }
    }
    return known;
}

void click(QAbstractButton* button)
{
    // A failed ASSERT leaves this function alone; the calling test runs on.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void screenshot(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KF_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name))) << name.toStdString();
}

}  // namespace kf::test
