#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kf {

// Modal OK/Cancel prompt with two message lines and a small read-only text
// box; OK (Accepted) means go on, anything else means stop.
class TMsg1Dlg final : public QDialog {
    Q_OBJECT
public:
    explicit TMsg1Dlg(QWidget* owner);

    // A line of Memo1 that ends in a secret (a password the person at the
    // window has to type). The window shows it; memoWithoutSecrets() gives
    // the box's text with every such secret masked, for any copy of the
    // prompt that someone other than that person may read.
    void appendSecretLine(const QString& label, const QString& secret);
    QString memoWithoutSecrets() const;

    QFrame* Panel1;
    QLabel* lMessage1;
    QLabel* lMessage2;
    QPlainTextEdit* Memo1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    struct SecretLine {
        int first;  // the secret's lines in Memo1
        int count;
        QString label;
    };
    QList<SecretLine> secretLines_;
};

}  // namespace kf
