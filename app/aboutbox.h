#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>

class QFrame;
class QPushButton;

namespace kf {

// An image that reports clicks (the version box's program icon).
class TClickImage final : public QLabel {
    Q_OBJECT
public:
    explicit TClickImage(QWidget* parent = nullptr) : QLabel(parent) {}
signals:
    void clicked();
protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// A label that reports double clicks.
class TDblClickLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();
protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// The version box. It lives for the whole run, so Ctrl-clicks on its icon
// add up over several showings; from the third on, every click switches the
// diagnostic logging on.
class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    using VersionReader = std::function<QString(int)>;
    using ModifierQuery = std::function<Qt::KeyboardModifiers()>;

    explicit TAboutBox(QWidget* parent = nullptr, const VersionReader& read = {});

    // What the service gesture switches on; set by the main window.
    void setServiceSwitch(std::function<void()> onServiceGesture) { serviceSwitch_ = std::move(onServiceGesture); }
    // Where the Ctrl state comes from: the keyboard's state now, or a test's.
    void setModifierQuery(ModifierQuery query) { modifiers_ = std::move(query); }

    void ProgramIconClick();
    void CommentsDblClick() {}

    int ctrlClicks() const { return FCtrlClicks; }

    QFrame* Panel1;
    TClickImage* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    TDblClickLabel* Comments;
    QPushButton* OKButton;

private:
    void buildControls();

    int FCtrlClicks = 0;
    std::function<void()> serviceSwitch_;
    ModifierQuery modifiers_;
};

}  // namespace kf
