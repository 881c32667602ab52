#pragma once

#include <QDialog>
#include <QStringList>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kf {

class DropLineEdit;

// Asks for the path of one file: typed, browsed or dropped on the edit box.
// The window only collects the path; its caller validates it.
class TInputDlg1 final : public QDialog {
    Q_OBJECT
public:
    explicit TInputDlg1(QWidget* owner);

    // Set by the caller before showing the window.
    QString FileFilter;   // name filter of the browse dialog, e.g. "Tools (*.exe)"
    QStringList FileExt;  // extensions (no dot) a dropped file may have

    // Event handlers, public so the window's behaviour can be driven directly.
    void SB1Click();
    void FD1Drop(const QStringList& files);
    void URLClick();
    // The line above the prompt, saying why the window asks (a file that is
    // missing or cannot run); the middle of a long path gives way.
    void showProblem(const QString& text);

    QFrame* Panel2;
    QFrame* Panel3;
    QLabel* ST1;
    DropLineEdit* EF1;
    QToolButton* SB1;
    QLabel* ST2;
    QLabel* URL;
    QLabel* STProblem;  // above the prompt; hidden unless a problem is shown
    QLabel* ST3;        // below the address; hidden unless the caller offers a path
    QFrame* Panel1;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// True when the text after the last "." of path equals one of exts, ignoring case.
bool hasExtension(const QString& path, const QStringList& exts);

}  // namespace kf
