// Golden renders of synthetic beams in the 2D view: each render's palette
// indexes (view and colour bar) against a checksum, and a PNG of the window
// picture in the test output folder for a person to look at.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

enum class Beam { Gaussian, TopHat, Multimode };
enum class Colors { Builtin, Sharp, Smooth, Gray, Shaded };

// Returns a reference to a frame that outlives the test. The top hat is built on first use and
// shared by the renders that ask for it.
const sim::Frame& Frame(Beam beam) {
    if (beam == Beam::Gaussian) return viewtest::GoldenGaussianFrame();
    if (beam == Beam::Multimode) return viewtest::GoldenMultimodeFrame(true);
    static const sim::Frame topHat = [] {
        sim::BeamSpec s;
        s.Width = 1280;
        s.Height = 1024;
        s.Shape = sim::BeamShape::TopHat;
        s.CenterX = 700;
        s.CenterY = 480;
        s.RadiusX = 180;
        s.RadiusY = 140;
        s.Angle = -15;
        s.Peak = 30000;
        s.Offset = 500;
        s.GaussianNoise = 200;
        // The fixed seed gives the same noise in each run, without which the checksums could not
        // stay constant.
        s.Seed = 3;
        s.Supersample = 1;
        return sim::Generate(s);
    }();
    return topHat;
}

// An empty result means the built-in colours: the test then sends no palette at all.
std::vector<uint8_t> PaletteOf(Colors c) {
    switch (c) {
        case Colors::Sharp: return viewtest::SharpBandsPalette();
        case Colors::Smooth: return viewtest::SmoothPalette();
        case Colors::Gray: return viewtest::GrayPalette();
        case Colors::Shaded: return viewtest::ShadedBandsPalette();
        default: return {};
    }
}

// One golden case: the frame, the plot settings, the palette, the zoom with its centre in image
// pixels, the title with its placement, and the expected checksum.
struct Render {
    const char* name;
    Beam beam;
    int plotType;
    int colorScale;
    bool invert;
    Colors colors;
    int zoom, centerX, centerY;
    const char* title;
    int horz, vert;
    uint64_t checksum;
};

// The checksum covers the drawn indexes, so changing a row's settings generally calls for a new
// value. The four palette rows differ just in colours and title, which ties a mismatch in one of
// them to its palette. Names must be unique and made of letters, digits and underscores, because
// they become test names.
const Render kRenders[] = {
    {"2d_fixed_builtin", Beam::Gaussian, kPlotContour, 0, false, Colors::Builtin, 100, 640, 512,
     "Gaussian beam, fixed scale", 0, -1, 0x2ba0bfe133728c14ull},
    {"2d_peak_scaled", Beam::Gaussian, kPlotContour, 1, false, Colors::Builtin, 100, 640, 512,
     "Scale to peak", -1, -1, 0x839e04e849cc21caull},
    {"2d_zoom200", Beam::Gaussian, kPlotContour, 1, false, Colors::Smooth, 200, 610, 530, "Zoom 200 %", 0, 1, 0xeaf69806c58dee6cull},
    {"2d_zoom400_panned", Beam::Gaussian, kPlotContour, 1, false, Colors::Smooth, 400, 700, 480, "Zoom 400 %", 1, -1, 0x9617e8452ee5efc9ull},
    {"2d_palette_sharp", Beam::Gaussian, kPlotContour, 1, false, Colors::Sharp, 100, 640, 512, "Sharp 17", 0, -1, 0xe1d1e0ee1a43eedcull},
    {"2d_palette_smooth", Beam::Gaussian, kPlotContour, 1, false, Colors::Smooth, 100, 640, 512, "Smooth", 0, -1, 0x348ebca7f1d15a8full},
    {"2d_palette_gray", Beam::Gaussian, kPlotContour, 1, false, Colors::Gray, 100, 640, 512, "Gray Scale", 0, -1, 0xfc110f85610000edull},
    {"2d_palette_shaded", Beam::Gaussian, kPlotContour, 1, false, Colors::Shaded, 100, 640, 512, "Shaded Bands", 0, -1, 0x8fc2fec70ae0d784ull},
    {"2d_inverted", Beam::Gaussian, kPlotContour, 0, true, Colors::Smooth, 100, 640, 512, "Inverted", 0, -1, 0x13440f18aa9b24f3ull},
    {"2d_low_band", Beam::TopHat, kPlotContour, 2, false, Colors::Smooth, 100, 640, 512, "Low intensity", 0, -1, 0xebebf52666c5c515ull},
    {"2d_high_band", Beam::TopHat, kPlotContour, 3, false, Colors::Smooth, 100, 640, 512, "High intensity", 0, -1, 0x147aa15205a7be31ull},
    {"2d_multimode", Beam::Multimode, kPlotContour, 1, false, Colors::Sharp, 150, 660, 580, "Multimode", 0, -1, 0x55702e159e36a011ull},
    {"2d_plain_tophat", Beam::TopHat, kPlotPlainImage, 0, false, Colors::Gray, 100, 640, 512, "not drawn", 0, -1, 0x3a2351d232777d37ull},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Render. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Render& r, std::ostream* os) { *os << r.name; }

