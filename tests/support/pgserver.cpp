/*
 * Builds a throwaway PostgreSQL cluster for a test and drives it through its command-line tools.
 * start() goes in a fixed order: folder, initdb, access rules, optional certificates, settings,
 * server start, then database and schema, because each step uses what the one before left on disk.
 * initdb and pg_ctl go through runAsOwner(), while the client tools run as the calling user and
 * log in as the role "admin". folder_ and port_ are set once in start() and shared by the methods
 * that reach the server; running_ tells whether a stop is still due.
 */
#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <unistd.h>

namespace kf::test {

namespace {
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
constexpr char kOwner[] = "postgres";
// The limit holds for each command by itself, not for a whole start().
constexpr int kCommandWaitMs = 60000;

// Port 0 makes the system pick a free one. The probe closes on return, which leaves the number for
// the server to bind; 0 means that listening failed.
int freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString schemaFile()
{
    return QStringLiteral(KF_SOURCE_DIR "/record/schema.sql");
}

// Standard error is merged into `output`, so a caller can show the tool's own message as the
// reason. A program that cannot be started also ends in the timeout branch, with false.
bool run(const QString& program, const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(kCommandWaitMs)) {
        p.kill();
        p.waitForFinished();
        if (output)
            *output = program + QStringLiteral(" did not end");
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll()).trimmed();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

// As root, {initdb, -D, x} becomes runuser -u postgres -- initdb -D x; the "--" keeps runuser from
// taking -D as its own option. `command` must hold at least the program.
bool PgServer::runAsOwner(const QStringList& command, QString* output) const
{
    // The server and its tools refuse to run as root.
    if (::geteuid() == 0)
        return run(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QLatin1String(kOwner), QStringLiteral("--")} + command,
                   output);
    return run(command.first(), command.mid(1), output);
}

std::unique_ptr<PgServer> PgServer::start(const Setup& setup, QString& why, bool* absent)
{
    if (!QFileInfo::exists(kBin + QStringLiteral("initdb")) || !QFileInfo::exists(kBin + QStringLiteral("psql"))) {
        // `absent` is written on this path alone, so the caller has to initialise it; it tells a
        // missing installation from a start that failed.
        why = QStringLiteral("no PostgreSQL 15 server here (") + kBin + QStringLiteral("; tools/kf installs postgresql-15)");
        if (absent)
            *absent = true;
        return nullptr;
    }
    // From here on an early return destroys the object, which stops a running server and removes
    // the folder.
    std::unique_ptr<PgServer> server(new PgServer);
    // Process id plus object address keeps servers apart, both between test processes and within
    // one.
    server->folder_ = QDir::tempPath() + QStringLiteral("/kf-pg-") + QString::number(::getpid()) + QLatin1Char('-') +
                      QString::number(quintptr(server.get()), 16);
    QDir().mkpath(server->socketFolder());
    if (::geteuid() == 0)
        run(QStringLiteral("chown"), {QStringLiteral("-R"), QLatin1String(kOwner), server->folder_}, nullptr);
    const QString data = server->folder_ + QStringLiteral("/data");
    QString out;
    // The access rules initdb derives from -A and --auth-local are replaced just below; the
    // superuser name "admin" stays and is what the client tools log in with.
    if (!server->runAsOwner({kBin + QStringLiteral("initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"),
                             QStringLiteral("admin"), QStringLiteral("-A"), QStringLiteral("scram-sha-256"),
                             QStringLiteral("--auth-local=trust"), QStringLiteral("-E"), QStringLiteral("UTF8")},
                            &out)) {
        why = QStringLiteral("initdb failed: ") + out;
        return nullptr;
    }
    // Stations on the socket log in as themselves, trusted; the role
    // pw_station must give its password. TLS on the loopback port only.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    hba.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The first matching line decides, so pw_station must stand before "local all all trust" or it
    // would get in without a password. A TCP connection without TLS matches no line and is
    // refused.
    hba.write("local all admin trust\n"
              "local all pw_station scram-sha-256\n"
              "local all all trust\n"
              "hostssl all all 127.0.0.1/32 trust\n");
    hba.close();
    // Needed without TLS too, since the port number is part of the socket's file name.
    server->port_ = freeTcpPort();
    QString conf = QStringLiteral("unix_socket_directories='%1'\nport=%2\nlisten_addresses='%3'\nfsync=off\n")
                       .arg(server->socketFolder())
                       .arg(server->port_)
                       .arg(setup.tls ? QStringLiteral("127.0.0.1") : QString());
    if (setup.tls) {
        const QString tls = server->folder_ + QStringLiteral("/tls");
        QDir().mkpath(tls);
        const bool ip = QHostAddress(setup.certificateName).protocol() == QAbstractSocket::IPv4Protocol;
        const QString san = (ip ? QStringLiteral("subjectAltName=IP:") : QStringLiteral("subjectAltName=DNS:")) +
                            setup.certificateName;
        const auto openssl = [&out](const QStringList& args) {
            return run(QStringLiteral("openssl"), args, &out);
        };
        QFile ext(tls + "/ext.cnf");
        ext.open(QIODevice::WriteOnly);
        ext.write(san.toUtf8() + "\n");
        ext.close();
        // Makes a self-signed CA, then a server key with its request, then the certificate signed
        // by that CA. The first failure skips the rest, so `out` holds the failing command's
        // message.
        if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=kf test CA",
                      "-keyout", tls + "/ca.key", "-out", tls + "/ca.crt"}) ||
            !openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + setup.certificateName, "-keyout",
                      tls + "/server.key", "-out", tls + "/server.csr"}) ||
            !openssl({"x509", "-req", "-in", tls + "/server.csr", "-CA", tls + "/ca.crt", "-CAkey", tls + "/ca.key",
                      "-CAcreateserial", "-days", "2", "-extfile", tls + "/ext.cnf", "-out", tls + "/server.crt"})) {
            why = QStringLiteral("openssl failed: ") + out;
            return nullptr;
        }
        // The files were just made by root, and the server has to read its key as the owner.
        if (::geteuid() == 0)
            run(QStringLiteral("chown"), {QStringLiteral("-R"), QLatin1String(kOwner), tls}, nullptr);
        // PostgreSQL refuses to start with a key of its own that group or others can access.
        QFile::setPermissions(tls + "/server.key", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        conf += QStringLiteral("ssl=on\nssl_cert_file='%1/server.crt'\nssl_key_file='%1/server.key'\n").arg(tls);
    }
    // The server reads this file after postgresql.conf, so these settings win over the ones initdb
    // wrote.
    QFile extra(data + QStringLiteral("/postgresql.auto.conf"));
    extra.open(QIODevice::Append);
    extra.write(conf.toUtf8());
    extra.close();
    if (!server->startAgain()) {
        why = QStringLiteral("the server did not start: ") + out;
        return nullptr;
    }
    // ON_ERROR_STOP makes psql end with an error at the first failed statement; otherwise it would
    // run on through the file and report success.
    if (!run(kBin + QStringLiteral("createdb"),
                    {QStringLiteral("-h"), server->socketFolder(), QStringLiteral("-p"), QString::number(server->port_),
                     QStringLiteral("-U"), QStringLiteral("admin"), QStringLiteral("line")},
                    &out) ||
        !run(kBin + QStringLiteral("psql"),
             {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
              QStringLiteral("-h"), server->socketFolder(), QStringLiteral("-p"), QString::number(server->port_),
              QStringLiteral("-U"), QStringLiteral("admin"), QStringLiteral("-d"), QStringLiteral("line"),
              QStringLiteral("-f"), schemaFile()},
             &out)) {
        why = QStringLiteral("the schema could not be applied: ") + out;
        return nullptr;
    }
    return server;
}

