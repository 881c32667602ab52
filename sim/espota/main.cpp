// The uploader that comes with the tool: writes an image to a board over the
// air, at the board's address on its access point, with the options and
// output habits of the public one (whose output the tool reads):
//   kf-espota -i ADDR [-p PORT] [--auth=PASSWORD | --auth-stdin] [-m] -f FILE [-r] [-d] [-s] [-I HOST]
//   [-P HOST_PORT] [-t SECONDS] [--block-by-block]
// The image streams to the board, a bounded amount in flight; --block-by-block
// sends it as the public uploader does, each block after the board's
// acknowledgement of the one before.
// The password can also stay out of the command line, where every local user
// can read it: --auth-stdin reads it from the first line of standard input,
// and without either option it is taken from the environment variable
// KF_ESPOTA_AUTH.
// Log lines "HH:MM:SS [LEVEL]: message" go to standard error; exit 0 on success, 1 on failure.
#include "otaclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTime>
#include <cstdio>

namespace {

constexpr int kProgressWidth = 60;
constexpr qint64 kRedrawMs = 50;
constexpr int kMaxPasswordLine = 1024;
const char* const kPasswordVariable = "KF_ESPOTA_AUTH";

// The first line of standard input, without its line end.
QByteArray passwordFromStandardInput()
{
    char line[kMaxPasswordLine + 2] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return {};
    QByteArray text(line);
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return text;
}

void logLine(const QString& level, const QString& message)
{
    const QByteArray line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toLatin1() + " [" +
                            level.toLatin1() + "]: " + message.toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

// Redrawn only when the percentage moves, and no more often than a person
// can follow: whoever reads the output (the tool shows it as it comes) gets
// a few redraws a second, not one a block. The last one is always drawn.
void drawBar(qint64 sent, qint64 total)
{
    static int shown = -1;
    static QElapsedTimer sinceShown;
    const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 100;
    if (sent < total && (percent == shown || (sinceShown.isValid() && sinceShown.elapsed() < kRedrawMs)))
        return;
    shown = percent;
    sinceShown.start();
    const int filled = percent * kProgressWidth / 100;
    std::fprintf(stderr, "\rUploading: [%s%s] %d%% ", QByteArray(filled, '=').constData(),
                 QByteArray(kProgressWidth - filled, ' ').constData(), percent);
    if (sent >= total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void drawDot(qint64 sent, qint64 total)
{
    std::fputc('.', stderr);
    if (sent >= total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes a firmware image to the interface board over the air: run it with the PC joined to the\n"
        "board's access point and the board in its update mode. The password can stay off the command\n"
        "line: --auth-stdin, or the environment variable KF_ESPOTA_AUTH."));
    p.addHelpOption();
    const QCommandLineOption ip({"i", "ip"}, "Board address.", "ESP_IP");
    const QCommandLineOption hostIp({"I", "host_ip"},
                                    "Address the board connects back to (default: the PC's address toward the board).",
                                    "HOST_IP");
    const QCommandLineOption port({"p", "port"}, "Board update port.", "ESP_PORT", "3232");
    const QCommandLineOption hostPort({"P", "host_port"}, "Local port for the connect-back.", "HOST_PORT", "0");
    const QCommandLineOption auth({"a", "auth"}, "Upload password.", "AUTH", "");
    const QCommandLineOption authStdin("auth-stdin",
                                       "Read the upload password from the first line of standard input.");
    const QCommandLineOption md5Target({"m", "md5-target"},
                                       "The board keeps the MD5 of the password (older firmware): use it at once.");
    const QCommandLineOption file({"f", "file"}, "Image to upload.", "FILE");
    const QCommandLineOption spiffs({"s", "spiffs"}, "Upload a file-system image.");
    const QCommandLineOption debug({"d", "debug"}, "Show debug output.");
    const QCommandLineOption progress({"r", "progress"}, "Show a progress bar.");
    const QCommandLineOption timeout({"t", "timeout"}, "Seconds to wait for the board.", "TIMEOUT", "10");
    const QCommandLineOption blockByBlock(
        "block-by-block",
        "Send each 1024-byte block only after the board has acknowledged the one before (for a board that\n"
        "cannot take the image as a stream; slower by a round trip a block).");
    p.addOptions({ip, hostIp, port, hostPort, auth, authStdin, md5Target, file, spiffs, debug, progress, timeout,
                  blockByBlock});
    p.process(app);

    if (!p.isSet(ip) || !p.isSet(file)) {
        logLine(QStringLiteral("ERROR"), QStringLiteral("Not enough arguments: -i and -f are required."));
        return 1;
    }
    if (const QString problem = sim::boardAddressProblem(p.value(ip)); !problem.isEmpty()) {
        logLine(QStringLiteral("ERROR"), problem);
        return 1;
    }
    sim::UploadRequest request;
    request.board = QHostAddress(p.value(ip));
    request.host = p.isSet(hostIp) ? QHostAddress(p.value(hostIp)) : sim::hostAddressToward(request.board);
    request.boardPort = static_cast<quint16>(p.value(port).toUInt());
    request.hostPort = static_cast<quint16>(p.value(hostPort).toUInt());
    if (p.isSet(authStdin))
        request.password = passwordFromStandardInput();
    else if (p.isSet(auth))
        request.password = p.value(auth).toUtf8();
    else
        request.password = qgetenv(kPasswordVariable);
    request.md5Password = p.isSet(md5Target);
    request.command = p.isSet(spiffs) ? 100 : 0;
    request.timeoutMs = std::max(1, p.value(timeout).toInt()) * 1000;
    request.blockByBlock = p.isSet(blockByBlock);

    QFile image(p.value(file));
    if (!image.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("ERROR"), QStringLiteral("Cannot read %1: %2").arg(p.value(file), image.errorString()));
        return 1;
    }
    request.image = image.readAll();

    const bool verbose = p.isSet(debug);
    sim::UploadLog log{[verbose](const QString& level, const QString& message) {
                           if (verbose || level != QLatin1String("DEBUG"))
                               logLine(level, message);
                       },
                       p.isSet(progress) ? drawBar : drawDot};
    return sim::upload(request, log) ? 0 : 1;
}
