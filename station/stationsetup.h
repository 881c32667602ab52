#pragma once

#include "stationwindow.h"

namespace kf {

class TQS7DLKProgAppForm;

// The station window's setup from this run: its program is this executable,
// its ports and options the command line's, its station name, ports and
// password store the main window's.
StationSetup stationSetup(const TQS7DLKProgAppForm& form, const LineOptions& options, SecretStore* secrets);

}  // namespace kf
