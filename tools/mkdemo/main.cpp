// Makes the demo frame file: one frame per slot of the buffer ring, a
// Gaussian beam wandering slowly on a closed path, as a background-subtracted
// camera delivers it, and beside it the analytic centroid of every frame.
//
//   mkdemo <frame file>     (the answers go to <frame file>.answers)
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "ksfg32/DemoFrames.h"
#include "beam.h"
#include "demo_beam.h"

namespace {

static_assert(sim::kDemoBeamCount == ksfg::kDemoFrameCount);

std::string Number(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, res.ptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo <frame file>\n");
        return 2;
    }
    const std::string framePath = argv[1];
    const std::string answerPath = framePath + ".answers";
    const std::string tempFrames = framePath + ".tmp";
    const std::string tempAnswers = answerPath + ".tmp";
    std::FILE* frames = std::fopen(tempFrames.c_str(), "wb");
    std::FILE* answers = std::fopen(tempAnswers.c_str(), "wb");
    if (!frames || !answers) {
        std::fprintf(stderr, "mkdemo: cannot write %s\n", framePath.c_str());
        return 1;
    }
    bool ok = std::fputs("# index centroidX centroidY background\n", answers) >= 0;
    for (int i = 0; i < ksfg::kDemoFrameCount && ok; ++i) {
        const sim::BeamSpec bs = sim::DemoBeam(i);
        const sim::Frame frame = sim::Generate(bs);
        ok = std::fwrite(frame.Pixels.data(), sizeof(uint16_t), frame.Pixels.size(), frames) == frame.Pixels.size();
        const std::string line = std::to_string(i) + " " + Number(frame.Answer.CentroidX) + " " +
                                 Number(frame.Answer.CentroidY) + " " + Number(bs.Offset) + "\n";
        ok = ok && std::fputs(line.c_str(), answers) >= 0;
    }
    ok = (std::fclose(frames) == 0) && ok;
    ok = (std::fclose(answers) == 0) && ok;
    if (!ok || std::rename(tempFrames.c_str(), framePath.c_str()) != 0 ||
        std::rename(tempAnswers.c_str(), answerPath.c_str()) != 0) {
        std::fprintf(stderr, "mkdemo: cannot write %s\n", framePath.c_str());
        std::remove(tempFrames.c_str());
        std::remove(tempAnswers.c_str());
        return 1;
    }
    return 0;
}
