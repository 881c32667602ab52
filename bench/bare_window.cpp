// The start-up benchmark's yardstick: an empty Qt main window, started and
// timed the way the tool's start-up probe is (print the monotonic clock at the
// first show, then leave at once).
#include <QApplication>
#include <QMainWindow>
#include <QShowEvent>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

class Window final : public QMainWindow {
protected:
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        std::printf("first show at %lld ns\n",
                    static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::fflush(stdout);
        std::_Exit(0);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.show();
    return QApplication::exec();
}
