/*
 * Drives the view library through its commands on behalf of the tests and captures what it
 * presents. Open registers a window record whose callbacks copy each picture into the harness,
 * LoadFrame puts a simulated frame into a buffer the library allocates and describes it in the
 * image record, and ViewInit and Show pass that record on. The usual order is settings, Open,
 * LoadFrame, ViewInit, Show and finally Close. Sizes and palette indexes are read back from the
 * library's shared state, which Close resets for the next test. Further helpers supply the
 * settings file, PNG output, checksums, palettes and fixed frames.
 */
#include "view_harness.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ksview32/ViewState.h"

namespace viewtest {

namespace {

// A folder of this test program's own, removed at exit unless pictures
// were left in it.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/ksview32-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) throw std::runtime_error("mkdtemp failed");
        path = made;
    }
    // Only the settings file is removed by name. rmdir refuses a folder that still has something
    // in it, and that is how saved pictures survive.
    ~Folder() {
        std::remove((path + "/ovtwin.ini").c_str());
        rmdir(path.c_str());
    }
};

std::string TempFolder() {
    // Created at the first call and destroyed at program exit, so all tests share one folder.
    static const Folder folder;
    return folder.path;
}

// Copies the picture row by row, because the stride, counted in pixels, may be larger than the
// width. Picture is therefore packed and belongs to the harness, while PictureAt only remembers
// the address that was passed in.
void OnPresent(void* context, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height) {
    auto* h = static_cast<Harness*>(context);
    ++h->Presents;
    h->PictureAt = rgb;
    h->PictureWidth = width;
    h->PictureHeight = height;
    h->Picture.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&h->Picture[size_t(y) * width], rgb + size_t(y) * stride, size_t(width) * 4);
}

int32_t OnClipboard(void* context, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height) {
    auto* h = static_cast<Harness*>(context);
    // A test can set a nonzero answer to play a clipboard that fails. It is returned before
    // anything is copied, so Clipboard keeps its former content.
    if (h->ClipboardAnswer != 0) return h->ClipboardAnswer;
    h->Clipboard.assign(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(&h->Clipboard[size_t(y) * width], rgb + size_t(y) * stride, size_t(width) * 4);
    return 0;
}

// Samples a colour function at count evenly spaced points from 0 to 1, both ends included, and
// packs the result as RGB bytes. The count must be at least 2, as count - 1 is the divisor.
// Clamping comes before the added half, so the largest value is 255.5 and still fits a byte.
std::vector<uint8_t> Ramp(int count, auto color) {
    std::vector<uint8_t> rgb(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        const auto c = color(double(i) / (count - 1));
        for (int k = 0; k < 3; ++k) rgb[3 * i + k] = uint8_t(std::clamp(c[k], 0.0, 255.0) + 0.5);
    }
    return rgb;
}

std::array<double, 3> Rainbow(double t) {
    // blue, cyan, green, yellow, red
    const double h = t * 4.0;
    // At t = 1, h is 4; holding k at 3 keeps k + 1 inside the table and makes f = 1, which is pure
    // red. At t = 0.5, k is 2 and f is 0, which is green.
    const int k = std::min(int(h), 3);
    const double f = h - k;
    static const double stops[5][3] = {{0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}};
    std::array<double, 3> c{};
    for (int j = 0; j < 3; ++j) c[j] = stops[k][j] + (stops[k + 1][j] - stops[k][j]) * f;
    return c;
}

}  // namespace

// Writes the settings file and moves the whole process into its folder, so that a relative file
// name finds it. The move stays in force for later tests.
void UseSettings(int maxFrameSize) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/ovtwin.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // The 7 under another section is a decoy, and the wanted line has spaces around its name and
    // value. A reader that ignores sections or does not trim gets a wrong size.
    std::fprintf(f, "[Misc]\r\nMaxFrameSize=7\r\n[camera]\r\n MaxFrameSize = %d \r\nMaxPixelsX=1280\r\n", maxFrameSize);
    std::fclose(f);
    if (chdir(folder.c_str()) != 0) throw std::runtime_error("chdir failed");
}

