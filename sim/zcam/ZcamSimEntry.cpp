// The entry of libzcamsim.so that zcamera binds when ZCAMERA_SIMULATOR
// names a scenario: the simulated bus, in real time unless the scenario
// asks for virtual time.
#include <cstdio>
#include <memory>

#include "SimBus.h"

extern "C" __attribute__((visibility("default"))) zcam::UsbBackend* ZcamSimCreateBus(const char* scenarioPath) {
    try {
        std::string error;
        auto scenario = sim::zcam::ReadScenario(scenarioPath ? scenarioPath : "", &error);
        if (!scenario) {
            std::fprintf(stderr, "zcamsim: %s\n", error.c_str());
            return nullptr;
        }
        std::shared_ptr<sim::zcam::Clock> clock;
        if (scenario->RealTime)
            clock = std::make_shared<sim::zcam::RealClock>();
        else
            clock = std::make_shared<sim::zcam::VirtualClock>();
        auto bus = std::make_unique<sim::zcam::SimBus>(*scenario, clock);
        // A program runs for hours: keep no record of its transfers.
        bus->SetRecording(false);
        return bus.release();
    } catch (...) {
        return nullptr;
    }
}
