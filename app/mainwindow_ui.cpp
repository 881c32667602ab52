// The main window's controls, menus and actions.
#include "mainwindow.h"

#include "uifonts.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kf {

namespace {
const QColor kCream(255, 251, 240);
constexpr int kMemoPixels = 18;
constexpr QSize kInitialSize(800, 600);

// Draws nothing itself: it sets one colour for three palette roles, because text editors fill from
// Base and plain widgets from Window. A child widget normally lets its parent show through;
// autoFillBackground makes the Window colour appear.
void paint(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Button, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Returns the label it was given, so captionRow can create, style and assign it in one expression.
// MiddleElidedLabel reports the minimum width set here as its size hint.
QLabel* sunkenText(QLabel* l)
{
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(200);
    return l;
}

// A path too long for its place is cut in the middle, so that the folder it
// starts in and the file name both stay readable; the whole path is then the
// tooltip. It never widens the window.
class MiddleElidedLabel final : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget* parent) : QLabel(parent) {}
    // The width is minimumWidth(), 200 after sunkenText, whatever the text. QLabel's own hint
    // would grow with a long path and push the layout wider.
    QSize sizeHint() const override { return {minimumWidth(), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's painting altogether, so the frame has to be drawn here too. text() keeps
    // the full path; the drawn string is shortened afresh at each paint, so a wider window shows
    // more of it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        // The indent goes on the left side alone. With a margin of 0 and no indent set, the area
        // is the whole contentsRect().
        const QRect area = contentsRect().adjusted(margin() + indentOrNone(), margin(), -margin(), -margin());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        // Set at each paint, so the tooltip goes away again once the label is wide enough for the
        // whole path.
        setToolTip(shown == text() ? QString() : text());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }

private:
    // QLabel reports -1 for an indent that was not set; used as it is, that would shift the text
    // one pixel to the left.
    int indentOrNone() const { return std::max(indent(), 0); }
};

// One row of the top panel: a fixed caption and the value beside it.
QFrame* captionRow(QLabel*& caption, const QString& text, QLabel*& value, QWidget* parent, bool path = false)
{
    auto* row = new QFrame(parent);
    caption = new QLabel(text, row);
    caption->setMinimumWidth(240);
    if (path) {
        value = sunkenText(new MiddleElidedLabel(row));
    } else {
        value = sunkenText(new QLabel(row));
        // Not for the path label: it paints its text itself and would not show a selection.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(8, 4, 8, 4);
    l->addWidget(caption);
    l->addWidget(value, 1);
    return row;
}

// Cut, copy and paste act on the focused editor (both kinds have these slots).
void onFocusedEditor(const char* slot)
{
    // The two editor classes share no base with these slots, so the slot is called by its name.
    // focusWidget() may be null; both casts then give null and nothing happens.
    QWidget* w = QApplication::focusWidget();
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QLineEdit*>(w))
        QMetaObject::invokeMethod(w, slot);
}
}  // namespace

// The order matters: Panel4 and Memo1 must exist before the layout takes them, and buildMenus()
// inserts actions that are null until buildActions() has run. A second call would create a second
// set of widgets.
void TQS7DLKProgAppForm::buildControls()
{
    resize(kInitialSize);
    setWindowTitle(QStringLiteral("I/Fボード ファームウェアアップデート for HVR-PLK310 (0000DLK01)"));
    buildToolBar();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildPanels();
    buildMemo();
    layout->addWidget(Panel4);
    // The layout takes the frame around the log, not the editor itself; stretch 1 gives it the
    // height Panel4 leaves over.
    layout->addWidget(Memo1->parentWidget(), 1);
    setCentralWidget(central);
    setStatusBar(new QStatusBar(this));
    buildActions();
    buildMenus();
}

void TQS7DLKProgAppForm::buildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(32, 32));
    paint(ToolBar1, kCream);
    const auto button = [this](const QString& caption, const QString& hint, QStyle::StandardPixmap image) {
        auto* b = new QToolButton(ToolBar1);
        b->setText(caption);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        b->setIcon(style()->standardIcon(image));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButton2 = button(QStringLiteral("書き込み開始"), QStringLiteral("書き込み開始"), QStyle::SP_ArrowDown);
    TBExit = button(QStringLiteral("Exit"), QStringLiteral("アプリケーションの終了"), QStyle::SP_DialogCloseButton);
    // The File menu item, FileSave1 and FileSaveAs1 lead to the same slot. They are separate
    // objects, so disabling one does not disable the others.
    connect(ToolButton2, &QToolButton::clicked, this, &TQS7DLKProgAppForm::FileSave1Execute);
    connect(TBExit, &QToolButton::clicked, this, &TQS7DLKProgAppForm::FileExit1Execute);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
}

