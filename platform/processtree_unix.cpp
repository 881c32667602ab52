#include "processtree.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace kf {

namespace {
// Every process of one tree carries this variable in its environment, with a
// value of its own tree: a child that left the group (setsid) is still known
// by it.
constexpr char kTreeVariable[] = "KF_PROCESS_TREE";
std::atomic<int> g_trees{0};
std::atomic<unsigned> g_treeSerial{0};
// Killed processes this program inherited: their ends are collected here
// (the program's own child is Qt's to collect). One killed a moment ago may
// not have ended yet; it is collected by the next tree's start or end.
std::set<pid_t> g_unreaped;

void reapInherited()
{
    for (auto it = g_unreaped.begin(); it != g_unreaped.end();)
        it = ::waitpid(*it, nullptr, WNOHANG) == 0 ? std::next(it) : g_unreaped.erase(it);
}

// While any tree lives, orphans of its processes come to this program
// instead of the system's first process, so none can slip away by leaving
// its parent; outside a tree's life (a browser started for a link, say)
// orphans go where they always go.
void holdOrphans(bool on)
{
#ifdef __linux__
    if (on ? g_trees.fetch_add(1) == 0 : g_trees.fetch_sub(1) == 1)
        ::prctl(PR_SET_CHILD_SUBREAPER, on ? 1 : 0);
#else
    (void)on;
#endif
}

QByteArray readProcFile(pid_t pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent of every process this program can see.
std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray stat = readProcFile(pid, "stat");
        const qsizetype after = stat.lastIndexOf(") ");
        if (after < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(after + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z")
            parentOf[pid] = pid_t(fields[1].toInt());
    }
    return parentOf;
}

bool descendsFrom(pid_t pid, pid_t ancestor, const std::map<pid_t, pid_t>& parentOf)
{
    for (int depth = 0; depth < 64; ++depth) {
        const auto up = parentOf.find(pid);
        if (up == parentOf.end() || up->second <= 1)
            return false;
        if (up->second == ancestor)
            return true;
        pid = up->second;
    }
    return false;
}
}  // namespace

class ProcessTree::Impl {
public:
    QProcess& process;
    QByteArray marker;  // KF_PROCESS_TREE=... as it stands in the environment
    pid_t group = 0;    // set only once the program is known to lead its own group

    // The living processes of the tree outside its group: this program's
    // descendants that carry the tree's variable, and theirs.
    std::set<pid_t> strays() const
    {
        const pid_t self = ::getpid();
        const std::map<pid_t, pid_t> parentOf = parents();
        std::set<pid_t> found;
        for (const auto& [pid, parent] : parentOf) {
            if (pid == self || !descendsFrom(pid, self, parentOf))
                continue;
            const QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
            if (environment.contains(marker))
                found.insert(pid);
        }
        for (const auto& [pid, parent] : parentOf)
            for (const pid_t member : std::set<pid_t>(found))
                if (pid != self && descendsFrom(pid, member, parentOf))
                    found.insert(pid);
        return found;
    }

    void signalStrays(int signal)
    {
        for (const pid_t pid : strays()) {
            ::kill(pid, signal);
            if (signal == SIGKILL && pid != pid_t(process.processId()))
                g_unreaped.insert(pid);
        }
        reapInherited();
    }
};

ProcessTree::ProcessTree(QProcess& process) : impl_(std::make_unique<Impl>(Impl{process, {}, 0}))
{
    reapInherited();
    const QByteArray value = QByteArray::number(qint64(::getpid())) + '.' + QByteArray::number(++g_treeSerial);
    impl_->marker = QByteArray(kTreeVariable) + '=' + value;
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kTreeVariable), QString::fromLatin1(value));
    process.setProcessEnvironment(environment);
    holdOrphans(true);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ProcessTree::~ProcessTree()
{
    holdOrphans(false);
}

bool ProcessTree::adopt()
{
    const pid_t pid = static_cast<pid_t>(impl_->process.processId());
    // The child set its group before exec, and start() returns after exec:
    // a group id that is not the child's own means the call failed, and
    // signalling "the group" would then hit this program's own group.
    if (pid > 0 && ::getpgid(pid) == pid)
        impl_->group = pid;
    return impl_->group != 0;
}

void ProcessTree::terminate()
{
    if (impl_->group != 0)
        ::kill(-impl_->group, SIGTERM);
    else
        impl_->process.terminate();
    impl_->signalStrays(SIGTERM);
}

void ProcessTree::kill()
{
    // A group id is not reused while any member lives, so after the leader
    // was reaped this still reaches only what it left behind.
    if (impl_->group != 0)
        ::kill(-impl_->group, SIGKILL);
    else
        impl_->process.kill();
    impl_->signalStrays(SIGKILL);
}

}  // namespace kf