PgServer::~PgServer()
{
    // The server has to be down before its data folder is removed.
    stop();
    QDir(folder_).removeRecursively();
}

// Does nothing when no server runs. "fast" disconnects open sessions instead of waiting for them,
// and -w returns only once shutdown is done. After a failure running_ stays true, so the
// destructor tries again.
bool PgServer::stop()
{
    if (!running_)
        return true;
    running_ = !runAsOwner({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), folder_ + QStringLiteral("/data"),
                            QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    return !running_;
}

// Serves the first start as well as a restart after stop(). Data, port and socket folder stay the
// same, so earlier connection strings remain valid; -w waits until the server is ready.
bool PgServer::startAgain()
{
    running_ = runAsOwner({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), folder_ + QStringLiteral("/data"),
                           QStringLiteral("-l"), folder_ + QStringLiteral("/server.log"), QStringLiteral("-w"),
                           QStringLiteral("start")});
    return running_;
}

QString PgServer::conninfo(const QString& user) const
{
    // libpq takes a host that begins with "/" as a socket folder. The values stand unquoted, so
    // `user` must be a plain name.
    return QStringLiteral("host=%1 port=%2 dbname=line user=%3").arg(socketFolder()).arg(port_).arg(user);
}

QString PgServer::admin(const QString& sql, bool* ok) const
{
    QString out;
    // Notices and warnings land in the result too, as run() merges both channels.
    const bool done = run(kBin + QStringLiteral("psql"),
                          {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
                           QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketFolder(),
                           QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
                           QStringLiteral("admin"), QStringLiteral("-d"), QStringLiteral("line"),
                           QStringLiteral("-c"), sql},
                          &out);
    if (ok)
        *ok = done;
    return out;
}

// For st1 with password pw this runs CREATE ROLE st1 LOGIN IN ROLE kf_station PASSWORD 'pw'; an
// empty password leaves the clause out. The role name is unquoted, so PostgreSQL folds it to lower
// case. False when the role exists already.
bool PgServer::addStation(const QString& role, const QString& password) const
{
    bool ok = false;
    admin(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE kf_station%2")
              .arg(role, password.isEmpty() ? QString() : QStringLiteral(" PASSWORD '") + password + QLatin1Char('\'')),
          &ok);
    return ok;
}

}  // namespace kf::test
