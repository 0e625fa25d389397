// The stream class driver as far as the camera driver's notifications go:
// device events raised by the driver reach the sink the client side (or a
// test) installs.
#pragma once

#include <cstdint>
#include <functional>

namespace streamclass {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    bool operator==(const GUID&) const = default;
};

// StreamClassDeviceNotification(SignalMultipleDeviceEvents, ...).
void SignalMultipleDeviceEvents(void* deviceExtension, const GUID& eventSet, uint32_t eventId);

using DeviceEventSink = std::function<void(void* deviceExtension, const GUID& eventSet, uint32_t eventId)>;
// Empty: events are dropped.
void SetDeviceEventSink(DeviceEventSink sink);

}  // namespace streamclass
