#pragma once

#include <QProcess>
#include <memory>

namespace kf {

// Everything a started program starts in turn, ended together with it. A
// tool that hangs in a child (a shell script waiting on `sleep`, a bundled
// interpreter started by a launcher), a child that left its group and
// session, a daemon that forked twice would otherwise outlive the deadline
// that ended the tool itself, or this program. Linux: a keeper process stands
// between this program and the started one and inherits every orphan of the
// tree (a child subreaper); it ends the tree when the program ends, when this
// program asks, and when this program ends however it ends (killed included).
// Windows: the program runs inside a job object that is terminated, and
// closed with the last handle (the system closes it when this program ends).
class ProcessTree {
public:
    // Call before start(); the process must outlive this object's use of it
    // (the destructor does not touch it).
    explicit ProcessTree(QProcess& process);
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Starts the program in the tree (on Linux through its keeper).
    void start(const QString& program, const QStringList& arguments);
    // Call once the process has started. False when the tree could not be
    // set up: then only the program itself can be ended.
    bool adopt();
    // Why the program itself could not be run although the process started
    // (its keeper did, the program's exec failed); empty when it runs.
    QString programError() const;
    // Asks every process of the tree to end (SIGTERM; on Windows there is no
    // such request for a console tool, so this ends them).
    void terminate();
    // Ends every process of the tree at once. Safe after the program itself
    // has ended: what it left running is ended (on Linux by then already).
    void kill();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kf
