#include "processtree.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The process Qt starts is a keeper, this same executable again: it starts
// the program as its own child and stays behind as the parent of everything
// the program starts. As a child subreaper it inherits every orphan of the
// tree (a double-forked daemon, a `setsid` child whatever its environment),
// so the tree is exactly the keeper's descendants and nothing slips out by
// leaving its parent, its group or its session. The keeper ends the tree
// when the program ends, when this program asks, and when this program ends
// however it ends (killed too: the kernel's parent-death signal tells it).
// It is an executable of its own and not a fork of this one because Qt
// starts processes with vfork semantics: a child that never execs would hold
// this program still.

namespace kf {

namespace {
// "OWNER_PID:STATUS_FD" in the keeper's environment; nobody below it sees it.
constexpr char kKeeperVariable[] = "KF_TREE_KEEPER";
constexpr char kSelf[] = "/proc/self/exe";
// This program's requests to the keeper, and the parent-death signal.
constexpr int kEndRequest = SIGTERM;   // pass the request to end on to the tree
constexpr int kKillRequest = SIGUSR1;  // kill the whole tree, then end
constexpr int kStatusWait = 10000;     // ms for the keeper to say whether the program runs

// Sends `signal` to the program's group (what it started without leaving
// it) and to every direct child of the keeper. As a subreaper the keeper
// inherits the children of every child that ends, so repeating this until no
// child is left ends the whole tree.
void signalTree(pid_t program, bool programAlive, int signal)
{
    if (programAlive)
        ::kill(-program, signal);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(::getpid()));
    FILE* children = std::fopen(path, "re");
    if (!children)
        return;
    for (int pid = 0; std::fscanf(children, "%d", &pid) == 1;)
        if (pid > 0 && !(programAlive && pid == program))
            ::kill(pid, signal);
    std::fclose(children);
}

// Ends the keeper the way the program ended, so the owner reads the
// program's own exit code or signal.
[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The program's process: its own group (the keeper's requests reach what
// stays in it), the signal mask it would have had, and the keeper's end (by
// someone else's kill) is its own. The status pipe closes at the exec; a
// failed exec writes its errno there.
[[noreturn]] void runProgram(char** argv, const sigset_t& mask, int statusFd)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execvp(argv[0], argv);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(statusFd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void keep(pid_t owner, int statusFd, char** argv)
{
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, kEndRequest);
    sigaddset(&waited, kKillRequest);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &waited, &before);
    // Ignored, SIGCHLD would let the kernel collect the ends the keeper waits for.
    std::signal(SIGCHLD, SIG_DFL);
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, kKillRequest);
    bool ending = ::getppid() != owner;  // the owner ended before the signal was set

    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0)
        ::_exit(127);
    const pid_t program = ::fork();
    if (program == 0)
        runProgram(argv, before, execPipe[1]);
    ::close(execPipe[1]);
    int error = program < 0 ? errno : 0;
    if (program > 0 && ::read(execPipe[0], &error, sizeof error) != ssize_t(sizeof error))
        error = 0;
    ::close(execPipe[0]);
    [[maybe_unused]] const ssize_t told = ::write(statusFd, &error, sizeof error);
    ::close(statusFd);
    // The owner's pipes are the program's now: they close when the tree's
    // last process closes them.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    if (null > 2)
        ::close(null);
    if (program < 0)
        ::_exit(127);

    bool programAlive = true;
    int programStatus = 0;
    for (;;) {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid == program) {
                programAlive = false;
                programStatus = status;
                ending = true;  // what the program leaves behind ends with it
            }
        }
        if (pid < 0 && errno == ECHILD)
            endAs(programStatus);
        if (ending)
            signalTree(program, programAlive, SIGKILL);
        siginfo_t info;
        const int signal = ::sigwaitinfo(&waited, &info);
        if (signal == kKillRequest)
            ending = true;
        else if (signal == kEndRequest)
            signalTree(program, programAlive, SIGTERM);
    }
}

// Before anything else of this executable runs: a process started as a
// keeper is only that.
[[gnu::constructor]] void keeperEntry(int argc, char** argv, char**)
{
    const char* value = std::getenv(kKeeperVariable);
    if (!value)
        return;
    int owner = 0, statusFd = -1;
    const bool valid = std::sscanf(value, "%d:%d", &owner, &statusFd) == 2 && argc > 1;
    ::unsetenv(kKeeperVariable);
    if (!valid)
        return;
    ::fcntl(statusFd, F_SETFD, FD_CLOEXEC);
    keep(pid_t(owner), statusFd, argv + 1);
}
}  // namespace

class ProcessTree::Impl {
public:
    explicit Impl(QProcess& tool) : process(tool) {}

    QProcess& process;
    int status[2] = {-1, -1};  // the keeper's word whether the program runs
    pid_t keeper = 0;
    QString programError;

    ~Impl()
    {
        for (const int fd : status)
            if (fd >= 0)
                ::close(fd);
    }

    // Only while the keeper has not been collected: its id cannot belong to
    // another process meanwhile.
    void request(int signal) const
    {
        if (keeper > 0 && process.state() != QProcess::NotRunning)
            ::kill(keeper, signal);
    }
};

ProcessTree::ProcessTree(QProcess& process) : impl_(std::make_unique<Impl>(process))
{
    Impl& d = *impl_;
    if (::pipe2(d.status, O_CLOEXEC) != 0)
        return;
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKeeperVariable),
                       QStringLiteral("%1:%2").arg(qint64(::getpid())).arg(d.status[1]));
    process.setProcessEnvironment(environment);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([fd = d.status[1]] { ::fcntl(fd, F_SETFD, 0); });
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::start(const QString& program, const QStringList& arguments)
{
    if (impl_->status[1] >= 0)
        impl_->process.start(QString::fromLatin1(kSelf), QStringList{program} + arguments, QIODevice::ReadWrite);
    else
        impl_->process.start(program, arguments, QIODevice::ReadWrite);
}

bool ProcessTree::adopt()
{
    Impl& d = *impl_;
    if (d.status[1] < 0)
        return false;
    ::close(d.status[1]);
    d.status[1] = -1;
    pollfd word{d.status[0], POLLIN, 0};
    int error = 0;
    if (::poll(&word, 1, kStatusWait) != 1 || ::read(d.status[0], &error, sizeof error) != ssize_t(sizeof error))
        return false;
    if (error != 0)
        d.programError = QString::fromLocal8Bit(std::strerror(error));
    d.keeper = pid_t(d.process.processId());
    return true;
}

QString ProcessTree::programError() const
{
    return impl_->programError;
}

void ProcessTree::terminate()
{
    if (impl_->keeper != 0)
        impl_->request(kEndRequest);
    else
        impl_->process.terminate();
}

void ProcessTree::kill()
{
    if (impl_->keeper != 0)
        impl_->request(kKillRequest);
    else
        impl_->process.kill();
}

}  // namespace kf
