// The calibration's files as a conversion or the simulated correction meets
// them: the rejection maps (any bytes, or well-formed maps of any size and
// colours), the dark levels, responses and grey level as any text, and any
// fpga_cordata.bin. Input: a mode byte, then parts separated by a zero byte:
//   bit 0 of the mode set: map bytes as they are (two parts); else four
//   bytes give the maps' width and height around the sensor's and the
//   colours are drawn from the first part;
//   then rej2_average.csv, rej3_gainfactors.csv, rej3_greylevel.csv and the
//   correction file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "zcamera/ZPrompt.h"
#include "zcamera/filters/ZCalibration.h"
#include "zcamera/filters/ZRgbMap.h"
#include "zcamera_calibration.h"

namespace {

std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts) {
    std::vector<std::string> out(parts);
    size_t k = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && k + 1 < parts) {
            ++k;
            continue;
        }
        out[k].push_back(char(data[i]));
    }
    return out;
}

void Put(const char* name, const std::string& bytes) {
    fuzzsupport::WriteFile(std::string("data/") + name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void Map(const char* name, uint32_t w, uint32_t h, const std::string& colours) {
    zcam::ZRgbMap m(w, h, zcam::kMapWhite);
    for (size_t i = 0; i < colours.size() && i < size_t(w) * h; ++i) {
        const uint8_t c = uint8_t(colours[i]);
        if (c % 5 == 0) m.Set(i * 97 % (size_t(w) * h), {c, uint8_t(c * 3), uint8_t(c * 7)});
    }
    m.SavePng(std::string(".\\data\\") + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        std::filesystem::create_directories(fuzzsupport::ScratchFolder() + "/data");
        if (::chdir(fuzzsupport::ScratchFolder().c_str()) != 0) std::abort();
        zcam::SetPromptHandler([](const std::string&, const std::string&) { return int(zcam::ZAnswerOk); });
        return true;
    }();
    (void)ready;
    if (size < 5) return 0;
    std::error_code ignored;
    std::filesystem::remove("data/fpga_cordata.bin", ignored);
    const uint8_t mode = data[0];
    size_t used = 1;
    std::vector<std::string> parts;
    if (mode & 1) {
        parts = Split(data + used, size - used, 6);
        Put("rej1_unsaturated.png", parts[0]);
        Put("rej2_noisy.png", parts[1]);
        parts.erase(parts.begin(), parts.begin() + 2);
    } else {
        const uint32_t w = 316 + data[1] % 8, h = 252 + data[2] % 8, w2 = 316 + data[3] % 8, h2 = 252 + data[4] % 8;
        used = 5;
        parts = Split(data + used, size - used, 5);
        Map("rej1_unsaturated.png", w, h, parts[0]);
        Map("rej2_noisy.png", w2, h2, parts[0].substr(parts[0].size() / 2));
        parts.erase(parts.begin());
    }
    Put("rej2_average.csv", parts[0]);
    Put("rej3_gainfactors.csv", parts[1]);
    Put("rej3_greylevel.csv", parts[2]);
    ZC_ConvertDataToFPGA(nullptr, nullptr);
    // What the conversion wrote, or the input's own table, through the
    // simulated correction.
    if (!std::filesystem::exists("data/fpga_cordata.bin")) Put("fpga_cordata.bin", parts[3]);
    const auto words = zcam::ReadCorrectionWords(".\\data\\fpga_cordata.bin", 320 * 256);
    std::vector<uint16_t> frame(320 * 256);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 2654435761u >> 18);
    zcam::ApplyHardwareCorrection(frame.data(), 320, 256, words.data());
    return 0;
}
