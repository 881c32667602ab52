// Prints each argument it was given, one line each, as the hexadecimal of
// its UTF-8: what a started program received, unchanged by any console's
// code page or line ending.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        std::printf("<%s>\n", arguments[i].toUtf8().toHex().constData());
    return 0;
}
