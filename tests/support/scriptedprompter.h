#pragma once

#include "prompter.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace kf::test {

// Answers message boxes and modal windows from a script and records what was
// shown, so that a whole sequence can run without a person.
class ScriptedPrompter final : public Prompter {
public:
    using DialogScript = std::function<int(QDialog&)>;

    MsgAnswer message(const MessageRequest& request) override
    {
        messages.push_back(request);
        if (answers.empty())
            return defaultAnswer(request.buttons);
        const MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }

    int exec(QDialog& dialog) override
    {
        shownDialogs.push_back(dialog.metaObject()->className());
        if (dialogs.empty())
            return QDialog::Rejected;
        DialogScript script = std::move(dialogs.front());
        dialogs.pop_front();
        return script(dialog);
    }

    void beep() override { ++beeps; }

    // A script that has run out answers no more: a question the program
    // would put again until answered takes its cancelling way, and the test
    // fails on what it sees instead of asking for ever.
    bool answersExhausted() const override
    {
        return (answers.empty() && dialogs.empty()) || Prompter::answersExhausted();
    }

    static MsgAnswer defaultAnswer(MsgButtons b)
    {
        switch (b) {
        case MsgButtons::YesNo: return MsgAnswer::No;
        case MsgButtons::Yes: return MsgAnswer::Yes;
        case MsgButtons::OkCancel: return MsgAnswer::Cancel;
        case MsgButtons::Ok: break;
        }
        return MsgAnswer::Ok;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : messages)
            out << m.text;
        return out;
    }

    std::deque<MsgAnswer> answers;       // for message boxes, in order
    std::deque<DialogScript> dialogs;    // for modal windows, in order
    std::vector<MessageRequest> messages;
    QStringList shownDialogs;
    int beeps = 0;
};

}  // namespace kf::test