std::string WritePng(const std::string& name, const uint32_t* rgb, int stride, int width, int height) {
    const char* out = std::getenv("KS_TEST_OUTPUT");
    // A folder named in the environment wins over the temporary one. The temporary string behind
    // c_str() lives until the end of this statement, by which time the path has been built.
    const std::string path = std::string(out && *out ? out : TempFolder().c_str()) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The structures and the file are
    // released here before the failure becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = rgb + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            // A pixel is 0xRRGGBB in one integer; PNG wants the bytes in the order red, green,
            // blue.
            row[3 * x] = uint8_t(src[x] >> 16);
            row[3 * x + 1] = uint8_t(src[x] >> 8);
            row[3 * x + 2] = uint8_t(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

// Takes the running hash and returns the new one, so several blocks can be chained into one
// checksum.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The records hold pointers to this object and its members, so a harness must stay at the address
// where it was built.
Harness::Harness() {
    Window.Context = this;
    Window.Present = OnPresent;
    Window.Clipboard = OnClipboard;
    Window.ScreenHeight = 1000;
    Image.Crosshair = &Crosshair;
    Image.Aperture = &Aperture;
    Image.RefPoint = &RefPoint;
}

Harness::~Harness() { Close(); }

uint16_t Harness::Open(int rectWidth, int rectHeight, int paletteSize) {
    Window.Width = rectWidth;
    Window.Height = rectHeight;
    Window.PaletteSize = paletteSize;
    const uint16_t init = Command(gnVM_INIT, reinterpret_cast<intptr_t>(&Window));
    // The view is opened only after a successful init; otherwise the init status is what the
    // caller sees.
    if (init) return init;
    return Command(gnVM_VIEW_OPEN, reinterpret_cast<intptr_t>(&Window));
}

// Brings the settings to a known start, because the library's state outlives a single harness. The
// statuses are dropped, so call this after an Open that succeeded.
void Harness::ApplyDefaults() {
    PlotSpec plot{};
    plot.Type = kPlotContour;
    plot.NumberOfLines = 40;
    plot.NumberOfColors = 32;
    plot.Phi = 60;
    plot.Theta = 45;
    plot.Type3D = 1;
    SetPlot(plot);
    int16_t on = 1;
    Command(gnVM_COLORBAR_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&on));
    SetTitle("", 0, 0, 1);
    // The library keeps the overlay records it was given through a reset;
    // every view object starts off.
    CrosshairSpec crosshair{};
    Command(gnVM_XHAIR_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&crosshair));
    ApertureSpec aperture{};
    Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&aperture));
    ApertureSpec inclusion{};
    Command(gnVM_INCL_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&inclusion));
    RefPointSpec refPoint{};
    Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&refPoint));
    // One empty record serves all three profile settings.
    ProfileSpec profile{};
    Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&profile));
    Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&profile));
    Command(gnVM_FITPROF_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&profile));
}

uint16_t Harness::LoadFrame(const sim::Frame& frame, float pixelWidth, float pixelHeight) {
    if (Pixels) {
        // The previous buffer goes back to the library first. Clearing Pixels keeps it from being
        // freed twice if the allocation below fails.
        void* old = Pixels;
        Command(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&old));
        Pixels = nullptr;
    }
    // Rows are padded to an even number of samples: a width of 641 gives 642, and 640 stays. The
    // allocation takes the row size in bytes, hence the factor of 2.
    const int stride = (frame.Width + 1) & ~1;
    void* buffer = nullptr;
    const uint16_t status = Command(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&buffer), stride * 2, frame.Height);
    if (status) return status;
    Pixels = static_cast<uint16_t*>(buffer);
    sim::CopyToStride(frame, Pixels, stride);
    Image.Width = int16_t(frame.Width);
    Image.Height = int16_t(frame.Height);
    Image.Stride = int16_t(stride);
    // Counts the padding too, as this is the size of the buffer and not of the image.
    Image.BufferSamples = stride * frame.Height;
    Image.PixelWidth = pixelWidth;
    Image.PixelHeight = pixelHeight;
    Image.AspectRatio = pixelHeight / pixelWidth;
    Image.SizeX = frame.Width * pixelWidth;
    Image.SizeY = frame.Height * pixelHeight;
    Image.Pixels = Pixels;
    Image.InclusionX0 = 0;
    Image.InclusionY0 = 0;
    Image.InclusionX1 = int16_t(frame.Width - 1);
    Image.InclusionY1 = int16_t(frame.Height - 1);
    uint16_t peak = 0;
    size_t peakAt = 0;
    // The strict comparison keeps the first of several equal maxima. A frame of zeros leaves the
    // peak at 0 in the first pixel.
    for (size_t i = 0; i < frame.Pixels.size(); ++i)
        if (frame.Pixels[i] > peak) {
            peak = frame.Pixels[i];
            peakAt = i;
        }
    Image.PeakValue = peak;
    Image.MaxLevel = peak;
    // The index runs row by row, so the remainder is the column and the quotient the row: at width
    // 640, index 1283 is column 3, row 2. The pixel size turns both into physical positions.
    Image.PeakX = float(peakAt % frame.Width) * pixelWidth;
    Image.PeakY = float(peakAt / frame.Width) * pixelHeight;
    Image.CentroidX = float(frame.Answer.CentroidX) * pixelWidth;
    Image.CentroidY = float(frame.Answer.CentroidY) * pixelHeight;
    for (int i = 0; i < 2; ++i) {
        const int n = i == 0 ? frame.Width : frame.Height;
        // The image record points into these vectors. The pointers hold until the next LoadFrame
        // assigns the vectors anew, which is why they are set again below.
        ProfileValues[i].assign(size_t(n) + 1, 0);
        ProfilePositions[i].assign(size_t(n) + 1, 0);
    }
    Image.HorzProfile.Count = int16_t(frame.Width);
    Image.HorzProfile.Kind = 1;
    Image.HorzProfile.Values = ProfileValues[0].data();
    Image.HorzProfile.Positions = ProfilePositions[0].data();
    Image.VertProfile.Count = int16_t(frame.Height);
    Image.VertProfile.Kind = 2;
    Image.VertProfile.Values = ProfileValues[1].data();
    Image.VertProfile.Positions = ProfilePositions[1].data();
    return kViewOk;
}

