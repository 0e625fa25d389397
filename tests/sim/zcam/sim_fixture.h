// A simulated bus in virtual time, built from a few lines of scenario.
#pragma once

#include <memory>

#include "SimBus.h"

namespace simtest {

// Fills in device specs for a scenario, a camera by its product and endpoints or another device by
// its ids and parent, and builds a bus whose virtual clock the test can reach.
inline sim::zcam::DeviceSpec CameraOn(int bus, uint16_t product = 0x8640,
                                      sim::zcam::Endpoints ends = sim::zcam::Endpoints::BulkInOut) {
    sim::zcam::DeviceSpec d;
    d.Bus = bus;
    d.Camera.emplace();
    d.Camera->Product = product;
    d.Camera->Ends = ends;
    return d;
}

inline sim::zcam::DeviceSpec OtherDevice(int bus, uint16_t vendor, uint16_t product, uint8_t deviceClass = 0,
                                         int parent = -1) {
    sim::zcam::DeviceSpec d;
    d.Bus = bus;
    d.Vendor = vendor;
    d.Product = product;
    d.DeviceClass = deviceClass;
    d.Parent = parent;
    return d;
}

struct SimulatedBus {
    explicit SimulatedBus(const sim::zcam::Scenario& s)
        : Clock(std::make_shared<sim::zcam::VirtualClock>()), Bus(s, Clock) {}
    // Declared before Bus because members are built in this order and Bus is given the clock.
    std::shared_ptr<sim::zcam::VirtualClock> Clock;
    sim::zcam::SimBus Bus;
};

}  // namespace simtest
