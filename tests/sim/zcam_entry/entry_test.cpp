// The simulator's entry refuses a scenario it cannot run: one that cannot
// be read, and one whose camera's sensor is not the size the model's row
// gives; it takes one whose sensors agree.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SimBus.h"

namespace {

using Create = zcam::UsbBackend* (*)(const char*);

TEST(ZcamSimEntry, AScenarioIsRefusedWhenASensorDisagreesWithItsModel) {
    void* library = dlopen(KS_ZCAMSIM, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<Create>(dlsym(library, "ZcamSimCreateBus"));
    ASSERT_NE(create, nullptr);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ks-entry-" + std::to_string(::getpid()) + ".scenario")).string();
    struct Case {
        const char* what;
        const char* cameras;  // what follows the bus lines; null: no file
        bool taken;
    } cases[] = {
        {"no file", nullptr, false},
        {"the system camera at its row's size", "[camera]\nproduct = 0x8640\nsensor = 320x256\n", true},
        {"the system camera at another size", "[camera]\nproduct = 0x8640\nsensor = 640x512\n", false},
        {"a second camera at another size", "[camera]\nproduct = 0x8640\n\n[camera]\nproduct = 0x8500\n", false},
        {"a second camera at its row's size", "[camera]\nproduct = 0x8640\n\n[camera]\nproduct = 0x8500\n"
                                              "sensor = 1280x1024\n", true},
        {"a product the table does not know", "[camera]\nproduct = 0x1234\nsensor = 100x100\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.cameras) std::ofstream(path) << "busses = 1\nclock = virtual\n\n" << c.cameras;
        std::unique_ptr<zcam::UsbBackend> bus(create(path.c_str()));
        EXPECT_EQ(bus != nullptr, c.taken);
    }
    std::filesystem::remove(path);
    dlclose(library);
}

}  // namespace
