#include "opencom1.h"

#include "clock.h"
#include "comports.h"
#include "formstyle.h"
#include "radiogroup.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace kf {

using namespace form;

namespace {
// Where the system gives no notice of devices coming and going, the list is
// compared with the present ports this often while the window is open.
constexpr Millis kDevicePollInterval{1000};
constexpr int kItemHeight = 12;

// Said over the empty list: the cable, the driver, and where the system
// shows whether it saw the adapter.
QString noPortHint()
{
    return QStringLiteral("シリアルポートが見つかりません。\n"
                          "I/Fボードのケーブルの接続と、\nUSBシリアル変換のドライバーを確認してください。\n") +
           (hasDeviceOverview() ? QStringLiteral("「ポートの確認...」でデバイスマネージャーを開けます。")
                                : QStringLiteral("認識されたかは dmesg で確認できます。")) +
           QStringLiteral("\nポートが現れると、ここに表示されます。");
}

QCheckBox* makeCheckBox(QWidget* parent, const QString& caption, int y, bool visible)
{
    auto* box = new QCheckBox(caption, parent);
    box->move(362, y);
    box->adjustSize();
    box->setVisible(visible);
    return box;
}
}  // namespace

TOpenCom1Dlg::TOpenCom1Dlg(QWidget* owner, PortLines ports)
    : QDialog(owner), ports_(std::move(ports))
{
    setWindowTitle(QStringLiteral(" COM Port"));
    setFont(proportionalGothicFont(12));
    setFixedSize(479, 370);
    centreOnScreen(*this);

    Panel1 = makeLoweredPanel(this);
    Panel1->setGeometry(0, 0, 479, 321);

    Label1 = new QLabel(QStringLiteral("COM Port"), Panel1);
    Label1->move(216, 7);

    STComPort = new QLabel(Panel1);
    STComPort->setAlignment(Qt::AlignCenter);
    STComPort->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STComPort->setGeometry(8, 25, 465, 16);

    LBComPort = new QListWidget(Panel1);
    LBComPort->setGeometry(8, 47, 465, 137);
    LBComPort->setUniformItemSizes(true);
    setBackground(*LBComPort, palette().color(QPalette::Button));
    connect(LBComPort, &QListWidget::currentRowChanged, this, &TOpenCom1Dlg::LBComPortClick);
    connect(LBComPort, &QListWidget::itemPressed, this, [this] { userPicked_ = true; });

    LNoPort = new QLabel(noPortHint(), LBComPort->viewport());
    LNoPort->setAlignment(Qt::AlignCenter);
    LNoPort->setWordWrap(true);
    LNoPort->setGeometry(LBComPort->viewport()->rect().adjusted(8, 4, -8, -4));
    LNoPort->hide();

    RGComSpeed = new RadioGroup(QStringLiteral("Speed"),
                                {QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps"),
                                 QStringLiteral("57.6kbps"), QStringLiteral("115.2kbps")},
                                Panel1);
    RGComSpeed->setFont(gothicFont(12));
    RGComSpeed->setGeometry(8, 190, 140, 126);

    RGParity = new RadioGroup(QStringLiteral("Parity"),
                              {QStringLiteral("なし"), QStringLiteral("奇数"), QStringLiteral("偶数")}, Panel1);
    RGParity->setGeometry(160, 190, 137, 95);

    Button1 = new QPushButton(QStringLiteral("ポートの確認..."), Panel1);
    Button1->setGeometry(160, 291, 137, 25);
    Button1->setAutoDefault(false);
    Button1->setVisible(hasDeviceOverview());
    connect(Button1, &QPushButton::clicked, this, &TOpenCom1Dlg::Button1Click);

    SelModel = new RadioGroup(QStringLiteral("機種選択"), {QStringLiteral("HVR-PLK310"), QStringLiteral("その他")},
                              Panel1);
    SelModel->setGeometry(293, 190, 63, 95);

    CBAutoCheck = makeCheckBox(Panel1, QStringLiteral("Auto Check"), 190, false);
    CBSelectPortCheck = makeCheckBox(Panel1, QStringLiteral("Select Port Check"), 213, false);
    CBNoVerCheck = makeCheckBox(Panel1, QStringLiteral("No Version Check"), 236, false);
    CB_FESP32 = makeCheckBox(Panel1, QStringLiteral("ESP32対応"), 259, true);
    USE_USBOTA = makeCheckBox(Panel1, QStringLiteral("USBモードで実行"), 282, false);

    OKBtn = form::makeButton(this, QStringLiteral("Open"), QPoint(117, 337));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    CancelBtn = form::makeButton(this, QStringLiteral("キャンセル"), QPoint(293, 337));
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    OKBtn->setEnabled(false);  // until a port is selected

    devicePoll_ = appClock().createTimer([this] { checkDevices(); });
}

