// Draws the main window after a start against the simulated board, and the
// version box, into PNG files: app_screenshots <folder>. Run it with a real
// display (xvfb-run) so that the fonts are those a user sees.
#include "aboutbox.h"
#include "mainwindow.h"
#include "simbench.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: app_screenshots <folder>");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QApplication::setWindowIcon(QIcon(QStringLiteral(KF_APP_ICON)));

    kf::test::SimBench bench;
    kf::TQS7DLKProgAppForm form(bench.dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = bench.enumerator();
    const QString uploader = QDir(bench.dir.filePath(QStringLiteral("tools"))).filePath(QStringLiteral("espota.exe"));
    QDir().mkpath(QFileInfo(uploader).absolutePath());
    QFile(uploader).open(QIODevice::WriteOnly);
    form.State.opt.App_ESPOta = uploader;
    bench.answerPortWindow();

    form.show();
    kf::appClock().waitUntil([&] { return !form.Sel_firm->text().isEmpty() || !form.isVisible(); },
                             std::chrono::seconds(120));
    const bool shot = form.isVisible() && form.grab().save(folder.filePath(QStringLiteral("mainwindow.png")));

    kf::TAboutBox about;
    about.show();
    const bool aboutShot = about.grab().save(folder.filePath(QStringLiteral("aboutbox.png")));
    form.State.opt.fNoVerCheck = 1;
    form.close();
    return shot && aboutShot ? 0 : 1;
}
