#include "devicewatch.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>

namespace kf {

namespace {
// The daemon announces a device after its rules ran, so the by-id links
// that give a device its COM number already exist when the notice comes.
// Without the daemon nothing is announced at all.
constexpr char kUdevDaemonControl[] = "/run/udev/control";
constexpr char kUdevSource[] = "udev";
constexpr char kSerialSubsystem[] = "tty";

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

bool changesThePortList(const char* action)
{
    return action &&
           (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 || std::strcmp(action, "move") == 0);
}

class UdevWatch final : public DeviceWatch {
public:
    UdevWatch(std::unique_ptr<udev, UdevUnref> context, std::unique_ptr<udev_monitor, UdevUnref> monitor)
        : context_(std::move(context)), monitor_(std::move(monitor)),
          notifier_(udev_monitor_get_fd(monitor_.get()), QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &UdevWatch::readNotices);
    }

private:
    // Several notices may wait (a hub with two adapters): one refill for all.
    void readNotices()
    {
        bool changed = false;
        while (const std::unique_ptr<udev_device, UdevUnref> device{udev_monitor_receive_device(monitor_.get())})
            changed = changesThePortList(udev_device_get_action(device.get())) || changed;
        if (changed)
            emit DeviceWatch::changed();
    }

    std::unique_ptr<udev, UdevUnref> context_;
    std::unique_ptr<udev_monitor, UdevUnref> monitor_;
    QSocketNotifier notifier_;
};
}  // namespace

std::unique_ptr<DeviceWatch> DeviceWatch::serialDevices()
{
    if (!QFileInfo::exists(QString::fromLatin1(kUdevDaemonControl)))
        return nullptr;
    std::unique_ptr<udev, UdevUnref> context{udev_new()};
    if (!context)
        return nullptr;
    std::unique_ptr<udev_monitor, UdevUnref> monitor{udev_monitor_new_from_netlink(context.get(), kUdevSource)};
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), kSerialSubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0 || udev_monitor_get_fd(monitor.get()) < 0)
        return nullptr;
    return std::make_unique<UdevWatch>(std::move(context), std::move(monitor));
}

}  // namespace kf