TOpenCom1Dlg::~TOpenCom1Dlg() = default;

// Runs on each change of the current row, whether by the user or by fillList(). With no current
// item it disables Open but leaves STComPort's text alone, so fillList() clears that text itself
// when the port has gone.
void TOpenCom1Dlg::LBComPortClick()
{
    const QListWidgetItem* item = LBComPort->currentItem();
    if (item)
        STComPort->setText(item->text());
    OKBtn->setEnabled(item != nullptr);
}

void TOpenCom1Dlg::Button1Click()
{
    openDeviceOverview();
}

void TOpenCom1Dlg::RefreshPortList()
{
    // Rebuilds the list unconditionally, whereas checkDevices() does so only on a difference.
    fillList(ports_.present());
}

void TOpenCom1Dlg::fillList(const QStringList& lines)
{
    const QListWidgetItem* current = LBComPort->currentItem();
    const QString selectedPort = current ? portNameOfLine(current->text()) : QString();
    QStringList before;
    for (int i = 0; i < LBComPort->count(); ++i)
        before << portNameOfLine(LBComPort->item(i)->text());
    LBComPort->clear();
    int keep = -1;
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(line, LBComPort);
        item->setSizeHint({0, std::max(kItemHeight, LBComPort->fontMetrics().height())});
        if (!selectedPort.isEmpty() && portNameOfLine(line) == selectedPort)
            keep = LBComPort->count() - 1;
    }
    // A port that came while the window is open: the saved one is taken
    // unless the user picked a line; the one new port where none is chosen
    // (the board's adapter, just plugged in).
    QList<int> appeared;
    for (int i = 0; i < lines.size() && isVisible(); ++i)
        if (!before.contains(portNameOfLine(lines[i])))
            appeared << i;
    for (int i : appeared)
        if (!PreferredPort.isEmpty() && portNameOfLine(lines[i]) == PreferredPort && !userPicked_)
            keep = i;
    if (keep < 0 && selectedPort.isEmpty() && appeared.size() == 1)
        keep = appeared.first();
    if (keep >= 0) {
        LBComPort->setCurrentRow(keep);
        LBComPort->scrollToItem(LBComPort->currentItem());
    } else if (!selectedPort.isEmpty()) {
        STComPort->clear();
    }
    showWhetherEmpty();
}

void TOpenCom1Dlg::showWhetherEmpty()
{
    LNoPort->setGeometry(LBComPort->viewport()->rect().adjusted(8, 4, -8, -4));
    LNoPort->setVisible(LBComPort->count() == 0);
    if (LBComPort->count() == 0)
        STComPort->clear();
}

void TOpenCom1Dlg::checkDevices()
{
    QStringList shown;
    for (int i = 0; i < LBComPort->count(); ++i)
        shown << LBComPort->item(i)->text();
    const QStringList present = ports_.present();
    // Whole lines are compared, order included. Refilling only on a difference keeps a poll that
    // finds nothing new from disturbing the selection and the scroll position.
    if (present != shown)
        fillList(present);
}

void TOpenCom1Dlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    showWhetherEmpty();
    if (!deviceWatch_ && ports_.watchDevices)
        deviceWatch_ = ports_.watchDevices();
    if (deviceWatch_)
        connect(deviceWatch_.get(), &DeviceWatch::changed, this, &TOpenCom1Dlg::checkDevices, Qt::UniqueConnection);
    else
        devicePoll_->start(kDevicePollInterval);
}

void TOpenCom1Dlg::hideEvent(QHideEvent* event)
{
    // Ends both ways of watching, whichever was in use; the next show event asks for a new watch.
    devicePoll_->stop();
    deviceWatch_.reset();
    QDialog::hideEvent(event);
}

}  // namespace kf
