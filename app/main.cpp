#include "aboutbox.h"
#include "linemode.h"
#include "mainwindow.h"
#include "passwords.h"
#include "qttranslation.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

namespace {
QStringList argumentsOf(int argc, char* argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

bool haveDisplay()
{
#ifdef Q_OS_LINUX
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

void fail(const QString& message)
{
    std::fprintf(stderr, "KestrelFlash: %s\n", message.toLocal8Bit().constData());
}
}  // namespace

int main(int argc, char* argv[])
{
    QString error;
    const auto options = kf::parseLineOptions(argumentsOf(argc, argv), error);
    if (!options) {
        fail(error + QStringLiteral(" (options: --headless --port PORT --uploader PATH --yes --verbose)"));
        return kf::kExitUsage;
    }
    if (options->headless && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // the windows exist but nothing is drawn
    if (!options->headless && !haveDisplay()) {
        fail(QStringLiteral("no display: start it from a desktop, or use --headless for the line mode"));
        return kf::kExitUsage;
    }

    QApplication app(argc, argv);
    if (!kf::installQtJapanese(app))
        fail(QStringLiteral("Qt's Japanese texts could not be loaded; standard buttons stay in English"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelflash.png")));
    kf::KeychainSecretStore secrets;
    kf::TQS7DLKProgAppForm form(QCoreApplication::applicationFilePath(), &secrets);
    if (!kf::applyLineOptions(form, *options, error)) {
        fail(error);
        return kf::kExitUsage;
    }
    if (options->headless) {
        // Standard output carries the log; the off-screen platform's own
        // complaints (no real windows to raise) are not the user's business.
        if (!options->verbose)
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
                if (type == QtCriticalMsg || type == QtFatalMsg)
                    fail(msg);
            });
        kf::LinePrompter answers(options->yes, stdout, stdin);
        kf::PrompterOverride useAnswers(answers);
        return kf::runLineMode(form, *options);
    }
    kf::TAboutBox aboutBox;
    form.setAboutBox(&aboutBox);
    form.show();
    return app.exec();
}
