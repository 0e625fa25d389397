// The camera object's transfers between the working folder and the
// camera's flash: self-start programming, the stored settings, a fresh
// layout, the host's user data, and the correction table into the logic.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "durable.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZPrompt.h"
#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

namespace {

// In bytes. SaveUserDataToCamera refuses a longer file before anything is written to flash.
constexpr uint32_t kUserDataLimit = 2560;
// The settings and the user data are both stored under type F_APP1, and only the sequence number
// tells them apart. If the two numbers were equal, saving one would address the other's entry.
constexpr uint8_t kSettingsSequence = 1;
constexpr uint8_t kUserDataSequence = 3;

// Models that get a second command file, sensor.cmd, beside camera.cmd, and whose image source is
// switched while the two are recorded. Only the low 16 bits of the product number count.
bool SensorCommandModel(uint32_t product) {
    switch (product & 0xFFFF) {
        case 0x080C: case 0x140A: case 0x140B: case 0x8631: case 0x8632: return true;
        default: return false;
    }
}

// No value means the file could not be opened. An empty file gives an empty vector, so callers can
// tell the two apart.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
    std::ifstream in(MapPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A file read back from the camera or recorded for it replaces the old one
// whole: a failed write, a crash or a power cut never leaves half a file.
bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    return durable::ReplaceFile(MapPath(path), std::string_view(reinterpret_cast<const char*>(data), size)) == 0;
}

// The host passes 0xFFFFFFFF for the default slot, which becomes 0. Other values with the top bit
// set turn negative, such as 0xFFFFFFFE to -2, so callers must test for slot < 0 as well as slot
// >= 4.
int32_t Slot(uint32_t slot) { return static_cast<int32_t>(slot) == -1 ? 0 : static_cast<int32_t>(slot); }

}  // namespace

// The directory is created on first use and kept. A reference from here lasts only until a call
// that finds another transport, so take it afresh in each operation.
ZSDFDir& ZCameraImpl::Sdf() {
    // A reconnect brings a new transport; the directory is read again through it.
    if (!sdf_ || sdf_->Transport() != S.Transport)
        sdf_ = std::make_unique<ZSDFDir>(S.Transport, &S.Trace, S.Width, S.Height);
    // The directory outlives changes of the frame size, so the current size is handed over on
    // every call.
    sdf_->SetSize(S.Width, S.Height);
    return *sdf_;
}

// Returns 0 also when the file cannot be read, so absent files are passed over. A caller that must
// report a missing file has to check for it first, as SaveUserDataToCamera does.
uint32_t ZCameraImpl::WriteFileToFlash(const char* file, uint8_t type, bool force, bool markDefault,
                                       uint8_t sequence) {
    auto data = ReadWhole(file);
    if (!data) return 0;
    S.Trace.Trace("Writing to SDF (%s)", file);
    const auto length = static_cast<uint32_t>(data->size());
    ZSDFDir& dir = Sdf();
    uint32_t stored = 0;
    // Only the lengths are compared. A file of equal length but other contents stays as it is in
    // flash unless force is set.
    if (type != F_NONE && !force && dir.GetFileSize(type, sequence, &stored) && stored == length) {
        S.Trace.Trace("File already exists, same size, not overwriting");
        return 0;
    }
    // One header page comes first and the file's bytes follow it. The length given to WriteFile
    // counts the file's bytes alone, without that page.
    std::vector<uint8_t> buffer(kSdfPageSize + data->size());
    MakeSdfHeader(buffer.data());
    std::copy(data->begin(), data->end(), buffer.begin() + kSdfPageSize);
    HookProgress(S, 3);
    bool ok = dir.WriteFile(type, sequence, length, buffer.data());
    // The entry becomes the default only after its write succeeded, so a failed write leaves the
    // default mark alone.
    if (ok && markDefault) ok = dir.SetDefault(sequence, type);
    return ok ? 0 : ZC_ERR_FAILED;
}

uint32_t ZCameraImpl::SaveToCamera(uint32_t mode) { return SaveToCameraSlot(mode, -1); }

