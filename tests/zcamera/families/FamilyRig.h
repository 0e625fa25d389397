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
    // The words the cameras received since the last turn, camera by camera:
    // each camera's capture thread talks to it while a test drives another,
    // so their words interleave on the bus but never within one camera.
    std::vector<uint16_t> Take() {
        std::vector<std::vector<uint16_t>> perCamera(cameras.size());
        for (const auto& word : rig.Sim->Bus.TakeWords())
            if (word.Camera >= 0 && size_t(word.Camera) < perCamera.size()) perCamera[word.Camera].push_back(word.Word);
        lastTurn_ = perCamera;
        std::vector<uint16_t> w;
        for (const auto& words : perCamera) w.insert(w.end(), words.begin(), words.end());
        return w;
    }
    // The same without the temperature readings the capture threads'
    // regulation makes meanwhile (0xFCFF and the register word after it,
    // which may fall into the next turn).
    std::vector<uint16_t> TakeSettings() {
        std::vector<bool> cut(cameras.size(), false);
        for (size_t c = 0; c < lastTurn_.size() && c < cut.size(); ++c)
            cut[c] = !lastTurn_[c].empty() && lastTurn_[c].back() == 0xFCFF;
        Take();
        std::vector<uint16_t> out;
        for (size_t c = 0; c < lastTurn_.size(); ++c) {
            const auto& words = lastTurn_[c];
            for (size_t i = cut[c] ? 1 : 0; i < words.size(); ++i) {
                if (words[i] == 0xFCFF) {
                    ++i;
                    continue;
                }
                out.push_back(words[i]);
            }
        }
        return out;
    }
    sim::zcam::SimCamera& Sim(size_t i = 0) { return rig.Sim->Bus.Camera(i); }
    SystemRig rig;
    std::vector<std::unique_ptr<zcam::ZCameraImpl>> cameras;

private:
    std::vector<std::vector<uint16_t>> lastTurn_;
};

using Words = std::vector<uint16_t>;

inline bool Contains(const Words& words, std::initializer_list<uint16_t> run) {
    return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

}  // namespace ztest
