#pragma once

#include <QString>
#include <memory>

namespace kf::test {

// Faults of the file system that tests arrange where the system has them:
// a FIFO, a full disk, a cap on file sizes. Where it has not (Windows, or a
// user without the rights), the arranging says so and the test skips.

// A named pipe at `path`; false where none can be made.
bool makeFifo(const QString& path);

// Whether file modes bind this process (root, or Windows' folders, ignore them).
bool fileModesBind();

// A small file system (512 KiB) over `folder` while the object lives; nullptr
// where none can be mounted (needs root; no such mounts on Windows).
class SmallFileSystem {
public:
    static std::unique_ptr<SmallFileSystem> mount(const QString& folder);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

private:
    explicit SmallFileSystem(QString folder) : folder_(std::move(folder)) {}
    QString folder_;
};

// Files written by this process fail beyond `bytes` while the object lives,
// as a write to a full disk does; nullptr where the system has no such cap.
class FileSizeLimit {
public:
    static std::unique_ptr<FileSizeLimit> set(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    FileSizeLimit() = default;
    unsigned long long previous_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace kf::test
