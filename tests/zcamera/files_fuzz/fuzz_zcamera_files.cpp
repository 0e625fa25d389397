// Feeds the infrared-camera library's readers of outside data with anything,
// on the system's camera (its own family, on the simulated bus), in a
// working folder of the target's own. The first byte chooses the reader:
//   0  a settings file: applied, then saved; applying the saved file and
//      saving again gives the same file, and the window stays on the sensor;
//   1  a calibration pack, with good files already in settings/ and data/:
//      nothing lands outside those folders, the logic files stay as they
//      were, a refused pack changes none of the files and leaves no
//      temporary file, and no pack writes more than the pack limit;
//   2  a flash directory page followed by flash pages: whatever an entry
//      claims, finds stay on the flash and reads stay in their buffers;
//   3  a correction file: uploaded when it holds one word a pixel, else
//      refused as mismatched.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ProcessIo.h"
#include "LogicImage.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPause.h"
#include "zcamera/ZPrompt.h"
#include "durable.h"
#include "zcamera/files/ZSettingsFile.h"
#include "zcamera/flash/ZSDFDir.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"
#include "zcamera.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWindowWidth = 8, kWindowHeight = 4;

struct Setup {
    std::unique_ptr<simtest::SimulatedBus> Sim;
    ZCamera* Camera = nullptr;
    std::string Work;
    std::vector<uint8_t> Logic;

    Setup() {
        const std::string root = fuzzsupport::ScratchFolder();
        Work = root + "/work";
        fs::create_directories(Work + "/ttb");
        fs::create_directories(Work + "/data");
        fs::create_directories(root + "/config/Quorix");
        Logic = sim::zcam::MakeLogicImage(300);
        std::ofstream(Work + "/ttb/zccvgh19_2.ttb", std::ios::binary)
            .write(reinterpret_cast<const char*>(Logic.data()), static_cast<std::streamsize>(Logic.size()));
        std::ofstream(root + "/config/Quorix/Z-Api") << "[Z-Api]\r\n";
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
        if (::chdir(Work.c_str()) != 0) fuzzsupport::Broken("no working folder");
        zcam::SetPauseHook([](uint32_t) {});
        zcam::SetPromptHandler([](const std::string&, const std::string&) { return int(zcam::ZAnswerNo); });
        sim::zcam::Scenario sc;
        sc.Devices.push_back(simtest::CameraOn(0, 0x8640));
        Sim = std::make_unique<simtest::SimulatedBus>(sc);
        zcam::usb::SetBackend(&Sim->Bus);
        Camera = ZC_OpenCamera(0);
        if (!Camera || !ZC_IsInitialised(Camera)) fuzzsupport::Broken("the camera did not start");
    }
    zcam::ZCameraImpl& Impl() { return *static_cast<zcam::ZCameraImpl*>(Camera); }
};

Setup& Rig() {
    // Kept for the whole run: the camera's threads end with the process.
    static Setup* setup = new Setup;
    return *setup;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void SettingsFile(Setup& s, const uint8_t* data, size_t size) {
    ZC_SetWindowOfInterest(s.Camera, 0, 0, 320, 256);
    fuzzsupport::WriteFile(s.Work + "/in.zcf", data, size);
    ZC_LoadFromFile(s.Camera, "in.zcf");
    if (!ZC_IsInitialised(s.Camera)) fuzzsupport::Broken("a settings file lost the camera");
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    if (ZC_GetWindowOfInterest(s.Camera, &x, &y, &w, &h) != 0) fuzzsupport::Broken("no window");
    if (x < 0 || y < 0 || w == 0 || h == 0 || x + w > 320 || y + h > 256) fuzzsupport::Broken("window off the sensor");
    if (ZC_SaveToFile(s.Camera, "out1.zcf") != 0) fuzzsupport::Broken("a save failed");
    const uint32_t again = ZC_LoadFromFile(s.Camera, "out1.zcf");
    if (again != 0) fuzzsupport::Broken("a saved file does not apply");
    if (ZC_SaveToFile(s.Camera, "out2.zcf") != 0) fuzzsupport::Broken("a second save failed");
    if (ReadFile("out1.zcf") != ReadFile("out2.zcf")) fuzzsupport::Broken("a saved file does not come back");
    // The working folder as it was: the pack's check lists it.
    for (const char* name : {"in.zcf", "out1.zcf", "out2.zcf"}) fs::remove(s.Work + "/" + name);
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file and folder below the folders a pack may write to, with the
// bytes of the files.
std::map<std::string, std::string> PackFolders(const std::string& work) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"/data", "/settings"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(work + folder, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec) break;
            files[it->path().string()] = it->is_symlink()     ? "<link>"
                                         : it->is_directory() ? "<folder>"
                                                              : ReadFile(it->path().string());
        }
    }
    return files;
}

void PutGoodFiles(const std::string& work) {
    std::error_code ec;
    fs::remove_all(work + "/settings", ec);
    fs::remove_all(work + "/data", ec);
    fs::create_directories(work + "/settings");
    fs::create_directories(work + "/data");
    std::ofstream(work + "/settings/auto_8640.zcf", std::ios::binary) << "[SENSOR]\r\ng_dwIntegrationTime=1000\r\n";
    std::ofstream(work + "/data/fpga_cordata.bin", std::ios::binary) << std::string(4096, '\x11');
    std::ofstream(work + "/data/camsettings.zcf", std::ios::binary) << "[COOLING]\r\ng_iOffsetTemp=0\r\n";
}

