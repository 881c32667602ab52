#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace kf {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, Yes };
enum class MsgAnswer { Ok, Cancel, Yes, No };

struct MessageRequest {
    QWidget* owner = nullptr;  // none: the box belongs to no window
    QString text;
    QString caption;           // empty: the system's default caption
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
};

// The one door through which every message box and every modal window of the
// program passes, so that a whole sequence can be answered by a script.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual MsgAnswer message(const MessageRequest& request) = 0;
    // Shows a modal window and returns its result code (QDialog::Accepted ...).
    virtual int exec(QDialog& dialog) = 0;
    // The system's simple beep.
    virtual void beep() = 0;
    // True once no answer can come any more (the input ended, the run is
    // stopping): a question that would be asked again until answered must
    // take its cancelling way instead.
    virtual bool answersExhausted() const;
};

// The answer a box gets when nobody can give one: No, Cancel, or its only button.
MsgAnswer decliningAnswer(MsgButtons buttons);

// Real windows on the screen. Once the run is stopping nothing is shown any
// more (a modal window would hold the close): every question is declined.
class ScreenPrompter final : public Prompter {
public:
    MsgAnswer message(const MessageRequest& request) override;
    int exec(QDialog& dialog) override;
    void beep() override;
};

Prompter& prompter();

// Installs a prompter for the lifetime of this object.
class PrompterOverride {
public:
    explicit PrompterOverride(Prompter& p);
    ~PrompterOverride();
    PrompterOverride(const PrompterOverride&) = delete;
    PrompterOverride& operator=(const PrompterOverride&) = delete;

private:
    Prompter* previous_;
};

// Shorthand for the common case.
MsgAnswer showMessage(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons = MsgButtons::Ok);

}  // namespace kf