// Mode 0 stores logic, settings, correction table and command files, mode 1 the same without the
// correction table, and mode 2 the logic only. With a higher mode, or slots 1 to 3, nothing is
// programmed and the result is 0.
uint32_t ZCameraImpl::SaveToCameraSlot(uint32_t mode, int32_t slot) {
    const uint32_t product = S.Row().ProductId & 0xFFFF;
    if (product == 0x8636) return ZC_ERR_NOT_SUPPORTED;
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    if (!S.Row().Flash) return ZC_ERR_NOT_SUPPORTED;
    Sdf();
    if (slot >= 4) return ZC_ERR_RANGE;
    if (slot == -1) slot = 0;
    // The refusals above return before capture is touched. From here on there is no early return,
    // so a capture that was running is started again at the end.
    const bool wasCapturing = capturing_;
    if (wasCapturing) StopCapture();
    uint32_t result = 0;
    // Keeps the first error. The later steps still run after a failure, and their results cannot
    // replace it.
    auto keep = [&](uint32_t r) {
        if (result == 0) result = r;
    };
    if (mode <= 2 && slot == 0) {
        S.Trace.Trace("--- Programming camera to be self starting");
        const bool sensor = SensorCommandModel(product);
        if (mode <= 1) {
            // The settings go to disk first, because WriteCommandFile reads this very file to
            // produce the commands.
            keep(SaveToFile(".\\data\\settings.zcf"));
            WriteCommandFile(".\\data\\settings.zcf", ".\\data\\camera.cmd");
            if (sensor) WriteCommandFile(".\\data\\settings.zcf", ".\\data\\sensor.cmd");
        }
        // Logic is written without force, so logic of the same length already in flash is not
        // written again.
        keep(WriteFileToFlash(S.LogicPath.c_str(), F_TTB1, false, true, 1));
        if (!S.VideoLogicPath.empty()) keep(WriteFileToFlash(S.VideoLogicPath.c_str(), F_TTB2, false, true, 1));
        if (mode <= 1) {
            // Forced, since changed settings can fill a file of the same length, which the size
            // comparison would take for unchanged. The same holds for the table and the command
            // files below.
            keep(WriteFileToFlash(".\\data\\settings.zcf", F_APP1, true, true, 1));
            if (mode == 0 && !std::strstr(S.Row().ModelName, "LIN"))
                keep(WriteFileToFlash(".\\data\\fpga_cordata.bin", F_FPN1, true, true, 1));
            keep(WriteFileToFlash(".\\data\\camera.cmd", F_CMD1, true, true, 1));
            if (sensor) keep(WriteFileToFlash(".\\data\\sensor.cmd", F_CMD2, true, true, 1));
        }
        S.Trace.Trace("--- Done programming camera to be self starting");
    }
    if (wasCapturing) StartCapture();
    return result;
}

// Reads the stored settings into a file of their own, camsettings.zcf, and applies them from there
// with LoadFromFile, so settings.zcf is not overwritten here.
uint32_t ZCameraImpl::LoadFromCamera(uint32_t slotArgument) {
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    if (!S.Row().Flash) return ZC_ERR_NOT_SUPPORTED;
    ZSDFDir& dir = Sdf();
    const int32_t slot = Slot(slotArgument);
    if (slot >= 4 || slot < 0) return ZC_ERR_RANGE;
    S.Trace.Trace("Loading settings from camera");
    HookProgress(S, 3);
    // Slots 1 to 3 are within range but hold no settings here, hence not found instead of a range
    // error.
    if (slot != 0) return ZC_ERR_NOT_FOUND;
    uint32_t length = 0;
    if (!dir.GetFileSize(F_APP1, kSettingsSequence, &length)) return ZC_ERR_NOT_FOUND;
    // Same layout as for writing: a header page, then the contents, which is why the file is
    // written from kSdfPageSize on.
    std::vector<uint8_t> buffer(kSdfPageSize + length);
    if (!dir.ReadFile(F_APP1, kSettingsSequence, buffer.data(), length, &length)) return ZC_ERR_FAILED;
    std::error_code ec;
    // A failure here is not reported on its own; if the folder is missing, the write below is what
    // fails.
    std::filesystem::create_directories("data", ec);
    if (!WriteWhole(".\\data\\camsettings.zcf", buffer.data() + kSdfPageSize, length)) return ZC_ERR_WRITE;
    return LoadFromFile(".\\data\\camsettings.zcf");
}

