#pragma once

#include "simbench.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kf {
class TQS7DLKProgAppForm;
}

namespace kf::test {

// What the technician and the board are left with after one whole run of the
// tool: start-up, the write command when the board was identified, close.
struct JourneyEnd {
    bool identified = false;
    QString verdict;        // the result window's "OK" / "NG"; empty when none was shown
    QString explanation;    // the result window's first line of text
    QStringList boxes;      // the first line of every message box, in order
    uint16_t modeBefore = 0;
    uint16_t modeAfter = 0;
    bool boardReachable = true;  // the cable in and the board answering at the end
    bool updateModeLeft = false; // the board's update receiver still listening
    QByteArray romAfter;
    bool imageLeft = false;
    bool settingsReadOnly = false;
    QByteArray settingsBefore;
    QByteArray settingsAfter;
    bool settingsReloadAsSaved = false;  // what the tool held at close is what the file gives back
    double seconds = 0;                  // time the whole run took (virtual)
};

// Hooks into one run.
struct JourneyPlan {
    QByteArray settings;                                   // the settings file before the start; empty: none
    std::function<void(SimBench&)> beforeStart;            // the file system under the tool
    std::function<void(TQS7DLKProgAppForm&)> afterStartUp; // between identification and the write
    QString uploaderGiven;                                 // typed into the uploader-path window; empty: Cancel
    std::function<QByteArray(int)> lineNoise;              // bytes on the line from the board's side, n-th time
    Millis noiseEvery{250};
};

// The typical settings file of a site: the uploader's path and a section of
// another tool's that must survive every save.
QByteArray siteSettings(const QString& uploader);
inline const QByteArray kOtherSection = "[Site]\r\nLine=3\r\n";

// Runs the real main window against the simulated board on virtual time;
// every window is answered as a technician would (Open, OK), every question
// with its default.
JourneyEnd runJourney(SimBench& bench, const JourneyPlan& plan);

// The folder of the settings file and the extracted image.
QString toolFolder(const SimBench& bench);

}  // namespace kf::test
