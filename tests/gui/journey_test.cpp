// The whole journey in a real display: the real windows, clicked as a user
// clicks them, against the board simulator, with the real uploader.
#include "boardsimulator.h"
#include "guage1.h"
#include "mainwindow.h"
#include "memorytransport.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "options.h"
#include "result1.h"
#include "serialfactory.h"
#include "windowdriver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kf;
using namespace kf::test;
using namespace std::chrono_literals;

namespace {

constexpr Millis kIdentifyLimit = 60s;
constexpr Millis kUpdateLimit = 150s;  // the update's own waits end well before
constexpr Millis kCloseLimit = 30s;

// What the result window showed.
struct Verdict {
    QString title;
    QString text;
    QString explanation;
    QColor colour;
    bool drawnInColour = false;
};

// Whether the label's text is drawn on the screen in exactly this colour.
bool drawnIn(QLabel& label, const QColor& colour)
{
    const QImage image = label.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

class GuiJourney : public ::testing::Test {
protected:
    // The board on the link's serial line, the window on a settings folder
    // of its own, the real uploader.
    void start(std::initializer_list<const char*> boardOptions)
    {
        ASSERT_TRUE(dir.isValid());
        sim::SimConfig config;
        // A loopback address of this process's own for the board's update port.
        boardIp = QStringLiteral("127.%1.200.1").arg(QCoreApplication::applicationPid() % 250 + 1);
        ASSERT_TRUE(sim::applyOption(config, QStringLiteral("ip=") + boardIp));
        for (const char* option : boardOptions)
            ASSERT_TRUE(sim::applyOption(config, QString::fromLatin1(option))) << option;
        board = std::make_unique<sim::BoardSimulator>(config);
        cable = std::make_unique<SerialFactoryOverride>([this](int) -> std::unique_ptr<Transport> {
            auto [programEnd, boardEnd] = MemoryPort::createPair();
            board->attach(boardEnd.get());
            boardEnds.push_back(std::move(boardEnd));
            return std::move(programEnd);
        });

        form = std::make_unique<TQS7DLKProgAppForm>(dir.filePath(QStringLiteral("KestrelFlashV103")));
        form->Enumerator.listDevices = [] {
            return std::vector<SerialDevice>{{QStringLiteral("/dev/null"), QStringLiteral("Simulated board")}};
        };
        form->State.opt.App_ESPOta = QStringLiteral(KF_ESPOTA);
    }

    // Shows the window; the port window comes up, Open is clicked, and the
    // board is identified.
    void showAndIdentify()
    {
        driver.on<TOpenCom1Dlg>([this](TOpenCom1Dlg& d) {
            for (int i = 0; i < d.LBComPort->count(); ++i)
                ports << d.LBComPort->item(i)->text();
            screenshot(d, QStringLiteral("journey_opencom.png"));
            click(d.OKBtn);
            return true;
        });
        form->show();
        ASSERT_TRUE(appClock().waitUntil(
            [this] { return form->Sel_firm->text() == QStringLiteral("Ver : 1050DLK00") || !form->isVisible(); },
            kIdentifyLimit));
        ASSERT_TRUE(form->isVisible()) << log().join('\n').toStdString();
        ASSERT_EQ(ports.size(), 1);
        EXPECT_TRUE(ports.first().startsWith(QStringLiteral("COM1"))) << ports.first().toStdString();
        EXPECT_EQ(form->Sel_espota->text(), QStringLiteral(KF_ESPOTA));
        screenshot(*form, QStringLiteral("journey_mainwindow.png"));
    }

    // Clicks "書き込み開始", joins the access point when asked, and waits for
    // the result window and the sequence's end.
    void write(const QString& resultShot)
    {
        driver.on<TMsg1Dlg>([this](TMsg1Dlg& d) {
            apPrompt = d.Memo1->toPlainText();
            screenshot(d, QStringLiteral("journey_ap_prompt.png"));
            click(d.OKBtn);
            return true;
        });
        driver.on<TGuage1Dlg>([this](TGuage1Dlg& d) {
            // The upload's wait is the one that shows "書き込み中".
            if (!d.CT->isVisible())
                return false;
            uploadProgressSeen = true;
            // With the uploader's figures, when it prints them in time.
            if (!d.ProgressText->isVisible())
                return false;
            screenshot(d, QStringLiteral("journey_progress.png"));
            return true;
        });
        driver.on<TResultDlg>([this, resultShot](TResultDlg& d) {
            verdict = {d.windowTitle(), d.ST1->text(), d.ST2->text(), d.ST1->palette().color(QPalette::WindowText),
                       drawnIn(*d.ST1, d.ST1->palette().color(QPalette::WindowText))};
            resultShown = true;
            screenshot(d, resultShot);
            click(d.Button1);
            return true;
        });
        // Queued: the click runs the whole update, while this waits.
        QToolButton* start = form->ToolButton2;
        QMetaObject::invokeMethod(start, [start] { click(start); }, Qt::QueuedConnection);
        const bool ended = appClock().waitUntil(
            [this] { return resultShown && form->isEnabled() && !QApplication::activeModalWidget(); }, kUpdateLimit);
        ASSERT_TRUE(ended) << log().join('\n').toStdString();
    }

    QStringList log() const { return form->Memo1->toPlainText().split('\n'); }

    // Closes the window as the menu's 終了 does.
    void closeWindow()
    {
        form->FileExit1Execute();
        ASSERT_TRUE(appClock().waitUntil([this] { return !form->isVisible(); }, kCloseLimit));
    }

    QByteArray settingsFile() const
    {
        QFile f(form->State.opt.IniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void TearDown() override { EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString(); }

    QTemporaryDir dir;
    QString boardIp;
    std::unique_ptr<sim::BoardSimulator> board;
    std::vector<std::unique_ptr<MemoryPort>> boardEnds;
    std::unique_ptr<SerialFactoryOverride> cable;
    std::unique_ptr<TQS7DLKProgAppForm> form;
    WindowDriver driver;
    QStringList ports;  // as the port window listed them
    QString apPrompt;
    bool uploadProgressSeen = false;
    Verdict verdict;
    bool resultShown = false;
};

}  // namespace

TEST_F(GuiJourney, BoardIsWrittenAndShowsOkInBlue)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    EXPECT_EQ(board->state().romVersion, QByteArray("1040DLK00"));

    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ok.png")));
    EXPECT_EQ(apPrompt, QStringLiteral("SSID      : XB-RM31-OTA\nPassword  : PelicanBox"));
    EXPECT_TRUE(uploadProgressSeen);
    EXPECT_EQ(verdict.title, QStringLiteral("書き込み結果"));
    EXPECT_EQ(verdict.text, QStringLiteral("OK"));
    EXPECT_EQ(verdict.colour, QColor(0, 0, 255));
    EXPECT_TRUE(verdict.drawnInColour);
    EXPECT_EQ(verdict.explanation, QStringLiteral("\nファームウェア書き込みが正常に完了しました。"));
    EXPECT_TRUE(log().contains(QStringLiteral("OK:ファームウェア書き込みが正常に完了しました。")))
        << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("DLK-ROMVer : 1050DLK00")));
    EXPECT_EQ(board->state().romVersion, QByteArray("1050DLK00"));
    EXPECT_EQ(board->state().modeWord, 0x0102);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("KestrelFlash/UOf.bin"))));
    EXPECT_TRUE(settingsFile().isEmpty());  // nothing is saved before the close

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    EXPECT_EQ(board->state().modeWord, 0x0102);
    const QByteArray saved = settingsFile();
    EXPECT_TRUE(saved.contains("[Option]")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("App_ESPOta=" KF_ESPOTA)) << saved.toStdString();
}

TEST_F(GuiJourney, BoardReportingBrShowsNgInRedAndKeepsItsMode)
{
    ASSERT_NO_FATAL_FAILURE(start({"report=br"}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());

    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ng.png")));
    EXPECT_EQ(verdict.text, QStringLiteral("NG"));
    EXPECT_EQ(verdict.colour, QColor(255, 0, 0));
    EXPECT_TRUE(verdict.drawnInColour);
    EXPECT_EQ(verdict.explanation,
              QStringLiteral("\nファームウェア書き込みを中止しました。\n\nソフトを再起動し、もう一度書き込みを行ってください。"));
    EXPECT_TRUE(log().contains(QStringLiteral("NG:ファームウェアの書き込みを中止しました。")))
        << log().join('\n').toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("OK:ファームウェア書き込みが正常に完了しました。")));
    EXPECT_EQ(board->state().modeWord, 0x0102);

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    EXPECT_EQ(board->state().modeWord, 0x0102);
    EXPECT_TRUE(settingsFile().contains("[Option]"));
}
