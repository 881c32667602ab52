/*
 * Builds the version box, fills its labels from numbered version strings and counts Ctrl-clicks on
 * the icon until they release a callback. The constructor creates the controls first, because the
 * texts are then written into those labels. Two small label classes turn mouse events into
 * signals, which buildControls() connects to the box's handlers. The click count lives in the
 * object and is not reset here, so closing the box keeps it.
 */
#include "aboutbox.h"

#include "uifonts.h"
#include "versioninfo.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace kf {

namespace {
constexpr int kClientWidth = 298;
constexpr int kClientHeight = 218;
constexpr int kLabelPixels = 12;
constexpr int kServiceClicks = 3;
const QColor kBlue(0, 0, 255);
const QColor kLimeGreen(50, 205, 50);

QLabel* colouredLabel(const QString& design, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(design, parent);
    l->setFont(gothicFont(kLabelPixels));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}
}  // namespace

void TClickImage::mouseReleaseEvent(QMouseEvent* e)
{
    // The click counts on release, and only if the pointer is still over the image, so dragging
    // off cancels it. Qt sends two releases for a double click, which therefore counts as two
    // clicks.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

void TDblClickLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    emit doubleClicked();
    QLabel::mouseDoubleClickEvent(e);
}

TAboutBox::TAboutBox(QWidget* parent, const VersionReader& read)
    : QDialog(parent), modifiers_([] { return QGuiApplication::queryKeyboardModifiers(); })
{
    buildControls();
    // The default argument is an empty function, and calling one would throw, so it is replaced
    // before the first call.
    const VersionReader versionString = read ? read : VersionReader(ReadVersionString);
    Version->setText(QStringLiteral("     Version ") + versionString(2));
    ProductName->setText(versionString(7));
    Copyright->setText(versionString(4));
    Comments->setText(versionString(1));
}

void TAboutBox::buildControls()
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFixedSize(kClientWidth, kClientHeight);

    // Every widget gets a parent here, which deletes it; the members are plain pointers and need
    // no delete.
    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ProgramIcon = new TClickImage(Panel1);
    ProgramIcon->setFixedSize(48, 48);
    ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    ProductName = colouredLabel(QStringLiteral("Product Name"), kBlue, Panel1);
    Version = colouredLabel(QStringLiteral("Version"), kBlue, Panel1);
    Copyright = colouredLabel(QStringLiteral("Copyright"), kBlue, Panel1);
    Comments = new TDblClickLabel(QStringLiteral("Comments"), Panel1);
    Comments->setFont(gothicFont(kLabelPixels));
    QPalette p = Comments->palette();
    p.setColor(QPalette::WindowText, kLimeGreen);
    Comments->setPalette(p);
    Comments->setAlignment(Qt::AlignCenter);

    // This layout and the next start without a parent; addLayout() hands them to the enclosing
    // layout.
    auto* names = new QVBoxLayout;
    names->addWidget(ProductName);
    names->addWidget(Version);
    auto* top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addLayout(names, 1);
    auto* panel = new QVBoxLayout(Panel1);
    panel->addLayout(top);
    panel->addWidget(Copyright);
    panel->addWidget(Comments);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Panel1, 1);
    outer->addWidget(OKButton, 0, Qt::AlignHCenter);
    OKButton->setFocus();

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ProgramIcon, &TClickImage::clicked, this, &TAboutBox::ProgramIconClick);
    connect(Comments, &TDblClickLabel::doubleClicked, this, &TAboutBox::CommentsDblClick);
}

void TAboutBox::ProgramIconClick()
{
    // The key's state now, not the one queued with the click.
    if (modifiers_ && (modifiers_() & Qt::ControlModifier))
        ++FCtrlClicks;
    // The third Ctrl-click raises the count to 3 and already fires. Clicks made before a switch is
    // set still count.
    if (FCtrlClicks >= kServiceClicks && serviceSwitch_)
        serviceSwitch_();
}

}  // namespace kf
