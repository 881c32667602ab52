// Writes the firmware image the tool carries when no released image is given:
// a well-formed ESP32 application image with the requested version text.
//   kf-mkfirmware VERSION SIZE OUTPUT
#include "espimage.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VERSION SIZE OUTPUT\n", argv[0]);
        return 2;
    }
    bool sizeOk = false;
    const qsizetype size = QByteArray(argv[2]).toLongLong(&sizeOk);
    const QByteArray image = sizeOk ? sim::buildEspImage(QByteArray(argv[1]), size) : QByteArray();
    if (image.isEmpty()) {
        std::fprintf(stderr, "%s: cannot build an image of %s bytes\n", argv[0], argv[2]);
        return 1;
    }
    QSaveFile out(QFile::decodeName(argv[3]));
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
