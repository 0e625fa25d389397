// The entry of libzcamsim.so that zcamera binds when ZCAMERA_SIMULATOR
// names a scenario: the simulated bus, in real time unless the scenario
// asks for virtual time. A scenario is refused, with the reason in `error`,
// when it cannot be read, or when a camera's sensor is not the size its
// model's row gives: the library would set up the frame for the row's size
// and wait for ever.
//
// The simulated cameras take the made-up logic files that the build puts
// into zcamsim/ttb/ beside this library, a folder no real camera's logic is
// looked for in.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "SimBus.h"
#include "zcamera/ZModelTable.h"

namespace {

std::string StandInLogicFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&StandInLogicFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) file = std::filesystem::absolute(info.dli_fname, ec);
    return (file.parent_path() / "zcamsim" / "ttb").string();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) zcam::UsbBackend* ZcamSimCreateBus(const char* scenarioPath,
                                                                                      char* error, size_t errorSize) {
    auto fail = [&](const std::string& text) -> zcam::UsbBackend* {
        if (error && errorSize) std::snprintf(error, errorSize, "%s", text.c_str());
        return nullptr;
    };
    try {
        std::string problem;
        auto scenario = sim::zcam::ReadScenario(scenarioPath ? scenarioPath : "", &problem);
        if (!scenario) return fail(problem);
        for (size_t i = 0; i < scenario->Devices.size(); ++i) {
            const auto& camera = scenario->Devices[i].Camera;
            if (!camera) continue;
            const zcam::ZModelRow* row = zcam::FindModelRow(camera->Product);
            const bool known = (row->ProductId & 0xFFFF) == camera->Product;
            if (known && (row->Width != camera->SensorWidth || row->Height != camera->SensorHeight)) {
                char text[512];
                std::snprintf(text, sizeof text, "%s: device %zu: a %d x %d sensor, but model 0x%04X has %d x %d",
                              scenarioPath, i + 1, camera->SensorWidth, camera->SensorHeight,
                              unsigned(camera->Product), int(row->Width), int(row->Height));
                return fail(text);
            }
        }
        std::shared_ptr<sim::zcam::Clock> clock;
        if (scenario->RealTime)
            clock = std::make_shared<sim::zcam::RealClock>();
        else
            clock = std::make_shared<sim::zcam::VirtualClock>();
        auto bus = std::make_unique<sim::zcam::SimBus>(*scenario, clock);
        // A program runs for hours: keep no record of its transfers.
        bus->SetRecording(false);
        bus->SetStandInLogicFolder(StandInLogicFolder());
        return bus.release();
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("the simulated bus could not be made");
    }
}
