#include "processtree.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kf {

class ProcessTree::Impl {
public:
    QProcess& process;
    pid_t group = 0;  // set only once the program is known to lead its own group
};

ProcessTree::ProcessTree(QProcess& process) : impl_(std::make_unique<Impl>(Impl{process}))
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ProcessTree::~ProcessTree() = default;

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
}

void ProcessTree::kill()
{
    // A group id is not reused while any member lives, so after the leader
    // was reaped this still reaches only what it left behind.
    if (impl_->group != 0)
        ::kill(-impl_->group, SIGKILL);
    else
        impl_->process.kill();
}

}  // namespace kf
