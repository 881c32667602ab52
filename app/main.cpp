#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("I/Fボード ファームウェアアップデート for XB-RM31 (1050DLK00)"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
