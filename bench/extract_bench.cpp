// Extraction of the carried image against a plain copy of the same bytes:
// the extraction's own cost (resource read, write beside the target, rename)
// is what the ratio of the two shows.
#include "firmwareimage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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
        if (!kf::ExtractImage(kVersion, target)) {
            state.SkipWithError("extraction failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(target).size());
}
BENCHMARK(BM_ExtractImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, already on disk, copied with the plain file copy.
void BM_PlainCopy(benchmark::State& state)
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
        QFile::remove(target);  // the copy never overwrites
        state.ResumeTiming();
        if (!QFile::copy(source, target)) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(source).size());
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
