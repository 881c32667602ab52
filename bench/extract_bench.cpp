// Extraction of the carried image against a plain copy of the same bytes:
// the extraction's own cost (resource read, write beside the target, rename)
// is what the ratio of the two shows.
#include "firmwareimage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString kVersion = QStringLiteral("1050DLK00");

QString inTemp(const QTemporaryDir& dir, const char* name)
{
    return QDir(dir.path()).filePath(QString::fromLatin1(name));
}

void BM_ExtractImage(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString target = inTemp(dir, "UOf.bin");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);  // a run deletes its image at its end
        state.ResumeTiming();
        if (!kf::ExtractImage(kVersion, target)) {
            state.SkipWithError("extraction failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(target).size());
}
BENCHMARK(BM_ExtractImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, already on disk, copied as `cp` copies them: read and
// write in 128 KiB blocks into a new file, no flush to the disk.
bool plainCopy(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    static char block[128 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, block, size_t(n)) == n;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

// Times `copy` of the extracted image into a new file each time, as the
// extraction makes one.
void timeCopy(benchmark::State& state, bool (*copy)(const QString&, const QString&))
{
    QTemporaryDir dir;
    const QString source = inTemp(dir, "UOf.bin");
    const QString target = inTemp(dir, "copy.bin");
    if (!kf::ExtractImage(kVersion, source)) {
        state.SkipWithError("extraction failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        if (!copy(source, target)) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(source).size());
}

void BM_PlainCopy(benchmark::State& state)
{
    timeCopy(state, plainCopy);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied with the calls `cp` (coreutils 9.1, as `strace`
// shows it on this file system) makes: a new file, a clone that the file
// system refuses, a hint, then the kernel copies without the bytes passing
// through the process.
bool cpCopy(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool ok = in >= 0 && out >= 0;
    if (ok && ::ioctl(out, FICLONE, in) != 0) {
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n <= 0) {
                ok = n == 0;
                break;
            }
        }
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

void BM_CpCopy(benchmark::State& state)
{
    timeCopy(state, cpCopy);
}
BENCHMARK(BM_CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
