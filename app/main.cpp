#include "aboutbox.h"
#include "commandline.h"
#include "consoleoutput.h"
#include "hostsystem.h"
#include "linemode.h"
#include "mainwindow.h"
#include "passwords.h"
#include "portstation.h"
#include "qttranslation.h"
#include "signalbridge.h"
#include "stationsetup.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <cstdio>

namespace {
QStringList argumentsOf(int argc, char* argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void fail(const QString& message)
{
    kf::printText(stderr, QStringLiteral("KestrelFlash: ") + message + QLatin1Char('\n'));
}

void declineOpenWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

// A signal ends the run the way the close does: the running sequence stops at
// its next wait, open windows are declined, and the close gives the board its
// mode back, deletes the image and saves the settings.
void stopRun(kf::TQS7DLKProgAppForm& form, int signalNumber, bool headless)
{
    if (kf::runStopSignal() != 0)
        return;
    kf::requestRunStop(signalNumber);
    form.AddLog(kf::stopSignalName(signalNumber) + QStringLiteral(" を受けました。I/Fボードの動作モードを戻して終了します。"),
                true);
    declineOpenWindows();
    if (!headless)
        form.close();  // waits for a running sequence to unwind
}

// The station window: a tile per port; it ends when it is closed, or by a
// signal, which closes it the way its close box does (every port ends its
// board's run and gives the board its mode back).
int runStationWindow(kf::TQS7DLKProgAppForm& form, const kf::LineOptions& options, kf::SecretStore& secrets)
{
    kf::TStationWindow station(kf::stationSetup(form, options, &secrets));
    kf::SignalBridge stopSignals([&station](int signalNumber) {
        if (kf::runStopSignal() != 0)
            return;
        kf::requestRunStop(signalNumber);
        declineOpenWindows();
        station.close();
    });
    station.show();
    if (options.start)
        QTimer::singleShot(0, &station, &kf::TStationWindow::startAll);
    const int code = QApplication::exec();
    return kf::runStopSignal() != 0 ? kf::kExitSignalBase + kf::runStopSignal() : code;
}
}  // namespace

int main(int argc, char* argv[])
{
    // A start with options is one from a command line (the line mode, a
    // question about usage): its text goes where that command line reads.
    if (argc > 1)
        kf::useStartingConsole();
    QString error;
    const auto options = kf::parseLineOptions(argumentsOf(argc, argv), error);
    if (!options) {
        fail(error + QStringLiteral(" (--help lists the options)"));
        return kf::kExitUsage;
    }
    if (options->help || options->version) {
        kf::printText(stdout, options->help ? kf::helpText() : kf::versionText());
        return 0;
    }
    // The windows exist but nothing is drawn, and no font is looked for: the
    // minimal platform reads no font configuration (a quarter of the start).
    if (options->headless && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "minimal");
    // The line mode's output is read by people and programs; the off-screen
    // platform's own complaints (no runtime folder, no real windows to raise)
    // are not their business. From before the application exists, which is
    // when the first of them comes.
    if (options->headless && !options->verbose)
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                fail(msg);
        });
    if (!options->headless && !kf::hasDisplay()) {
        fail(QStringLiteral("no display: start it from a desktop, or use --headless for the line mode"));
        return kf::kExitUsage;
    }

    QApplication app(argc, argv);
    if (!kf::installQtJapanese(app))
        fail(QStringLiteral("Qt's Japanese texts could not be loaded; standard buttons stay in English"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelflash.png")));
    kf::SystemSecretStore secrets;
    kf::TQS7DLKProgAppForm form(QCoreApplication::applicationFilePath(), &secrets);
    if (options->recordSync)
        return kf::runRecordSync(form, *options);
    if (options->report)
        return kf::runReport(form, *options);
    if (!kf::applyLineOptions(form, *options, error)) {
        fail(error);
        return kf::kExitUsage;
    }
    if (options->stationWindow)
        return runStationWindow(form, *options, secrets);
    const bool headless = options->headless;
    kf::SignalBridge stopSignals(
        [&form, headless](int signalNumber) { stopRun(form, signalNumber, headless); });
    if (!options->ports.isEmpty())
        return kf::runPortStation(form, *options);
    if (options->headless) {
        kf::LinePrompter answers(options->yes, options->json ? stderr : stdout, stdin);
        answers.requirePort(QStringLiteral("COM") + QString::number(form.State.opt.ComPort));
        kf::PrompterOverride useAnswers(answers);
        return kf::runLineMode(form, *options, answers);
    }
    kf::TAboutBox aboutBox;
    form.setAboutBox(&aboutBox);
    // The station window beside the main one; the main window's own port is not offered.
    form.setStationOpener([&form, &secrets] {
        kf::StationSetup setup = kf::stationSetup(form, {}, &secrets);
        setup.busyPorts << QStringLiteral("COM") + QString::number(form.State.opt.ComPort);
        auto* station = new kf::TStationWindow(std::move(setup));
        station->setAttribute(Qt::WA_DeleteOnClose);
        station->show();
    });
    form.show();
    const int code = app.exec();
    return kf::runStopSignal() != 0 ? kf::kExitSignalBase + kf::runStopSignal() : code;
}
