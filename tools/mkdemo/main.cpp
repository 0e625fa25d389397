// Makes the demo frame file: one frame per slot of the buffer ring, a
// Gaussian beam wandering slowly on a closed path over a small background
// with read noise, and beside it the analytic centroid of every frame.
//
//   mkdemo <frame file>     (the answers go to <frame file>.answers)
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "DemoFrames.h"
#include "beam.h"

namespace {

constexpr double kBackground = 120.0;

sim::BeamSpec FrameSpec(int index) {
    const double phase = 2 * std::numbers::pi * index / ksfg::kDemoFrameCount;
    sim::BeamSpec bs;
    bs.Width = kWorkFrameWidth;
    bs.Height = kWorkFrameHeight;
    bs.Shape = sim::BeamShape::Gaussian;
    // A slow ellipse around the middle, back where it started after the last frame.
    bs.CenterX = 640.0 + 36.0 * std::cos(phase);
    bs.CenterY = 512.0 + 24.0 * std::sin(phase);
    bs.SigmaX = 70.0;
    bs.SigmaY = 52.0;
    bs.Angle = 25.0;
    bs.Peak = 30000.0;
    bs.Offset = kBackground;
    bs.GaussianNoise = 6.0;
    bs.Seed = 1000u + unsigned(index);
    bs.Supersample = 1;
    return bs;
}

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
        const sim::BeamSpec bs = FrameSpec(i);
        const sim::Frame frame = sim::Generate(bs);
        ok = std::fwrite(frame.Pixels.data(), sizeof(uint16_t), frame.Pixels.size(), frames) == frame.Pixels.size();
        const std::string line = std::to_string(i) + " " + Number(frame.Answer.CentroidX) + " " +
                                 Number(frame.Answer.CentroidY) + " " + Number(kBackground) + "\n";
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