// Only mode 0 with slot 0 formats the flash. Other accepted combinations change nothing and return
// 0.
uint32_t ZCameraImpl::EraseCamera(uint32_t mode, uint32_t slotArgument) {
    if ((S.Row().ProductId & 0xFFFF) == 0x8636 || !S.Row().Flash) return ZC_ERR_NOT_SUPPORTED;
    const int32_t slot = Slot(slotArgument);
    if (slot >= 4 || slot < 0) return ZC_ERR_RANGE;
    ZSDFDir& dir = Sdf();
    S.Trace.Trace("Formatting camera SDF");
    HookProgress(S, 3);
    if (mode == 0 && slot == 0 && !dir.Format()) return ZC_ERR_FAILED;
    return 0;
}

// Once capture is stopped, errors are collected in result instead of returned, so that the restart
// at the end is reached on every path.
uint32_t ZCameraImpl::SaveUserDataToCamera(const char* file) {
    if (!file) return ZC_ERR_FAILED;
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    if (!S.Row().Flash || S.MaxWidth > 320) return ZC_ERR_NOT_SUPPORTED;
    const bool wasCapturing = capturing_;
    if (wasCapturing) StopCapture();
    Sdf();
    uint32_t result = 0;
    std::error_code ec;
    // Checked here because WriteFileToFlash would return 0 for a file it cannot read.
    if (!std::filesystem::is_regular_file(MapPath(file), ec)) result = ZC_ERR_NOT_FOUND;
    S.Trace.Trace("--- Saving Userdata from file to camera '%s'", file);
    if (result == 0) {
        const auto size = std::filesystem::file_size(MapPath(file), ec);
        // A file of 2560 bytes still passes, one of 2561 does not.
        if (ec) result = ZC_ERR_NOT_FOUND;
        else if (size > kUserDataLimit) result = ZC_ERR_NOT_SUPPORTED;
        else result = WriteFileToFlash(file, F_APP1, true, false, kUserDataSequence);
    }
    if (wasCapturing) StartCapture();
    S.Trace.Trace("--- Userdata saved from file to camera");
    return result;
}

uint32_t ZCameraImpl::LoadUserDataFromCamera(const char* file) {
    S.Trace.Trace("--- Load Userdata from camera to File ");
    if (!file) return ZC_ERR_FAILED;
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    if (!S.Row().Flash || S.MaxWidth > 320) return ZC_ERR_NOT_SUPPORTED;
    const bool wasCapturing = capturing_;
    if (wasCapturing) StopCapture();
    ZSDFDir& dir = Sdf();
    const std::filesystem::path target = MapPath(file);
    std::error_code ec;
    // Makes only the last folder of the path, not the ones above it.
    if (target.has_parent_path()) std::filesystem::create_directory(target.parent_path(), ec);
    S.Trace.Trace("--- Load Userdata from camera to file '%s'", file);
    uint32_t result = 0;
    uint32_t length = 0;
    if (!dir.GetFileSize(F_APP1, kUserDataSequence, &length)) {
        result = ZC_ERR_NOT_FOUND;
    } else {
        std::vector<uint8_t> buffer(kSdfPageSize + length);
        if (!dir.ReadFile(F_APP1, kUserDataSequence, buffer.data(), length, &length))
            result = ZC_ERR_FAILED;
        else if (!WriteWhole(file, buffer.data() + kSdfPageSize, length))
            result = ZC_ERR_WRITE;
    }
    if (wasCapturing) StartCapture();
    S.Trace.Trace("--- Userdata exported from camera to file");
    return result;
}