uint16_t Harness::ViewInit(int plotType) {
    return Command(gnVM_VIEW_INIT, plotType, reinterpret_cast<intptr_t>(&Image));
}

uint16_t Harness::Show() { return Command(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image)); }

// Closes the view, then resets the library, frees its buffers and closes it, in that order. The
// pixel buffer belongs to the library, so the pointers to it are cleared afterwards. It may run
// twice, since the destructor calls it after a test already has.
void Harness::Close() {
    Command(gnVM_VIEW_CLOSE);
    Command(gnVM_EXIT, kViewExitReset);
    Command(gnVM_EXIT, kViewExitFreeBuffers);
    Command(gnVM_EXIT, kViewExitClose);
    Pixels = nullptr;
    Image.Pixels = nullptr;
}

// The plot is taken by value, so corrections the library makes do not reach the caller. A test
// that wants them sends the command with its own record.
uint16_t Harness::SetPlot(PlotSpec plot) {
    return Command(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&plot));
}

uint16_t Harness::SetTitle(const char* text, int horz, int vert, int showGraphics) {
    ViewTextSpec t{};
    // snprintf cuts a text that is too long and still ends it with a zero.
    std::snprintf(t.Text, sizeof t.Text, "%s", text);
    t.HorzPlace = int16_t(horz);
    t.VertPlace = int16_t(vert);
    t.ShowGraphics = int16_t(showGraphics);
    return Command(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&t));
}

uint16_t Harness::SetZoom(int percent, int centerX, int centerY, ZoomSpec* out) {
    ZoomSpec z{};
    z.Zoom = int16_t(percent);
    z.CenterX = int16_t(centerX);
    z.CenterY = int16_t(centerY);
    const uint16_t status = Command(gnVM_ZOOM_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&z));
    // The record is handed back even when the command fails, so check the status before using it.
    if (out) *out = z;
    return status;
}

int Harness::ViewWidth() const { return ksview::State().ViewWidth; }
int Harness::ViewHeight() const { return ksview::State().ViewHeight; }

// Looks the surface up anew at each call and throws for a position outside it, so a wrong
// coordinate fails the test instead of reading other memory.
uint8_t Harness::ViewIndex(int x, int y) const {
    ksview::ViewState& s = ksview::State();
    const ksview::Surface* v = s.Kit.Get(s.ViewBuffer);
    if (!v || x < 0 || y < 0 || x >= v->Width || y >= v->Height) throw std::out_of_range("view index");
    return v->Row(y)[x];
}

uint8_t Harness::BarIndex(int x, int y) const {
    ksview::ViewState& s = ksview::State();
    const ksview::Surface* b = s.Kit.Get(s.BarBuffer);
    if (!b || x < 0 || y < 0 || x >= b->Width || y >= b->Height) throw std::out_of_range("bar index");
    return b->Row(y)[x];
}

