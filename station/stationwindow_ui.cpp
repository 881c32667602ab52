/*
 * Builds the station window's fixed widgets and arranges the port tiles inside them. buildUi()
 * makes the heading, the controls, the message line and the scrolling tile area, then connects the
 * buttons, the scan field and a one-second timer to the window's own methods. layoutTiles() fills
 * the grid from order_ and tiles_ and can run again when the ports change. It uses grid_ and
 * EFScan, so buildUi() has to come first.
 */
#include "stationwindow.h"

#include "uifonts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kf {

namespace {
QLabel* headLabel(QWidget* parent, int pixelSize, bool bold)
{
    auto* label = new QLabel(parent);
    QFont font = gothicFont(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QPushButton* bigButton(QWidget* parent, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setFont(gothicFont(20));
    b->setMinimumHeight(44);
    return b;
}
}  // namespace

void TStationWindow::buildUi()
{
    setWindowTitle(QStringLiteral("ステーション画面 - I/Fボード ファームウェアアップデート"));
    auto* box = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    STStation = headLabel(this, 30, true);
    STTally = headLabel(this, 26, true);
    STUnsent = headLabel(this, 20, false);
    STLock = headLabel(this, 20, true);
    head->addWidget(STStation, 2);
    head->addWidget(STTally, 4);
    head->addWidget(STUnsent, 2);
    head->addWidget(STLock, 1);
    box->addLayout(head);

    auto* controls = new QHBoxLayout;
    // The letter after & is the Alt shortcut. Two controls sharing one would only pass the focus
    // between them instead of being pressed.
    BTStartAll = bigButton(this, QStringLiteral("全て開始(&S)"));
    BTStopAll = bigButton(this, QStringLiteral("全て停止(&T)"));
    BTPorts = bigButton(this, QStringLiteral("ポート選択(&P)"));
    BTPassword = bigButton(this, QStringLiteral("パスワード設定(&W)"));
    BTLock = bigButton(this, QStringLiteral("ロック解除(&U)"));
    for (QPushButton* b : {BTStartAll, BTStopAll, BTPorts, BTPassword, BTLock})
        controls->addWidget(b);
    auto* scanLabel = headLabel(this, 20, false);
    scanLabel->setText(QStringLiteral("シリアル番号(&N):"));
    EFScan = new QLineEdit(this);
    EFScan->setFont(gothicFont(22));
    EFScan->setPlaceholderText(QStringLiteral("バーコードを読み取ってください"));
    // The label's Alt+N works only through its buddy: it moves the focus to the scan field.
    scanLabel->setBuddy(EFScan);
    controls->addWidget(scanLabel);
    controls->addWidget(EFScan, 1);
    box->addLayout(controls);

    STMessage = headLabel(this, 18, false);
    box->addWidget(STMessage);

    // Tiles that do not fit scroll instead of being cut (two-times scale, eight ports).
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    tileArea_ = new QWidget(scroll);
    grid_ = new QGridLayout(tileArea_);
    scroll->setWidget(tileArea_);
    box->addWidget(scroll, 1);

    connect(BTStartAll, &QPushButton::clicked, this, &TStationWindow::startAll);
    connect(BTStopAll, &QPushButton::clicked, this, &TStationWindow::stopAll);
    connect(BTPorts, &QPushButton::clicked, this, &TStationWindow::portsClick);
    connect(BTPassword, &QPushButton::clicked, this, &TStationWindow::passwordClick);
    // One button serves both directions, so locked() is asked at the click and not when
    // connecting.
    connect(BTLock, &QPushButton::clicked, this, [this] { locked() ? unlockClick() : lockClick(); });
    connect(EFScan, &QLineEdit::returnPressed, this, [this] {
        const QString text = EFScan->text().trimmed();
        // Emptied before routing, so the next scan does not append to this one. A blank entry goes
        // no further.
        EFScan->clear();
        if (!text.isEmpty())
            routeScan(text);
    });
    // The rate per hour moves with the time, not only with the boards.
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &TStationWindow::refresh);
    clockTimer_->start();
    resize(1240, 860);
}

void TStationWindow::layoutTiles()
{
    // Deleting a layout item leaves its widget alive, so the tiles in tiles_ can be placed again
    // below.
    while (QLayoutItem* item = grid_->takeAt(0))
        delete item;
    // Four across at most: eight ports are two rows.
    const int columns = std::max(1, std::min<int>(4, int(order_.size())));
    // With six ports there are four columns, and index 5 lands in row 1, column 1. at() throws for
    // an unknown port, so order_ may name only ports that tiles_ holds.
    for (int i = 0; i < order_.size(); ++i)
        grid_->addWidget(tiles_.at(order_[i]).widget, i / columns, i % columns);
    // The grid remembers a column's stretch after its items are gone. Going from four ports to two
    // would leave two empty columns taking up width without the 0.
    for (int c = 0; c < 4; ++c)
        grid_->setColumnStretch(c, c < columns ? 1 : 0);
    // Tab goes from the scan field through the tiles in the order they are laid out.
    QWidget* previous = EFScan;
    for (const QString& port : order_) {
        setTabOrder(previous, tiles_.at(port).widget);
        previous = tiles_.at(port).widget;
    }
}

}  // namespace kf
