/*
 * Loads the Japanese texts and installs them; the application owns the translator, which is
 * deleted at once on failure.
 */
#include "qttranslation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace kf {

bool installQtJapanese(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QString::fromLatin1(kQtJapaneseResource)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace kf
