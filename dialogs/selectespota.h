#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kf {

// Public download page of the uploader, shown and opened by the path window.
extern const QString kEspotaDownloadUrl;

// File names the uploader may have on this system (compared ignoring case):
// the public uploader and the one that comes with this tool.
QStringList espotaFileNames();

// The uploader as the texts name it: the file in use ("kf-espota",
// "espota.py"), or "espota.exe" while none is known.
QString uploaderFileName(const QString& path);

// True when path names an existing file whose name is one of espotaFileNames().
// The one test of an uploader path: at start-up and in the chooser alike.
bool isValidEspotaPath(const QString& path);

// Why the window is shown, when the start-up opens it: the set uploader's
// problem (naming the file), and the uploader beside the tool, offered in
// the path box, when it is there.
struct UploaderAsk {
    QString problem;
    QString offered;
};

// Lets the user locate the uploader until a valid path is given or the user
// gives up. On success stores the path in App_ESPOta and returns true;
// otherwise App_ESPOta is left as it was. With confirmCancel, cancelling first
// asks whether to abandon the firmware write.
bool SelectEspotaPath(QWidget* owner, QString& App_ESPOta, bool confirmCancel, const UploaderAsk& ask = {});

}  // namespace kf
