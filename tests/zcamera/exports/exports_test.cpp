// The shared library as a caller binds it: the exported functions by name,
// nothing of its inside, and the simulator found beside it when
// ZCAMERA_SIMULATOR names a scenario.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zcamera.h"

namespace {

namespace fs = std::filesystem;

const char* const kExports[] = {"ZC_RegCam", "ZC_CPUID"};

std::string LibraryPath() { return std::string(std::getenv("KS_BIN_DIR")) + "/libzcamera.so"; }

TEST(Exports, TheExportedFunctionsAndNothingElse) {
    void* lib = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN4zcam8ZCC_OpenEi"), nullptr) << "the transport stays inside";
    dlclose(lib);
}

TEST(Exports, RegCamOnTheSimulatedBusBesideTheLibrary) {
    const fs::path scenario = fs::temp_directory_path() / ("zcam-exports-" + std::to_string(getpid()));
    std::ofstream(scenario) << "clock = virtual\n[camera]\nproduct = 0x8108\n[camera]\nproduct = 0x8640\n"
                               "serial = 1234567\nserial_block = quorix\n";
    setenv("ZCAMERA_SIMULATOR", scenario.c_str(), 1);
    uint16_t product = 0;
    uint32_t serial = 0;
    // The caller counts its cameras by index; the system's model is 0x8640.
    EXPECT_EQ(ZC_RegCam(0, 0, &product, &serial), 0u);
    EXPECT_EQ(product, 0x8108);
    EXPECT_EQ(ZC_RegCam(1, 0, &product, &serial), 0u);
    EXPECT_EQ(product, 0x8640);
    EXPECT_EQ(serial, 1234567u);
    EXPECT_EQ(ZC_RegCam(2, 0, &product, &serial), 10005u);
    EXPECT_EQ(ZC_RegCam(31, 0, &product, &serial), 10005u);
    fs::remove(scenario);
}

}  // namespace
