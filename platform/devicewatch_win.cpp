#include "devicewatch.h"

namespace kf {

// Windows announces devices to a window (WM_DEVICECHANGE), which the port
// window does not have yet: its list is polled instead.
std::unique_ptr<DeviceWatch> DeviceWatch::serialDevices()
{
    return nullptr;
}

}  // namespace kf