class Golden2D : public ::testing::TestWithParam<Render> {
protected:
    void SetUp() override { viewtest::UseSettings(1280); }
    Harness h;
};

TEST_P(Golden2D, MatchesItsChecksum) {
    const Render& r = GetParam();
    ASSERT_EQ(h.Open(818, 602), kViewOk);
    h.ApplyDefaults();
    const sim::Frame& frame = Frame(r.beam);
    ASSERT_EQ(h.LoadFrame(frame, 6.7f, 6.7f), kViewOk);
    std::vector<uint8_t> colors = PaletteOf(r.colors);
    if (!colors.empty()) {
        // The command takes the colour count by address, so it needs a variable.
        int16_t count = 256;
        ASSERT_EQ(h.Command(gnVM_PALETTE_CONFIG, gnCONFIG_SET, reinterpret_cast<intptr_t>(colors.data()),
                            reinterpret_cast<intptr_t>(&count)),
                  kViewOk);
    }
    ASSERT_EQ(h.ViewInit(r.plotType), kViewOk);
    // Zeroed first, so the fields not set below have a defined value.
    PlotSpec plot{};
    plot.Type = int16_t(r.plotType);
    plot.ColorScale = int16_t(r.colorScale);
    plot.ColorInvert = r.invert ? -1 : 0;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    ASSERT_EQ(h.SetZoom(r.zoom, r.centerX, r.centerY), kViewOk);
    ASSERT_EQ(h.SetTitle(r.title, r.horz, r.vert, 1), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_VIEW_PAINT), kViewOk);

    // The brightest pixel of the frame is drawn in its own colour.
    const ksview::ViewState& s = ksview::State();
    const ZoomSpec& z = s.Geo.Zoom;
    // The peak position is in units of the 6.7 pixel pitch passed to LoadFrame. Dividing gives
    // pixels and adding 0.5 rounds to the nearest: 4288 / 6.7 is column 640.
    const int px = int(h.Image.PeakX / 6.7f + 0.5f), py = int(h.Image.PeakY / 6.7f + 0.5f);
    // A zoomed or panned view may not contain the peak, and then this check is skipped. Both ends
    // of the range are inclusive.
    if (px >= z.PanX && px <= z.LastColumn && py >= z.PanY && py <= z.LastRow) {
        const int vx = s.ImageToViewX[px], vy = s.ImageToViewY[py];
        // Goes from image to view and back again. A 1280 x 1024 frame at 100 % is larger than the
        // view, so several image pixels share one view pixel; the way back finds the one that was
        // drawn, which need not be the peak itself.
        const uint16_t sample = frame.Pixels[size_t(s.Geo.ViewToImageY[vy]) * frame.Width + s.Geo.ViewToImageX[vx]];
        EXPECT_EQ(h.ViewIndex(vx, vy), uint8_t(s.ImageLut[sample]));
    }
    // Saved before the comparison, so the picture exists when the checksum differs and the failure
    // text can name it.
    const std::string png = h.SavePicture(std::string("ksview32_") + r.name + ".png");
    const uint64_t sum = h.IndexChecksum();
    // Prints the new value in hexadecimal, the form the table uses.
    EXPECT_EQ(sum, r.checksum) << r.name << ": 0x" << std::hex << sum << " (" << png << ")";
}

// Uses the row's name as the suffix, so a single render can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Renders, Golden2D, ::testing::ValuesIn(kRenders),
                         [](const ::testing::TestParamInfo<Render>& info) { return std::string(info.param.name); });

}  // namespace
