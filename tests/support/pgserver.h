#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kf::test {

// A PostgreSQL 15 server of the test's own: a cluster made with initdb in a
// temporary folder, run as an unprivileged user (the server refuses root:
// as root, `postgres` through runuser), reached on a Unix socket in that
// folder and, with TLS, on a loopback port. Stopped and removed with the
// object. The schema (record/schema.sql) is applied to the database "line".
class PgServer {
public:
    struct Setup {
        bool tls = false;            // ssl=on, on 127.0.0.1, with this certificate's name
        QString certificateName;     // the server certificate's subject name (a DNS name or an IP address)
    };
    // Nothing, with the reason in `why`, when the server cannot be had (no
    // binaries: `absent` is set then).
    static std::unique_ptr<PgServer> start(const Setup& setup, QString& why, bool* absent = nullptr);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // A libpq connection string for the database "line" as `user` over the socket.
    QString conninfo(const QString& user) const;
    QString socketFolder() const { return folder_ + QStringLiteral("/socket"); }
    int port() const { return port_; }
    // The CA that signed the server's certificate (TLS only).
    QString caFile() const { return folder_ + QStringLiteral("/tls/ca.crt"); }

    // Runs SQL as the cluster's owner in the database "line"; its output
    // (unaligned, tuples only), or nothing on failure with the reason.
    QString admin(const QString& sql, bool* ok = nullptr) const;
    // A station role: a login granted kf_station, with this password (the
    // role pw_station must give it on the socket; any other is trusted).
    bool addStation(const QString& role, const QString& password = {}) const;

    bool stop();
    bool startAgain();

private:
    PgServer() = default;
    bool runAsOwner(const QStringList& command, QString* output = nullptr) const;
    QString folder_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace kf::test
