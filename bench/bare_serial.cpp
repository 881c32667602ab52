// The headless start-up's yardstick: a bare Qt Widgets program that opens a
// serial port and writes the tool's first frame, the board's mode query, then
// prints the monotonic clock and leaves: what any such program pays before
// its first frame.
//   bare_serial DEVICE
#include <QApplication>
#include <QSerialPort>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(QSerialPort::Baud115200);
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    port.write(QByteArray::fromHex("02 00 45 01 00 03 4B 0D"));
    port.waitForBytesWritten(1000);
    std::printf("first frame at %lld ns\n",
                static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::fflush(stdout);
    return 0;
}