void TQS7DLKProgAppForm::buildPanels()
{
    Panel4 = new QFrame(this);
    // captionRow stores the two labels in the members passed by reference. The last argument picks
    // the label that shortens a path; the version row gets the plain one.
    Panel5 = captionRow(StaticText1, QStringLiteral("実行ファイル(espota.exe)"), Sel_espota, Panel4, true);
    Panel6 = captionRow(StaticText2, QStringLiteral("書き込むファームウェアバージョン"), Sel_firm, Panel4);
    auto* l = new QVBoxLayout(Panel4);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(0);
    l->addWidget(Panel5);
    l->addWidget(Panel6);
}

void TQS7DLKProgAppForm::buildMemo()
{
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Memo1 = new QPlainTextEdit(bevel);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setFont(gothicFont(kMemoPixels));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Hiding the bars does not stop scrolling by wheel or keys, and WidgetWidth wraps long lines,
    // so no horizontal bar is needed.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paint(Memo1, kCream);
    auto* l = new QVBoxLayout(bevel);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(Memo1);

    PopupMenu1 = new QMenu(this);
    MnClear = PopupMenu1->addAction(QStringLiteral("クリア"), this, &TQS7DLKProgAppForm::MnClearClick);
    // Without this policy the editor would open its own context menu and
    // customContextMenuRequested would not be emitted.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo1->mapToGlobal(at)); });
}

void TQS7DLKProgAppForm::buildActions()
{
    const auto action = [this](const QString& caption, const QKeySequence& shortcut) {
        auto* a = new QAction(caption, this);
        a->setShortcut(shortcut);
        addAction(a);  // its short-cut works whenever the window has the focus
        return a;
    };
    // No handler: like every action without one, these stay disabled.
    FileNew1 = action(QStringLiteral("新規作成(&N)"), QKeySequence(Qt::CTRL | Qt::Key_N));
    FileOpen1 = action(QStringLiteral("開く(&O)"), QKeySequence(Qt::CTRL | Qt::Key_O));
    FileNew1->setEnabled(false);
    FileOpen1->setEnabled(false);
    FileSave1 = action(QStringLiteral("保存(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S));
    FileSaveAs1 = action(QStringLiteral("名前を付けて保存(&A)..."), {});
    FileExit1 = action(QStringLiteral("終了(&X)"), {});
    EditCut1 = action(QStringLiteral("切り取り(&T)"), QKeySequence::Cut);
    EditCopy1 = action(QStringLiteral("コピー(&C)"), QKeySequence::Copy);
    EditPaste1 = action(QStringLiteral("貼り付け(&P)"), QKeySequence::Paste);
    HelpAbout1 = action(QStringLiteral("バージョン情報(&A)..."), {});

    connect(FileSave1, &QAction::triggered, this, &TQS7DLKProgAppForm::FileSave1Execute);
    connect(FileSaveAs1, &QAction::triggered, this, &TQS7DLKProgAppForm::FileSave1Execute);
    connect(FileExit1, &QAction::triggered, this, &TQS7DLKProgAppForm::FileExit1Execute);
    connect(HelpAbout1, &QAction::triggered, this, &TQS7DLKProgAppForm::HelpAbout1Execute);
    connect(EditCut1, &QAction::triggered, this, [] { onFocusedEditor("cut"); });
    connect(EditCopy1, &QAction::triggered, this, [] { onFocusedEditor("copy"); });
    connect(EditPaste1, &QAction::triggered, this, [] { onFocusedEditor("paste"); });
}

void TQS7DLKProgAppForm::buildMenus()
{
    File1 = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    FileSaveItem = File1->addAction(QStringLiteral("書き込み開始"), this, &TQS7DLKProgAppForm::FileSave1Execute);
    StationItem = File1->addAction(QStringLiteral("ステーション画面(&T)..."));
    StationItem->setStatusTip(QStringLiteral("複数のポートで同時に書き込む画面を開きます"));
    StationItem->setVisible(false);
    File1->addSeparator();
    FileExitItem = FileExit1;
    File1->addAction(FileExitItem);

    N2 = menuBar()->addMenu(QStringLiteral("設定"));
    N7 = N2->addAction(QStringLiteral("実行ファイル再設定"), this, &TQS7DLKProgAppForm::N7Click);
    N7->setStatusTip(QStringLiteral("espota.exeの再設定"));
    N7->setToolTip(QStringLiteral("espota.exeの再設定"));
    PasswordItem = N2->addAction(QStringLiteral("パスワード設定"), this, &TQS7DLKProgAppForm::PasswordSettingsClick);
    PasswordItem->setStatusTip(QStringLiteral("アクセスポイントのパスワードとアップロード用パスワードの設定"));
    JoinApItem = N2->addAction(QStringLiteral("アクセスポイントに自動接続"));
    JoinApItem->setCheckable(true);
    JoinApItem->setStatusTip(
        QStringLiteral("書き込み時にPCのWi-FiをI/Fボードのアクセスポイントへ自動で接続し、終了後に元の接続へ戻します"));
    // Kept in the settings, saved with them at close.
    connect(JoinApItem, &QAction::triggered, this, [this](bool on) { State.opt.fJoinAp = on ? 1 : 0; });

    Help1 = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    HelpAboutItem = HelpAbout1;
    Help1->addAction(HelpAboutItem);
}

}  // namespace kf