void CalibrationPack(Setup& s, const uint8_t* data, size_t size) {
    const std::string pack = fuzzsupport::ScratchFile("pack.zip");
    fuzzsupport::WriteFile(pack, data, size);
    PutGoodFiles(s.Work);
    const auto good = PackFolders(s.Work);
    const auto ttb = Listing(s.Work + "/ttb");
    const uint64_t before = processio::BytesWritten();
    const uint32_t r = ZC_SetCalibrationPack(s.Camera, pack.c_str());
    // (a little room for the library's own trace)
    if (processio::BytesWritten() - before > zcam::kPackTotalLimit + (1u << 20))
        fuzzsupport::Broken("a pack wrote past the pack limit");
    if (r != 0 && r != ZC_ERR_FAILED) fuzzsupport::Broken("a pack gave another result");
    for (const auto& name : Listing(s.Work))
        if (name != "data" && name != "settings" && name != "ttb") fuzzsupport::Broken("a pack wrote outside its folders");
    for (const char* folder : {"/data", "/settings"})
        for (const auto& e : fs::recursive_directory_iterator(s.Work + folder))
            if (e.is_symlink()) fuzzsupport::Broken("a pack made a link");
    if (Listing(s.Work + "/ttb") != ttb) fuzzsupport::Broken("a pack changed the logic folder");
    const std::string logic = ReadFile(s.Work + "/ttb/zccvgh19_2.ttb");
    if (logic != std::string(s.Logic.begin(), s.Logic.end())) fuzzsupport::Broken("a pack changed a logic file");
    for (const auto& [path, bytes] : PackFolders(s.Work))
        if (durable::TemporaryNameOwner(fs::path(path).filename().string())) fuzzsupport::Broken("a temporary file stayed");
    // A failure with the files changed is a pack that was taken and whose
    // settings then failed to apply; a refused pack changes nothing.
    if (r == ZC_ERR_FAILED && PackFolders(s.Work) != good) {
        PutGoodFiles(s.Work);
        if (!zcam::ExtractCalibrationPack(pack, s.Impl().S.Trace)) fuzzsupport::Broken("a refused pack changed a file");
    }
    PutGoodFiles(s.Work);
}

void DirectoryPage(Setup& s, const uint8_t* data, size_t size) {
    {
        auto lock = s.Sim->Bus.Lock();
        auto& flash = s.Sim->Bus.Camera(0).Flash();
        std::fill(flash.begin() + 512, flash.begin() + 1024, 0);
        std::copy(data, data + std::min<size_t>(size, flash.size() - 512), flash.begin() + 512);
    }
    zcam::ZSDFDir dir(s.Impl().S.Transport, nullptr, 320, 256);
    for (int type = 0; type < 16; ++type)
        for (int seq = 0; seq < 6; ++seq) {
            const auto i = dir.FindEntry(uint8_t(type), uint8_t(seq));
            if (!i) continue;
            const zcam::ZSDFEntry e = dir.Entry(*i);
            if (e.StartPage < 2 || e.StartPage >= zcam::kSdfPages) fuzzsupport::Broken("an entry off the flash");
            if ((uint64_t(e.StartPage) + 1) * zcam::kSdfPageSize + e.Length > uint64_t(zcam::kSdfPages) * 512)
                fuzzsupport::Broken("an entry runs past the flash");
            uint32_t length = 0;
            if (!dir.GetFileSize(uint8_t(type), uint8_t(seq), &length)) continue;
            std::vector<uint8_t> buffer(zcam::kSdfPageSize + length);
            uint32_t read = 0;
            dir.ReadFile(uint8_t(type), uint8_t(seq), buffer.data(), length, &read);
            if (read > length) fuzzsupport::Broken("a read beyond its buffer");
        }
}

void CorrectionFile(Setup& s, const uint8_t* data, size_t size) {
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    ZC_GetWindowOfInterest(s.Camera, &x, &y, &w, &h);
    if (w != kWindowWidth || h != kWindowHeight) ZC_SetWindowOfInterest(s.Camera, 0, 0, kWindowWidth, kWindowHeight);
    fuzzsupport::WriteFile(s.Work + "/data/correction.bin", data, size);
    const uint32_t words = ZC_GetWidth(s.Camera) * ZC_GetHeight(s.Camera);
    const uint32_t r = ZC_LoadCorrectionFile(s.Camera, "data/correction.bin");
    if (size / 4 == words ? r != 0 : r != ZC_ERR_MISMATCH) fuzzsupport::Broken("a correction file gave another result");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Setup& s = Rig();
    switch (data[0] % 4) {
        case 0: SettingsFile(s, data + 1, size - 1); break;
        case 1: CalibrationPack(s, data + 1, size - 1); break;
        case 2: DirectoryPage(s, data + 1, size - 1); break;
        default: CorrectionFile(s, data + 1, size - 1); break;
    }
    return 0;
}
