#include "input1.h"

#include "droplineedit.h"
#include "formstyle.h"
#include "prompter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

namespace kf {

using namespace form;

namespace {
constexpr int kWidth = 576;
constexpr int kHeight = 198;
constexpr int kButtonPanelHeight = 37;

QLabel* makeHint(QWidget* parent, QPoint at)
{
    auto* label = new QLabel(parent);
    label->setFont(tahomaFont(13));
    label->move(at);
    // An explicit hide() keeps the label hidden when the window is shown, until someone calls
    // show() on it.
    label->hide();
    return label;
}
}  // namespace

bool hasExtension(const QString& path, const QStringList& exts)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // Only the last dot counts: "a.tar.gz" is tested as "gz". A dot in a folder name, as in
    // "v1.2/tool", gives "2/tool", which matches no ordinary extension.
    return exts.contains(path.mid(dot + 1), Qt::CaseInsensitive);
}

TInputDlg1::TInputDlg1(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("InputDlg1"));
    setFont(tahomaFont(11));
    setFixedSize(kWidth, kHeight);
    centreOnScreen(*this);

    Panel2 = makeLoweredPanel(this);
    Panel2->setGeometry(0, 0, kWidth, kHeight - kButtonPanelHeight);
    setBackground(*Panel2, colors::cream);

    Panel3 = makeLoweredPanel(Panel2, 2);
    Panel3->setGeometry(1, 1, kWidth - 2, 89);

    ST1 = new QLabel(Panel3);
    ST1->setAlignment(Qt::AlignCenter);
    ST1->setFont(tahomaFont(13));
    setBackground(*ST1, colors::skyBlue);
    ST1->setGeometry(16, 24, 513, 20);

    EF1 = new DropLineEdit(Panel3);
    EF1->setFont(gothicFont(13));
    EF1->setGeometry(16, 50, 513, 21);
    setBackground(*EF1, Qt::white);
    connect(EF1, &DropLineEdit::filesDropped, this, &TInputDlg1::FD1Drop);

    SB1 = new QToolButton(Panel3);
    SB1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SB1->setAutoRaise(true);
    SB1->setGeometry(535, 52, 23, 22);
    connect(SB1, &QToolButton::clicked, this, &TInputDlg1::SB1Click);

    STProblem = new QLabel(Panel3);
    STProblem->setFont(tahomaFont(11));
    setTextColor(*STProblem, colors::red);
    STProblem->setGeometry(16, 4, 513, 18);
    STProblem->hide();

    ST2 = makeHint(Panel2, {20, 100});
    URL = makeHint(Panel2, {20, 126});
    URL->setAlignment(Qt::AlignCenter);
    setTextColor(*URL, colors::blue);
    URL->setCursor(Qt::PointingHandCursor);
    URL->installEventFilter(this);
    ST3 = makeHint(Panel2, {20, 142});

    Panel1 = new QFrame(this);
    Panel1->setGeometry(0, kHeight - kButtonPanelHeight, kWidth, kButtonPanelHeight);
    Button1 = form::makeButton(Panel1, QStringLiteral("OK"), QPoint(146, 6));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    Button2 = form::makeButton(Panel1, QStringLiteral("キャンセル"), QPoint(354, 6));
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TInputDlg1::SB1Click()
{
    QFileDialog open(this);
    open.setFileMode(QFileDialog::ExistingFile);
    open.setNameFilter(FileFilter);
    // Browsing starts in the folder of the path already entered; a relative path is resolved
    // against the current directory.
    if (!EF1->text().isEmpty())
        open.setDirectory(QFileInfo(EF1->text()).absolutePath());
    if (prompter().exec(open) != QDialog::Accepted || open.selectedFiles().isEmpty())
        return;
    EF1->setText(QDir::toNativeSeparators(open.selectedFiles().first()));
}

void TInputDlg1::FD1Drop(const QStringList& files)
{
    raise();
    activateWindow();
    // Only the first file of a drop is considered. value(0) gives an empty string for an empty
    // list, which then fails isFile() and ends in the beep, as a folder or a wrong extension does.
    // EF1 keeps its text in those cases.
    const QString first = files.value(0);
    if (QFileInfo(first).isFile() && hasExtension(first, FileExt))
        EF1->setText(QDir::toNativeSeparators(first));
    else
        prompter().beep();
}

void TInputDlg1::showProblem(const QString& text)
{
    STProblem->setText(STProblem->fontMetrics().elidedText(text, Qt::ElideMiddle, STProblem->width()));
    STProblem->setToolTip(text);
    STProblem->show();
}

void TInputDlg1::URLClick()
{
    // The label's visible text is itself the address, so it has to be set to a complete URL.
    QDesktopServices::openUrl(QUrl(URL->text()));
}

bool TInputDlg1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == URL && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        URLClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kf