// Hashes the visible part of the view row by row and goes on with the colour bar in the same hash.
// Columns beyond the view width do not count, and a surface that does not exist adds nothing.
uint64_t Harness::IndexChecksum() const {
    ksview::ViewState& s = ksview::State();
    uint64_t hash = 0xcbf29ce484222325ull;
    const ksview::Surface* v = s.Kit.Get(s.ViewBuffer);
    if (v)
        for (int y = 0; y < s.ViewHeight; ++y) hash = Fnv1a(v->Row(y), size_t(s.ViewWidth), hash);
    const ksview::Surface* b = s.Kit.Get(s.BarBuffer);
    if (b)
        for (int y = 0; y < s.ViewHeight; ++y) hash = Fnv1a(b->Row(y), ksview::kColorBarWidth, hash);
    return hash;
}

std::string Harness::SavePicture(const std::string& name) const {
    // The captured picture is packed, so its width is also its stride.
    return WritePng(name, Picture.data(), PictureWidth, PictureWidth, PictureHeight);
}

std::vector<uint8_t> SharpBandsPalette() {
    return Ramp(256, [](double t) {
        // Gives 17 flat steps: entry 20 is 20 / 255 x 17 = 1.33, hence step 1 at 1/16 of the
        // rainbow. The limit of 16 is for t = 1, which would otherwise open an eighteenth.
        const double band = std::min(std::floor(t * 17.0), 16.0) / 16.0;
        return Rainbow(band);
    });
}

std::vector<uint8_t> SmoothPalette() {
    return Ramp(256, [](double t) {
        auto c = Rainbow(t);
        // The lowest tenth fades in from black; at t = 0.05 the colour has half its strength.
        if (t < 0.1) for (auto& v : c) v *= t / 0.1;
        return c;
    });
}

std::vector<uint8_t> GrayPalette() {
    return Ramp(256, [](double t) { return std::array<double, 3>{255 * t, 255 * t, 255 * t}; });
}

std::vector<uint8_t> ShadedBandsPalette() {
    return Ramp(256, [](double t) {
        const double band = std::min(std::floor(t * 8.0), 7.0);
        // The shade climbs from 0.35 to 1 within each of the eight bands and drops back at the
        // next. At t = 1 the band is held at 7, so the last entry has full strength.
        const double shade = 0.35 + 0.65 * (t * 8.0 - band);
        auto c = Rainbow(band / 7.0);
        for (auto& v : c) v *= shade;
        return c;
    });
}

const sim::Frame& GoldenGaussianFrame() {
    // Generated once and shared. The fixed seed is there to make the noise repeatable, and
    // changing any number here changes every result taken from this frame.
    static const sim::Frame frame = [] {
        sim::BeamSpec s;
        s.Width = 1280;
        s.Height = 1024;
        s.CenterX = 610;
        s.CenterY = 530;
        s.SigmaX = 110;
        s.SigmaY = 70;
        s.Angle = 30;
        s.Peak = 52000;
        s.Offset = 300;
        s.GaussianNoise = 150;
        s.Seed = 7;
        s.Supersample = 1;
        return sim::Generate(s);
    }();
    return frame;
}

const sim::Frame& GoldenMultimodeFrame(bool noisy) {
    static const auto make = [](bool withNoise) {
        sim::BeamSpec s;
        s.Width = 1280;
        s.Height = 1024;
        s.Shape = sim::BeamShape::Multimode;
        s.Modes = {{560, 450, 60, 60, 0, 40000}, {760, 560, 90, 40, 45, 25000}, {640, 700, 30, 30, 0, 15000}};
        s.Offset = 200;
        if (withNoise) s.GaussianNoise = 100;
        s.Seed = 11;
        s.Supersample = 1;
        return sim::Generate(s);
    };
    // The first call builds both frames, whichever was asked for. They differ only in the added
    // noise.
    static const sim::Frame quiet = make(false), noisy_ = make(true);
    return noisy ? noisy_ : quiet;
}

PlotSpec ScatterPlot() {
    PlotSpec plot{};
    plot.Type = kPlotPolar;
    plot.PolarCenter = 0;
    plot.PolarMeanColor = 4;
    plot.PolarCenterColor = 5;
    plot.PolarActiveColor = 6;
    plot.PolarPassColor = 2;
    plot.PolarFailColor = 1;
    return plot;
}

}  // namespace viewtest
