// The headless line mode's choice of port: a port that is not there is an
// error, never a silent fall-back to another one.
#include "linemode.h"

#include "mainwindow.h"
#include "opencom1.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

namespace {

ComEnumerator twoPorts(const QString& folder)
{
    return {folder, [] {
                return std::vector<SerialDevice>{{QStringLiteral("/dev/ttyS0"), QStringLiteral("")},
                                                 {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB Serial")}};
            }};
}

}  // namespace

TEST(LineMode, PortNamedOnTheCommandLineMustBePresentWithoutAWindow)
{
    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);

    struct Case {
        const char* port;
        bool headless;
        bool accepted;
    };
    for (const Case c : {Case{"COM97", true, false}, Case{"97", true, false}, Case{"COM1", true, true},
                         Case{"COM97", false, true}}) {  // the window shows its fall-back to the user
        LineOptions options;
        options.headless = c.headless;
        options.port = QString::fromLatin1(c.port);
        QString error;
        EXPECT_EQ(applyLineOptions(form, options, error), c.accepted) << c.port << " " << c.headless;
        if (!c.accepted) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("no such COM port: COM97 (present: COM")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("COM2(USB Serial)"))) << error.toStdString();
        }
    }
}

TEST(LineMode, PortWindowThatFellBackToAnotherPortIsDeclined)
{
    QTemporaryDir dir;
    TOpenCom1Dlg dlg(nullptr, twoPorts(dir.path()));
    dlg.LBComPort->clear();
    dlg.LBComPort->addItem(QStringLiteral("COM1(/dev/ttyS0)"));
    dlg.LBComPort->setCurrentRow(0);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LinePrompter answers(true, out, nullptr);
    answers.requirePort(QStringLiteral("COM7"));
    EXPECT_EQ(answers.exec(dlg), QDialog::Rejected);
    answers.requirePort(QStringLiteral("COM1"));
    EXPECT_EQ(answers.exec(dlg), QDialog::Accepted);
    std::fclose(out);
}

// --join-ap asks this run to join by itself; the saved setting stays as it was.
TEST(LineMode, JoinApOptionIsTheRunsChoiceNotASetting)
{
    QString error;
    const auto with = parseLineOptions({"KestrelFlashV103", "--headless", "--join-ap"}, error);
    ASSERT_TRUE(with) << error.toStdString();
    EXPECT_TRUE(with->joinAp);
    const auto without = parseLineOptions({"KestrelFlashV103", "--headless"}, error);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->joinAp);

    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);
    LineOptions options = *with;
    options.port = "COM1";
    ASSERT_TRUE(applyLineOptions(form, options, error)) << error.toStdString();
    EXPECT_TRUE(form.State.FJoinAp);
    EXPECT_EQ(form.State.opt.fJoinAp, 0);
}
