#include "StreamClass.h"

#include <mutex>

namespace streamclass {
namespace {
std::mutex gSinkLock;
DeviceEventSink gSink;
}  // namespace

void SignalMultipleDeviceEvents(void* deviceExtension, const GUID& eventSet, uint32_t eventId) {
    DeviceEventSink sink;
    {
        std::lock_guard<std::mutex> lk(gSinkLock);
        sink = gSink;
    }
    if (sink) sink(deviceExtension, eventSet, eventId);
}

void SetDeviceEventSink(DeviceEventSink sink) {
    std::lock_guard<std::mutex> lk(gSinkLock);
    gSink = std::move(sink);
}

}  // namespace streamclass
