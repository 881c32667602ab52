#include "filefaults.h"

namespace kf::test {

// Windows has no FIFO in its file system, no size cap per process, and no
// mount a test could make; its folders ignore the read-only attribute.
bool makeFifo(const QString&)
{
    return false;
}

bool fileModesBind()
{
    return false;
}

std::unique_ptr<SmallFileSystem> SmallFileSystem::mount(const QString&)
{
    return nullptr;
}

SmallFileSystem::~SmallFileSystem() = default;

std::unique_ptr<FileSizeLimit> FileSizeLimit::set(long long)
{
    return nullptr;
}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace kf::test
