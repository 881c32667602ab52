/*
 * Arranges file system faults through POSIX and Linux calls. The two classes hold a fault for as
 * long as their object lives: the factory function sets it up and the destructor takes it back, so
 * the caller must keep the returned pointer.
 */
#include "filefaults.h"

#include <QFile>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kf::test {

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool fileModesBind()
{
    return ::geteuid() != 0;
}

std::unique_ptr<SmallFileSystem> SmallFileSystem::mount(const QString& folder)
{
    if (::geteuid() != 0 ||
        ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=512k") != 0)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(folder));
}

SmallFileSystem::~SmallFileSystem()
{
    ::umount(QFile::encodeName(folder_).constData());
}

std::unique_ptr<FileSizeLimit> FileSizeLimit::set(long long bytes)
{
    std::unique_ptr<FileSizeLimit> limit(new FileSizeLimit);
    rlimit old{};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0)
        return nullptr;
    limit->previous_ = old.rlim_cur;
    // A write beyond the cap fails (EFBIG) instead of ending the process.
    limit->previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without special rights.
    small.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, limit->previousHandler_);
        return nullptr;
    }
    return limit;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    old.rlim_cur = rlim_t(previous_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace kf::test
