#pragma once

#include <QObject>
#include <memory>

namespace kf {

// Tells when serial devices come and go, so that a port list is refilled at
// once instead of being compared with the system's list over and over.
class DeviceWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The system's notice of serial devices plugged in or pulled out (udev on
    // Linux). nullptr where the system gives none (no udev daemon running, as
    // in a container, or another system): the caller then polls.
    static std::unique_ptr<DeviceWatch> serialDevices();

signals:
    void changed();
};

}  // namespace kf
