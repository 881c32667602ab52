#include "aboutbox.h"
#include "mainwindow.h"
#include "passwords.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelflash.png")));
    kf::KeychainSecretStore secrets;
    kf::TQS7DLKProgAppForm form(QCoreApplication::applicationFilePath(), &secrets);
    kf::TAboutBox aboutBox;
    form.setAboutBox(&aboutBox);
    form.show();
    return app.exec();
}
