// libFuzzer targets for the files the filters read: one source, the reader
// chosen at build time by FUZZ_KIND: 1 the matrix readers, 2 the
// temperature conversion's data files (message 18), 3 tmptable.csv (MkI and
// MkII), 4 darkpoly.bin (fixed-pattern-noise removal and software
// correction), 5 the rejection maps (PNG). The input becomes the file; the
// filter then loads it and corrects a frame.
#include <wx/image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FilterRig.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/ZUiThread.h"

namespace {

void Write(const char* path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

struct World {
    World() : camera("zcam-fuzz-filters", 4, 3, 14) {
        zcam::EnsureImageHandlers();
        wxImage white(4, 3, false);
        std::memset(white.GetData(), 255, 36);
        white.SaveFile("data/rej1_unsaturated.png", wxBITMAP_TYPE_PNG);
        white.SaveFile("data/rej2_noisy.png", wxBITMAP_TYPE_PNG);
        ftest::WriteText("data/rej2_average.csv", "1;2;3;4;5;6;7;8;9;10;11;12;");
        ftest::WriteText("data/rej3_gainfactors.csv", "900;1000;1100;0;900;1000;1100;0;900;1000;1100;0;");
        ftest::WriteText("data/rej3_greylevel.csv", "1000\n");
        ftest::WriteText("data/darkpoly_info.csv", "1000\n");
    }
    // Queues, runs a frame through, and removes a filter.
    void Frame(uint32_t id) {
        ZCamera* c = camera.Camera();
        std::vector<uint16_t> frame(c->GetWidth() * c->GetHeight());
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 1237);
        camera.Run(id, frame);
        ZC_FltGetValueRecord r{1, 1, 0};
        c->MsgImageFilter(int32_t(id), FltGetValue, reinterpret_cast<intptr_t>(&r));
        c->RemImageFilter(int32_t(id));
    }
    ftest::DisplayCamera camera;
};

std::filesystem::path gFolder;

// The world lives for the whole run; at its end only its folder goes.
void RemoveFolder() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(gFolder.parent_path(), ec);
}

World& TheWorld() {
    static World* w = [] {
        auto* made = new World;
        gFolder = std::filesystem::current_path();
        std::atexit(RemoveFolder);
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    [[maybe_unused]] ZCamera* c = w.camera.Camera();
#if FUZZ_KIND == 1
    Write("data/m.csv", data, size);
    double reals[64];
    int32_t ints[64];
    uint16_t words[64];
    zcam::ReadRealMatrix(".\\data\\m.csv", reals, 64);
    zcam::ReadIntMatrix(std::fopen("data/m.csv", "rb"), ints, 64);
    zcam::ReadWordMatrix(std::fopen("data/m.csv", "rb"), words, 64);
    zcam::MedianOfReals(64, reals);
    zcam::MaxOfReals(64, reals);
#elif FUZZ_KIND == 2
    Write("data/load.txt", data, size);
    std::remove("data/tmptype.csv");
    const uint32_t id = QueueTemperatureCorrection(c, ZC_TEMP_CELSIUS);
    ZFltLoadData(c, int32_t(id), ".\\data\\load.txt");
    w.Frame(id);
    c->SetWindowOfInterest(0, 0, 4, 3);
    c->SetBitSize(14);
#elif FUZZ_KIND == 3
    Write("data/tmptable.csv", data, size);
    for (const char* kind : {"0", "1"}) {
        ftest::WriteText("data/tmptype.csv", kind);
        w.Frame(QueueTemperatureCorrection(c, ZC_TEMP_KELVIN));
    }
#elif FUZZ_KIND == 4
    // the input laid out as a whole file of three or six terms a pixel
    if (size == 0) return 0;
    const size_t terms = data[0] % 2 ? 3 : 6;
    std::vector<uint8_t> file(12 * terms * 8, 0);
    std::memcpy(file.data(), data + 1, std::min(file.size(), size - 1));
    Write("data/darkpoly.bin", file.data(), file.size());
    c->SetBitSize(14);
    w.Frame(QueueFPNRemoval(c));
    w.Frame(QueueSoftwareCorrection(c));
#elif FUZZ_KIND == 5
    Write("data/rej2_noisy.png", data, size);
    const uint32_t id = QueueSoftwareCorrection(c);
    c->MsgImageFilter(int32_t(id), 24206, 0);
    w.Frame(id);
#endif
    return 0;
}