// Takes one 32-bit word per pixel, with size in bytes: a 320 by 240 frame needs 76800 words, so
// 307200 bytes. A mismatch returns before the camera is touched.
uint32_t ZCameraImpl::LoadCorrectionData(const void* data, uint32_t size) {
    const uint32_t w = S.Width, h = S.Height;
    const uint32_t count = size / 4;
    S.Trace.Trace("--- Loading correction buffer");
    if (!data || count != w * h) {
        S.Trace.Trace("--- Mismatched camera correction data");
        return ZC_ERR_MISMATCH;
    }
    // From here on every outcome leaves pixel correction at 0 and capture stopped; nothing below
    // restores either.
    SetPixelCorrection(0);
    StopCapture();
    device_->ClearBuffers();
    ZCC_Handle* t = S.Transport;
    // A missing transport also counts as having no endpoint 6, so the prompt comes before the null
    // check that ends the call.
    const bool ep6 = t && t->Endpoint6Present;
    int passes = 2;
    if (!ep6) {
        if (Prompt("Endpoint 6 is not available\r\nUpload performance may suffer!\r\nContinue over endpoint 0 ?",
                   "Z-Camera API") != ZAnswerYes)
            return ZC_ERR_FAILED;
        passes = 1;
    }
    if (!t) return ZC_ERR_FAILED;
    // Cut to 32 bits, which does no harm because it only appears in trace lines.
    const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(t));
    auto trace = [&](unsigned parameter, unsigned value) {
        S.Trace.Trace("> CC_SetParameter(0x%X, 0x%X, 0x%X) (%s)", handle, parameter, value, "LoadCorrectionData");
    };
    const auto* words = static_cast<const uint8_t*>(data);
    bool good = false;
    // Each pass repeats the whole sequence, set-up commands and table, and sets good afresh, so
    // the last pass decides the result.
    for (int pass = 0; pass < passes; ++pass) {
        PostStatus(4, 0, w * h);
        // The set-up commands go out in 64-byte packets, not by endpoint 6. The table then uses
        // 512-byte packets through it, and the small setting is put back after each pass.
        if (ep6) {
            t->PacketSize = 64;
            t->SendByEndpoint6 = false;
        }
        // Parameter 26 sends the value as a command, 30 stands for a register write. Its value
        // 0x20000 does not fit the 16-bit field, so the list holds 0 and the loop puts in the real
        // number.
        const std::pair<unsigned, uint16_t> bits[] = {{26, 0x301}, {26, 0x600}, {30, 0}, {26, 0x300}, {26, 0x601}};
        int32_t last = 0;
        for (auto [parameter, value] : bits) {
            trace(parameter, parameter == 30 ? 0x20000 : value);
            last = parameter == 30 ? ZCC_WriteRegister32(t, 0xF600, 0x20000) : ZCC_CmdBit(t, value);
        }
        good = last >= 0 && last != ZCC_FAILED;
        if (ep6) {
            t->PacketSize = 512;
            t->SendByEndpoint6 = true;
        }
        // Must be paired with ZCC_EndBatch, so the loop leaves through good and never returns from
        // inside.
        ZCC_BeginBatch(t);
        // A failed set-up sends no words, and the first failed write ends the pass.
        for (uint32_t i = 0; i < w * h && good; ++i) {
            uint32_t word;
            // Copied bytewise because the host's buffer need not be aligned for 32-bit reads.
            std::memcpy(&word, words + size_t{i} * 4, 4);
            trace(30, word);
            if (ZCC_WriteRegister32(t, 0xF600, word) == ZCC_FAILED) good = false;
            if (i % 500 == 0) PostStatus(4, i, w * h);
        }
        // The loop posts only at multiples of 500, so for 76800 words its last post is 76500; this
        // one completes the count.
        PostStatus(4, w * h, w * h);
        ZCC_EndBatch(t);
        if (ep6) {
            t->PacketSize = 64;
            t->SendByEndpoint6 = false;
        }
    }
    if (good) {
        S.Trace.Trace("--- Done loading correction buffer");
        return 0;
    }
    Prompt("Could not upload correction data.\r\nCommunications errors occured", "Z-Camera API");
    return ZC_ERR_FAILED;
}

uint32_t ZCameraImpl::LoadCorrectionFile(const char* file) {
    if (!file) return ZC_ERR_NOT_FOUND;
    auto data = ReadWhole(file);
    if (!data) return ZC_ERR_NOT_FOUND;
    // One to three bytes left over at the end of the file are dropped. A wrong word count is
    // caught by LoadCorrectionData.
    std::vector<uint32_t> words(data->size() / 4);
    // The file holds each word low byte first: 01 02 03 04 becomes 0x04030201.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t((*data)[4 * i]) | uint32_t((*data)[4 * i + 1]) << 8 |
                   uint32_t((*data)[4 * i + 2]) << 16 | uint32_t((*data)[4 * i + 3]) << 24;
    return LoadCorrectionData(words.data(), static_cast<uint32_t>(words.size() * 4));
}

