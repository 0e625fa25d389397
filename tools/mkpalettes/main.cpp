// Writes the palette files of the four colour styles, each in a screen and
// a print variant: 256 colours of three bytes (red, green, blue), no header.
// The screen variants start from black (a dark pane shows no beam); the
// print variants start from white, so that paper stays white where there
// is no light.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double R, G, B;
};

using Palette = std::array<Rgb, 256>;

// Colour at t (0..1) along a path of stops, linearly between them.
Rgb Along(const std::vector<Rgb>& stops, double t) {
    t = std::clamp(t, 0.0, 1.0) * double(stops.size() - 1);
    const size_t i = std::min(size_t(t), stops.size() - 2);
    const double f = t - double(i);
    const Rgb& a = stops[i];
    const Rgb& b = stops[i + 1];
    return {a.R + (b.R - a.R) * f, a.G + (b.G - a.G) * f, a.B + (b.B - a.B) * f};
}

const std::vector<Rgb> kScreenPath = {{0, 0, 0},     {0, 0, 160},   {0, 90, 255},  {0, 210, 230}, {0, 200, 60},
                                      {170, 230, 0}, {255, 220, 0}, {255, 120, 0}, {230, 0, 0},   {255, 0, 200},
                                      {255, 255, 255}};
const std::vector<Rgb> kPrintPath = {{255, 255, 255}, {170, 200, 255}, {0, 90, 255},  {0, 200, 200},
                                     {0, 170, 40},    {200, 210, 0},   {255, 140, 0}, {200, 0, 0},
                                     {90, 0, 60}};

// A smooth ramp along a path.
Palette Smooth(const std::vector<Rgb>& path) {
    Palette p{};
    for (int i = 0; i < 256; ++i) p[i] = Along(path, i / 255.0);
    return p;
}

// Seventeen flat bands of colour along a path: levels read off at a glance.
Palette Sharp(const std::vector<Rgb>& path) {
    Palette p{};
    constexpr int kBands = 17;
    for (int i = 0; i < 256; ++i) {
        const int band = std::min(kBands - 1, i * kBands / 256);
        p[i] = Along(path, band / double(kBands - 1));
    }
    return p;
}

// Eight bands of colour, each shaded from dark to full inside the band.
Palette Shaded(const std::vector<Rgb>& path, bool towardsWhite) {
    Palette p{};
    constexpr int kBands = 8;
    for (int i = 0; i < 256; ++i) {
        const int band = i * kBands / 256;
        const double within = double(i - band * 256 / kBands) / double(256 / kBands - 1);
        const Rgb c = Along(path, (band + 1) / double(kBands));
        const double shade = 0.45 + 0.55 * within;
        if (towardsWhite)
            p[i] = {255 - (255 - c.R) * shade, 255 - (255 - c.G) * shade, 255 - (255 - c.B) * shade};
        else
            p[i] = {c.R * shade, c.G * shade, c.B * shade};
    }
    return p;
}

Palette Grey(bool whiteFirst) {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        const double v = whiteFirst ? 255 - i : i;
        p[i] = {v, v, v};
    }
    return p;
}

bool Write(const std::string& folder, const char* name, const Palette& p) {
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::array<uint8_t, 768> bytes{};
    for (int i = 0; i < 256; ++i) {
        bytes[3 * i] = uint8_t(std::lround(std::clamp(p[i].R, 0.0, 255.0)));
        bytes[3 * i + 1] = uint8_t(std::lround(std::clamp(p[i].G, 0.0, 255.0)));
        bytes[3 * i + 2] = uint8_t(std::lround(std::clamp(p[i].B, 0.0, 255.0)));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkpalettes <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Write(folder, "PSHARP.256", Sharp(kScreenPath)) && Write(folder, "PPRTSHRP.256", Sharp(kPrintPath)) &&
                    Write(folder, "PSMOOTH.256", Smooth(kScreenPath)) &&
                    Write(folder, "PPRTSMTH.256", Smooth(kPrintPath)) && Write(folder, "PMONO.256", Grey(false)) &&
                    Write(folder, "PPRTWB.256", Grey(true)) &&
                    Write(folder, "PPLUSOLD.256", Shaded(kScreenPath, false)) &&
                    Write(folder, "PPRTOLD.256", Shaded(kPrintPath, true));
    if (!ok) {
        std::fprintf(stderr, "mkpalettes: cannot write the palette files into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
