#include "stationsetup.h"

#include "mainwindow.h"

#include <QCoreApplication>

namespace kf {

StationSetup stationSetup(const TQS7DLKProgAppForm& form, const LineOptions& options, SecretStore* secrets)
{
    StationSetup setup;
    setup.program = QCoreApplication::applicationFilePath();
    setup.options = options;
    setup.stationName = form.Station;
    setup.enumerator = form.Enumerator;
    setup.secrets = secrets;
    return setup;
}

}  // namespace kf
