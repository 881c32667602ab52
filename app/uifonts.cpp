/*
 * Builds a font sized in pixels, so its size ignores the screen's DPI.
 */
#include "uifonts.h"

#include <QStringList>

namespace kf {

QFont gothicFont(int pixelSize)
{
    QFont f;
    // The first two are one face's Japanese and English names.
    f.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                   QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("Noto Sans CJK JP"),
                   QStringLiteral("monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(pixelSize);
    return f;
}

}  // namespace kf
