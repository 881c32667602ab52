/*
 * Routes questions and modal windows to the prompter in force: the one installed by the innermost
 * PrompterOverride, or else the real screen. The screen prompter checks for a stop before it opens
 * anything and then declines without showing a window.
 */
#include "prompter.h"

#include "clock.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace kf {

namespace {
// Null means no override is in force. The object belongs to whoever installed it.
Prompter* g_prompter = nullptr;

QMessageBox::Icon toQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::Yes: return QMessageBox::Yes;
    case MsgButtons::Ok: break;
    }
    return QMessageBox::Ok;
}
}  // namespace

bool Prompter::answersExhausted() const
{
    return runStopSignal() != 0;
}

// A box with only Yes or only Ok gets that button, as it offers no way to decline.
MsgAnswer decliningAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::YesNo: return MsgAnswer::No;
    case MsgButtons::OkCancel: return MsgAnswer::Cancel;
    case MsgButtons::Yes: return MsgAnswer::Yes;
    case MsgButtons::Ok: break;
    }
    return MsgAnswer::Ok;
}

MsgAnswer ScreenPrompter::message(const MessageRequest& r)
{
    if (answersExhausted())
        return decliningAnswer(r.buttons);
    const QString caption = r.caption.isEmpty() ? QApplication::applicationDisplayName() : r.caption;
    QMessageBox box(toQt(r.icon), caption, r.text, toQt(r.buttons), r.owner);
    switch (box.exec()) {
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Ok: return MsgAnswer::Ok;
    // Reached by Cancel, or by a result that is none of the buttons above; either way the question
    // counts as declined.
    default: return r.buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
    }
}

int ScreenPrompter::exec(QDialog& dialog)
{
    if (answersExhausted())
        return QDialog::Rejected;
    return dialog.exec();
}

void ScreenPrompter::beep()
{
    QApplication::beep();
}

Prompter& prompter()
{
    static ScreenPrompter screen;
    return g_prompter ? *g_prompter : screen;
}

// Remembers the one before, so overrides can be nested; they must end in reverse order, and p must
// outlive this object.
PrompterOverride::PrompterOverride(Prompter& p) : previous_(g_prompter)
{
    g_prompter = &p;
}

PrompterOverride::~PrompterOverride()
{
    g_prompter = previous_;
}

MsgAnswer showMessage(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons)
{
    return prompter().message({owner, text, caption, icon, buttons});
}

}  // namespace kf
