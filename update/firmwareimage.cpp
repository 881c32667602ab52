#include "firmwareimage.h"

#include "firmware.h"
#include "guardedfile.h"
#include "hostsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <filesystem>
#include <system_error>

namespace kf {

namespace {
// The largest flash an ESP32 has: no image of ours is larger, and a file of
// that name that is larger is not one a run left behind.
constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;
}  // namespace

QString imageFolder(int binPathMode, const QString& iniPath)
{
    const QFileInfo ini(iniPath);
    if (binPathMode == 1)
        return ini.absolutePath();
    return userDataFolder() + QStringLiteral("/moriva/") + ini.completeBaseName();
}

bool ExtractImage(const QString& versionCode, const QString& filePath, QString* why)
{
    const auto fail = [why](const QString& what, const QString& reason) {
        if (why)
            *why = what + QStringLiteral(": ") + reason;
        return false;
    };
    QFile image(firmwareResourcePath(versionCode));
    if (!image.open(QIODevice::ReadOnly))
        return fail(image.fileName(), image.errorString());
    // Through the file system library for its reason: QDir only says no.
    const QFileInfo target(filePath);
    const QString folder = target.absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(QFileInfo(folder).filesystemFilePath(), ec);
    if (ec)
        return fail(folder, QString::fromLocal8Bit(ec.message()));
    // Written under a temporary name beside the target and renamed only when
    // complete, so the uploader never sees half an image. Not synced to the
    // disk first: the file lives for one run and is deleted after it, and a
    // crash loses nothing a new run would not write again.
    std::optional<QString> readFailure;
    const auto written = writeFileWhole(filePath, kMaxImageBytes, Durability::Written,
                                        [&](QFileDevice& out) -> std::optional<QString> {
        // In chunks straight from the resource: the image is never held whole.
        std::array<char, 64 * 1024> chunk{};
        for (;;) {
            const qint64 n = image.read(chunk.data(), qint64(chunk.size()));
            if (n < 0) {
                readFailure = image.errorString();
                return readFailure;
            }
            if (n == 0)
                return std::nullopt;
            if (out.write(chunk.data(), n) != n)
                return out.errorString();
        }
    });
    if (readFailure)
        return fail(image.fileName(), *readFailure);
    if (written)
        return fail(filePath, *written);
    return true;
}

}  // namespace kf
