// The simulator's entry refuses a scenario it cannot run, and says why: one
// that cannot be read or is no scenario file at all, and one whose camera's
// sensor is not the size the model's row gives; it takes one whose sensors
// agree.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SimBus.h"

namespace {

using Create = zcam::UsbBackend* (*)(const char*, char*, size_t);

TEST(ZcamSimEntry, AScenarioIsRefusedWithItsReason) {
    void* library = dlopen(KS_ZCAMSIM, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<Create>(dlsym(library, "ZcamSimCreateBus"));
    ASSERT_NE(create, nullptr);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ks-entry-" + std::to_string(::getpid()) + ".scenario")).string();
    struct Case {
        const char* what;
        const char* cameras;  // what follows the bus lines; null: no file
        std::string error;    // empty: taken
        std::string scenario = {};  // another file than the one of `cameras`
    } cases[] = {
        {"no file", nullptr, path + ": cannot be read"},
        {"a device that never ends", nullptr, "/dev/zero: is not a regular file", "/dev/zero"},
        {"a flash image that never ends", "[camera]\nproduct = 0x8640\nsensor = 320x256\nflash = /dev/zero\n",
         path + ": line 7: the flash image /dev/zero is not a regular file"},
        {"the system camera at its row's size", "[camera]\nproduct = 0x8640\nsensor = 320x256\n", ""},
        {"the system camera at another size", "[camera]\nproduct = 0x8640\nsensor = 640x512\n",
         path + ": device 1: a 640 x 512 sensor, but model 0x8640 has 320 x 256"},
        {"a second camera at another size", "[camera]\nproduct = 0x8640\n\n[camera]\nproduct = 0x8500\n",
         path + ": device 2: a 320 x 256 sensor, but model 0x8500 has 1280 x 1024"},
        {"a second camera at its row's size", "[camera]\nproduct = 0x8640\n\n[camera]\nproduct = 0x8500\n"
                                              "sensor = 1280x1024\n", ""},
        {"a product the table does not know", "[camera]\nproduct = 0x1234\nsensor = 100x100\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.cameras) std::ofstream(path) << "busses = 1\nclock = virtual\n\n" << c.cameras;
        char error[512] = "untouched";
        std::unique_ptr<zcam::UsbBackend> bus(create(c.scenario.empty() ? path.c_str() : c.scenario.c_str(), error,
                                                     sizeof error));
        EXPECT_EQ(bus != nullptr, c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(std::string(error), c.error);
        }
    }
    std::filesystem::remove(path);
    dlclose(library);
}

}  // namespace
