#pragma once

#include <QProcess>
#include <memory>

namespace kf {

// Everything a started program starts in turn, ended together with it. A
// tool that hangs in a child (a shell script waiting on `sleep`, a bundled
// interpreter started by a launcher) would otherwise outlive the deadline
// that ended the tool itself. Linux: the program leads a process group of its
// own, and the group is signalled; a process that left the group (setsid) is
// still found by a variable of the tree's own in its environment, and while
// a tree lives this program adopts the orphans of its processes (a child
// subreaper), so none slips away by outliving its parent. Windows: the
// program runs inside a job object that is terminated, and closed with the
// last handle.
class ProcessTree {
public:
    // Call before process.start(); the process must outlive this object's
    // use of it (the destructor does not touch it).
    explicit ProcessTree(QProcess& process);
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Call once the process has started. False when the tree could not be
    // set up: then only the program itself can be ended.
    bool adopt();
    // Asks every process of the tree to end (SIGTERM; on Windows there is no
    // such request for a console tool, so this ends them).
    void terminate();
    // Ends every process of the tree at once. Safe after the program itself
    // has ended: what it left running is ended.
    void kill();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kf