// Produces a command file by carrying out the configuration with a hook on the transport and
// writing down what the hook logged. The calls act on this object and its device, so their order
// here is the order of commands in the file.
uint32_t ZCameraImpl::WriteCommandFile(const char* settingsFile, const char* commandFile) {
    std::error_code ec;
    if (!settingsFile || !commandFile || !std::filesystem::is_regular_file(MapPath(settingsFile), ec))
        return ZC_ERR_NOT_FOUND;
    const uint32_t product = S.Row().ProductId & 0xFFFF;
    const bool line = std::strstr(S.Row().ModelName, "LIN") != nullptr;
    ClearCommandLog();
    if (S.Transport) {
        // Set after the log is cleared and taken off before the file is written, so only the
        // commands between end up in it. A return added in between would leave the hook in place.
        S.Transport->Tap = CommandLogHook;
        S.Transport->TapUser = this;
    }
    S.Trace.Trace("--- Beginning command logging");
    S.Trace.Trace("%s", commandFile);
    if (line) device_->InitCapture();
    // The file's name selects what is recorded. The whole path is searched, so a folder name
    // containing the word would match too.
    if (std::strstr(commandFile, "camera")) {
        LoadFromFile(settingsFile);
        device_->SetImageInvert(S.Row().HardwareInversion != 0);
        if (ZCC_Handle* t = S.Transport) {
            const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(t));
            S.Trace.Trace("> CC_SetParameter(0x%X, 0x%X, 0x%X) (%s)", handle, 5u, 0u, "");
            ZCC_SetDataMode(t, 0);
            S.Trace.Trace("> CC_SetParameter(0x%X, 0x%X, 0x%X) (%s)", handle, 3u, 6u, "Set data mode 16_11->0");
            ZCC_SetDataMode(t, 6);
        }
        // For these models the camera file records source 2 and the sensor file source 0.
        // SaveToCameraSlot records the camera file first, so the source ends at 0.
        if (SensorCommandModel(product)) SetImageSource(2);
        device_->SetFixedSettings();
        // The readout's word goes out again, changed or not, so that the
        // file holds it.
        auto resendReadoutWord = [&] {
            if (ZFPAReadOut* readout = Readout()) {
                readout->InvalidateCommandWord();
                readout->SendCommandWord();
            }
        };
        // These two models skip this first send; the one after the capture mode goes out for all
        // models that have a readout.
        if (product != 0x8120 && product != 0x8119) resendReadoutWord();
        switch (product) {
            case 0x21BA: case 0x810A: case 0x8110: case 0x8111: case 0x8629: case 0x8637: case 0x8639: {
                // These models keep mode 0 if the device reports it, and otherwise take the
                // configured mode. The others always take the configured one.
                int32_t mode = 0;
                device_->GetCaptureMode(&mode);
                device_->SetCaptureMode(mode == 0 ? 0 : S.CaptureMode);
                break;
            }
            default: device_->SetCaptureMode(S.CaptureMode); break;
        }
        resendReadoutWord();
        if (line) CmdFPGA(0xFF80, "Start Capture Sync C_START or 0xFF80");
    }
    if (SensorCommandModel(product) && std::strstr(commandFile, "sensor")) SetImageSource(0);
    if (S.Transport) {
        S.Transport->Tap = nullptr;
        S.Transport->TapUser = nullptr;
    }
    S.Trace.Trace("--- End command logging");
    S.Trace.Trace("%s", commandFile);
    std::vector<uint8_t> bytes;
    // The log keeps each word with its bytes swapped: its low byte is the
    // word's high byte, which the file holds first.
    for (uint16_t i = 0; i < CommandLogCount(); ++i) {
        // For the word 0x1234 the log holds 0x3412, so 0x12 is written first and 0x34 second.
        bytes.push_back(static_cast<uint8_t>(CommandLog()[i]));
        bytes.push_back(static_cast<uint8_t>(CommandLog()[i] >> 8));
    }
    // If nothing was logged, the file is still replaced, by an empty one.
    return WriteWhole(commandFile, bytes.data(), bytes.size()) ? 0 : ZC_ERR_WRITE;
}

}  // namespace zcam
