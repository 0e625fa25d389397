// A camera of one of the other families opened on a simulated bus with
// stand-in logic files for every model, its command words taken in turns.
#pragma once

#include <fstream>

#include "../devices/SystemRig.h"
#include "LogicImage.h"

namespace ztest {

inline void WriteFamilyLogic() {
    const auto logic = sim::zcam::MakeLogicImage(300);
    for (const char* file : {"drumel-3u20nf.ttb", "cemvo.TTB", "zcslnh6_1.ttb", "zcslnh6_2.ttb", "zcclnh5.ttb",
                             "zcclnh5_f_trv.ttb", "zcclnh5_f.ttb", "qunologic2b0.ttb", "zccvgh18_1.ttb", "zccvgh18_1.TTB", "zc_cl.ttb", "pcicl.ttb"})
        std::ofstream(std::string("ttb/") + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(logic.data()), static_cast<std::streamsize>(logic.size()));
}

// The cameras of the bus, in order, each opened at its index.
struct FamilyRig {
    explicit FamilyRig(const char* name, std::vector<uint16_t> products) : FamilyRig(name, Described{Specs(products)}) {}
    // Cameras described in full.
    struct Described {
        std::vector<sim::zcam::DeviceSpec> Devices;
    };
    FamilyRig(const char* name, Described described) : rig(name, described.Devices) {
        WriteFamilyLogic();
        for (size_t i = 0; i < described.Devices.size(); ++i)
            cameras.push_back(std::make_unique<zcam::ZCameraImpl>(static_cast<uint32_t>(i), nullptr, 0));
    }
    static std::vector<sim::zcam::DeviceSpec> Specs(const std::vector<uint16_t>& products) {
        std::vector<sim::zcam::DeviceSpec> d;
        for (size_t i = 0; i < products.size(); ++i) d.push_back(simtest::CameraOn(static_cast<int>(i), products[i]));
        return d;
    }
    zcam::ZCameraImpl& Camera(size_t i = 0) { return *cameras.at(i); }
    // The words the cameras received since the last turn.
    std::vector<uint16_t> Take() {
        std::vector<uint16_t> w;
        for (const auto& word : rig.Sim->Bus.TakeWords()) w.push_back(word.Word);
        readCut_ = !w.empty() && w.back() == 0xFCFF;
        return w;
    }
    // The same without the temperature readings the capture thread's
    // regulation makes meanwhile (0xFCFF and the register word after it,
    // which may fall into the next turn).
    std::vector<uint16_t> TakeSettings() {
        std::vector<uint16_t> out;
        const bool cut = readCut_;
        const auto words = Take();
        for (size_t i = cut ? 1 : 0; i < words.size(); ++i) {
            if (words[i] == 0xFCFF) {
                ++i;
                continue;
            }
            out.push_back(words[i]);
        }
        return out;
    }
    sim::zcam::SimCamera& Sim(size_t i = 0) { return rig.Sim->Bus.Camera(i); }
    SystemRig rig;
    std::vector<std::unique_ptr<zcam::ZCameraImpl>> cameras;

private:
    bool readCut_ = false;
};

using Words = std::vector<uint16_t>;

inline bool Contains(const Words& words, std::initializer_list<uint16_t> run) {
    return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

}  // namespace ztest
