#include "porttile.h"

#include "uifonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kf {

namespace {
QLabel* makeLabel(QWidget* parent, int pixelSize, bool bold = false)
{
    auto* label = new QLabel(parent);
    QFont font = gothicFont(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // A long cause wraps within the tile instead of widening it: every tile as wide as the others.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QString romText(const TileState& s)
{
    if (s.romBefore.isEmpty())
        return QStringLiteral("ROM —");
    return QStringLiteral("ROM ") + s.romBefore + QStringLiteral(" → ") +
           (s.romAfter.isEmpty() ? QStringLiteral("—") : s.romAfter);
}
}  // namespace

TPortTile::TPortTile(const QString& port, QWidget* parent) : QFrame(parent), port_(port)
{
    setObjectName(QStringLiteral("tile_") + port);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setLineWidth(3);
    setAutoFillBackground(true);
    setMinimumWidth(300);
    auto* box = new QVBoxLayout(this);
    STPort = makeLabel(this, 28, true);
    STPort->setText(port);
    STAdapter = makeLabel(this, 14);
    STBoard = makeLabel(this, 16);
    STActivity = makeLabel(this, 20, true);
    PBUpload = new QProgressBar(this);
    PBUpload->setRange(0, 100);
    PBUpload->setFormat(QStringLiteral("%p%"));
    PBUpload->setFont(gothicFont(18));
    PBUpload->setMinimumHeight(28);
    STTimeLeft = makeLabel(this, 16);
    STVerdict = makeLabel(this, 64, true);
    STVerdict->setAlignment(Qt::AlignCenter);
    STCause = makeLabel(this, 18);
    STCycle = makeLabel(this, 16);
    STLog = makeLabel(this, 13);
    for (QWidget* w : std::initializer_list<QWidget*>{STPort, STAdapter, STBoard, STActivity, PBUpload, STTimeLeft,
                                                      STVerdict, STCause, STCycle, STLog})
        box->addWidget(w);
    box->addStretch(1);
    auto* buttons = new QHBoxLayout;
    BTStart = new QPushButton(QStringLiteral("開始"), this);
    BTStop = new QPushButton(QStringLiteral("停止"), this);
    BTRetry = new QPushButton(QStringLiteral("再試行"), this);
    for (QPushButton* b : {BTStart, BTStop, BTRetry}) {
        b->setFont(gothicFont(18));
        b->setMinimumHeight(36);
        buttons->addWidget(b);
    }
    box->addLayout(buttons);
    connect(BTStart, &QPushButton::clicked, this, &TPortTile::startClicked);
    connect(BTStop, &QPushButton::clicked, this, &TPortTile::stopClicked);
    connect(BTRetry, &QPushButton::clicked, this, &TPortTile::retryClicked);
    paintFrame(Verdict::None);
}

void TPortTile::showState(const TileState& s, bool running)
{
    STAdapter->setText(s.adapter.isEmpty() ? QStringLiteral("（アダプター名なし）") : s.adapter);
    STBoard->setText((s.model.isEmpty() ? QStringLiteral("機種 —") : s.model) + QStringLiteral("\n") + romText(s) +
                     (s.serial.isEmpty() ? QString() : QStringLiteral("\nS/N ") + s.serial));
    STActivity->setText(s.activityText());
    PBUpload->setValue(std::max(s.percent, 0));
    PBUpload->setTextVisible(s.percent >= 0);
    STTimeLeft->setText(s.secondsLeft ? QStringLiteral("残り 約 %1 秒").arg(*s.secondsLeft) : QString());
    switch (s.verdict) {
    case Verdict::Ok: STVerdict->setText(QStringLiteral("○ OK")); break;
    case Verdict::Ng: STVerdict->setText(QStringLiteral("× NG")); break;
    case Verdict::None: STVerdict->setText(QStringLiteral("—")); break;
    }
    QString cause = s.outcome;
    if (!s.cause.isEmpty())
        cause += (cause.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("原因: ") + s.cause;
    STCause->setText(cause);
    STCycle->setText(s.cycleSeconds ? QStringLiteral("サイクル時間 %1 秒").arg(*s.cycleSeconds, 0, 'f', 1) : QString());
    // What the port says while it works; between boards its hints are for a terminal.
    // (A question's own line is the terminal's "[y/N]": the window asks in a box instead.)
    const bool working = s.activity == TileActivity::Running || s.activity == TileActivity::WaitingScan ||
                         s.activity == TileActivity::Starting;
    STLog->setText(working ? s.lastLog : QString());
    BTStart->setEnabled(!running);
    BTStop->setEnabled(running && s.activity != TileActivity::Stopping);
    BTRetry->setEnabled(s.verdict == Verdict::Ng && s.activity != TileActivity::Stopping &&
                        (!running || s.activity == TileActivity::WaitingBoard));
    paintFrame(s.verdict);
}

void TPortTile::paintFrame(Verdict verdict)
{
    verdict_ = verdict;
    // Pale fields keep black text readable; the mark and the word say it without the colour.
    const QColor fill = verdict == Verdict::Ok   ? QColor(200, 240, 200)
                        : verdict == Verdict::Ng ? QColor(255, 205, 205)
                                                 : QColor(245, 245, 245);
    const QColor word = verdict == Verdict::Ok ? QColor(0, 90, 0) : verdict == Verdict::Ng ? QColor(170, 0, 0) : Qt::gray;
    QPalette p = palette();
    p.setColor(QPalette::Window, fill);
    setPalette(p);
    QPalette v = STVerdict->palette();
    v.setColor(QPalette::WindowText, word);
    STVerdict->setPalette(v);
    // The focused tile (where a scan goes first) by a thick frame and a mark.
    setLineWidth(hasFocus() ? 7 : 2);
    STPort->setText((hasFocus() ? QStringLiteral("▶ ") : QString()) + port_);
}

void TPortTile::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    paintFrame(verdict_);
    emit selected();
}

void TPortTile::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    paintFrame(verdict_);
}

void TPortTile::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

void TPortTile::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!typed_.isEmpty())
            emit scanned(std::exchange(typed_, {}));
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        typed_ += text;
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace kf
