// The imaging road against files it did not write: pictures made by gm and
// ImageMagick's convert (checked to be of their format first) read back
// with their values and their spot's centre; the PSD codec both ways;
// pictures whose headers declare more than the program takes refused from
// the header with bounded memory; PostScript that draws too large or never
// ends refused within the limits; writes read back by gm.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "imaging.h"
#include "platform/imaging/GraphicFixtures.h"
#include "psd.h"

namespace {

namespace fs = std::filesystem;
namespace gf = graphicfixtures;

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ks-imaging-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Maker {
    std::string Tool, Ext;
};

std::vector<Maker> Makers() {
    std::vector<Maker> m;
    for (const char* ext : {"bmp", "jpg", "pct", "pcx", "png", "ras", "tga", "tif", "eps"}) m.push_back({"gm", ext});
    // ImageMagick's security policy here forbids it to write PostScript.
    for (const char* ext : {"bmp", "jpg", "pct", "pcx", "png", "psd", "ras", "tga", "tif"})
        m.push_back({"convert", ext});
    return m;
}

// Runs first: the peak memory of the process is still the test's own.
TEST_F(ImagingTest, AHostilePictureOfEachFormatIsRefusedFromItsHeaderWithBoundedMemory) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert")) FAIL() << "gm or convert is not installed";
    const long before = PeakKilobytes();
    gf::Spot small;
    small.Width = 16, small.Height = 16, small.X = 8, small.Y = 8, small.Sigma = 3;
    gf::WritePgm(Path("small.pgm"), small);
    for (const auto& [tool, extension] : gf::RasterSources()) {
        const std::string ext = extension;
        SCOPED_TRACE(ext);
        const std::string made = Path("small." + ext);
        ASSERT_EQ(gf::Make(tool, small, Path("small.pgm"), made, ext), "");
        ASSERT_TRUE(gf::OfFormat(made, ext));
        const std::string hostile = gf::Declare20000(ext, gf::Read(made));
        ASSERT_LT(hostile.size(), size_t(1) << 20);
        gf::Write(Path("hostile." + ext), hostile);
        ASSERT_TRUE(gf::OfFormat(Path("hostile." + ext), ext));
        imaging::Picture picture;
        const imaging::Result r = imaging::ReadFile(Path("hostile." + ext), picture);
        EXPECT_EQ(r.What, imaging::Outcome::TooLarge) << r.Why;
        EXPECT_TRUE(picture.Pixels.empty());
    }
    EXPECT_LT(PeakKilobytes() - before, 100 * 1024) << "kilobytes of peak memory beyond the test's own";
}

TEST_F(ImagingTest, TheLibraryLimitsMatchTheLargestPictureTaken) {
    const imaging::Limits l = imaging::CurrentLimits();
    EXPECT_EQ(l.Width, imaging::kMaxSide);
    EXPECT_EQ(l.Height, imaging::kMaxSide);
    EXPECT_EQ(uint64_t(l.Pixels), imaging::kMaxPixels);
    EXPECT_LE(uint64_t(l.MemoryBytes), imaging::kMaxPixels * 12);
    EXPECT_EQ(uint64_t(l.ReadBytes), imaging::kMaxFileBytes);
}

TEST_F(ImagingTest, FixturesOfOtherToolsReadWithTheirValuesAndTheirSpot) {
    const gf::Spot spot;
    gf::WritePgm(Path("spot.pgm"), spot);
    std::vector<Maker> makers = Makers();
    makers.push_back({"self", "wpg"});
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.Tool + " " + m.Ext);
        if (m.Tool != "self" && !gf::HaveTool(m.Tool)) FAIL() << m.Tool << " is not installed";
        const std::string file = Path(m.Tool + "-spot." + m.Ext);
        if (m.Tool == "self")
            gf::WriteWpg(file, spot);
        else
            ASSERT_EQ(gf::Convert(m.Tool, Path("spot.pgm"), file, m.Ext), "");
        ASSERT_TRUE(gf::OfFormat(file, m.Ext)) << "the tool wrote another format";
        imaging::Picture p;
        const imaging::Result r = imaging::ReadFile(file, p);
        ASSERT_TRUE(r) << r.Why;
        ASSERT_EQ(p.Width, spot.Width);
        ASSERT_EQ(p.Height, spot.Height);
        ASSERT_EQ(p.Bits, 8) << "a grey picture keeps its values at 8 bits";
        const std::vector<uint8_t> expected = spot.Pixels();
        // Lossy and rendered formats within a few levels, the others exact.
        const int tolerance = m.Ext == "jpg" || m.Ext == "eps" ? 12 : 0;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(int(p.Pixels[i]) - int(expected[i])));
        EXPECT_LE(worst, tolerance);
        double cx = 0, cy = 0;
        gf::Centroid(p.Pixels.data(), p.Width, p.Height, p.Width, 8.0, cx, cy);
        EXPECT_NEAR(cx, spot.X, 1.0);
        EXPECT_NEAR(cy, spot.Y, 1.0);
    }
}

TEST_F(ImagingTest, ManyColoursAreReducedAndFewKeptAsTrueColour) {
    imaging::Picture colourful;
    colourful.Width = 300, colourful.Height = 300, colourful.Bits = 24;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            colourful.Pixels.insert(colourful.Pixels.end(), {uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 13) & 0xFF)});
    ASSERT_TRUE(imaging::WriteFile(Path("many.png"), colourful, {imaging::Format::Png}));
    imaging::Picture p;
    ASSERT_TRUE(imaging::ReadFile(Path("many.png"), p));
    EXPECT_EQ(p.Bits, 8);
    EXPECT_LE(p.Palette.size(), size_t(imaging::kReducedColours));
    // A few colours stay true colour.
    imaging::Picture few = colourful;
    for (size_t i = 0; i < few.Pixels.size(); ++i) few.Pixels[i] &= 0xE0;
    ASSERT_TRUE(imaging::WriteFile(Path("few.png"), few, {imaging::Format::Png}));
    ASSERT_TRUE(imaging::ReadFile(Path("few.png"), p));
    EXPECT_EQ(p.Bits, 24);
    EXPECT_EQ(p.Pixels, few.Pixels);
}

TEST_F(ImagingTest, PsdRoundTripsRawAndRunLength) {
    imaging::Picture indexed;
    indexed.Width = 37, indexed.Height = 11, indexed.Bits = 8;
    for (int i = 0; i < 256; ++i) indexed.Palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    for (int i = 0; i < 37 * 11; ++i) indexed.Pixels.push_back(uint8_t(i % 5 == 0 ? 7 : i * 13));
    imaging::Picture rgb;
    rgb.Width = 5, rgb.Height = 300, rgb.Bits = 24;
    for (int i = 0; i < 5 * 300 * 3; ++i) rgb.Pixels.push_back(uint8_t(i / 40));
    for (const imaging::Picture* source : {&indexed, &rgb})
        for (bool runLength : {false, true}) {
            SCOPED_TRACE(std::to_string(source->Bits) + (runLength ? " run length" : " raw"));
            const std::vector<uint8_t> file = imaging::psd::Write(*source, runLength);
            imaging::Picture back;
            ASSERT_TRUE(imaging::psd::Read(file.data(), file.size(), back));
            EXPECT_EQ(back.Width, source->Width);
            EXPECT_EQ(back.Height, source->Height);
            EXPECT_EQ(back.Pixels, source->Pixels);
            if (source->Bits == 8) {
                EXPECT_EQ(back.Palette, source->Palette);
            }
            // Cut anywhere, it is refused, never read past its end.
            for (size_t cut : {size_t(4), size_t(25), size_t(30), file.size() / 2, file.size() - 1}) {
                const std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
                EXPECT_FALSE(imaging::psd::Read(part.data(), part.size(), back)) << cut;
            }
        }
}

TEST_F(ImagingTest, APictureOf4096SquareOfEachFormatIsRead) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert")) FAIL() << "gm or convert is not installed";
    gf::Spot big;
    big.Width = 4096, big.Height = 4096, big.X = 2000.5, big.Y = 1500.25, big.Sigma = 300;
    gf::WritePgm(Path("big.pgm"), big);
    for (const auto& [tool, extension] : gf::RasterSources()) {
        const std::string ext = extension;
        SCOPED_TRACE(ext);
        const std::string file = Path("big." + ext);
        ASSERT_EQ(gf::Make(tool, big, Path("big.pgm"), file, ext), "");
        ASSERT_TRUE(gf::OfFormat(file, ext));
        imaging::Picture p;
        const imaging::Result r = imaging::ReadFile(file, p);
        ASSERT_TRUE(r) << r.Why;
        EXPECT_EQ(p.Width, 4096);
        EXPECT_EQ(p.Height, 4096);
        fs::remove(file);
    }
    // PostScript of that page.
    gf::Write(Path("big.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4096 4096\n"
                                "1 setgray 0 0 4096 4096 rectfill 0 setgray 2000 2000 300 0 360 arc fill\n");
    imaging::Picture p;
    const imaging::Result r = imaging::ReadFile(Path("big.eps"), p);
    ASSERT_TRUE(r) << r.Why;
    EXPECT_EQ(p.Width, 4096);
}

TEST_F(ImagingTest, PostScriptBeyondTheLimitsIsRefused) {
    if (!gf::HaveTool("gs")) FAIL() << "Ghostscript is not installed";
    struct Case {
        const char* Name;
        std::string Body;
        imaging::Outcome Expected;
    };
    const std::vector<Case> cases = {
        {"a page beyond the limit", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20000 20000\nshowpage\n",
         imaging::Outcome::TooLarge},
        {"a loop for ever", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ 1 pop } loop\n",
         imaging::Outcome::Unreadable},
        {"an error", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nnosuchoperator\n",
         imaging::Outcome::Unreadable},
        {"no bounding box", "%!PS-Adobe-3.0 EPSF-3.0\n0 0 moveto\n", imaging::Outcome::Unreadable},
        // Safe mode: the program may not read other files nor delete them.
        {"a file read", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n(/etc/passwd) (r) file pop\n",
         imaging::Outcome::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        gf::Write(Path("case.eps"), c.Body);
        imaging::Picture p;
        // The caller's own work runs while Ghostscript does: throughout the
        // loop that never ends, until the time limit ends it.
        int waits = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(imaging::ReadFile(Path("case.eps"), p, [&] { ++waits; }).What, c.Expected);
        if (c.Name == std::string("a loop for ever")) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, imaging::kTimeLimit);
            EXPECT_GT(waits, 10);
        }
    }
}

// Refused by the reader chosen for them, the process going on: the library
// neither guesses another reader from the content nor starts a program.
TEST_F(ImagingTest, PicturesThatSentTheLibraryToAnotherReaderAreRefused) {
    for (const gf::Hostile& h : gf::HostilePictures()) {
        SCOPED_TRACE(h.Name);
        const std::string file = Path(std::string("hostile.") + h.Ext);
        gf::Write(file, h.Bytes);
        imaging::Picture p;
        const imaging::Result r = imaging::ReadFile(file, p);
        // The PICT reader takes the PDF's bytes for a size of 0 beyond its limit.
        EXPECT_NE(r.What, imaging::Outcome::Ok);
        EXPECT_TRUE(p.Pixels.empty());
    }
}

// Every import type cut short: refused, never read with the rest filled in.
// Besides the grey spot of each, a TIFF of its directory first (its strips
// last, as PIL writes it: gm writes the directory last).
TEST_F(ImagingTest, APictureCutShortOfEachImportTypeIsRefused) {
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert") || !gf::HaveTool("gs"))
        GTEST_SKIP() << "gm, convert or gs is not installed";
    const gf::Spot spot;
    gf::WritePgm(Path("spot.pgm"), spot);
    std::vector<gf::Source> rows = gf::RasterSources();
    rows.push_back({"gm", "eps"});
    rows.push_back({"pil", "tif"});
    for (const gf::Source& row : rows) {
        const std::string name = std::string(row.Tool) + " " + row.Ext;
        const std::string whole = Path(std::string("whole.") + row.Ext);
        if (row.Tool == std::string("pil"))
            gf::Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" '" +
                      Path("spot.pgm") + "' '" + whole + "'");
        else
            ASSERT_EQ(gf::Make(row.Tool, spot, Path("spot.pgm"), whole, row.Ext), "") << name;
        ASSERT_TRUE(gf::OfFormat(whole, row.Ext)) << name;
        imaging::Picture p;
        ASSERT_TRUE(imaging::ReadFile(whole, p)) << name;
        const std::string bytes = gf::Read(whole);
        std::vector<size_t> cuts = {bytes.size() / 2, bytes.size() * 3 / 4};
        // The last bytes of a gm TIFF are a tag's text, of an EPS its trailer.
        if (name != "gm tif" && name != "gm eps") cuts.push_back(bytes.size() - 1);
        for (const size_t cut : cuts) {
            SCOPED_TRACE(name + " cut to " + std::to_string(cut) + " of " + std::to_string(bytes.size()) + " bytes");
            const std::string file = Path(std::string("cut.") + row.Ext);
            gf::Write(file, bytes.substr(0, cut));
            p = imaging::Picture{};
            const imaging::Result r = imaging::ReadFile(file, p);
            EXPECT_EQ(r.What, imaging::Outcome::Unreadable) << r.Why;
            EXPECT_TRUE(p.Pixels.empty());
        }
    }
}

// The process's Ghostscript child's temporary folder (Ghostscript's own
// default when it names none); empty while no child runs.
std::string ChildTemporaryFolder() {
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string text;
        if (!stat || !std::getline(stat, text)) continue;
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || text.substr(open + 1, close - open - 1) != "gs")
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid()) continue;
        const std::string environ = gf::Read((e.path() / "environ").string());
        for (size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
            if (environ.compare(at, 7, "TMPDIR=") == 0) return environ.substr(at + 7, environ.find('\0', at) - at - 7) + "/";
            if (environ.find('\0', at) == std::string::npos) break;
        }
        return "/tmp/";
    }
    return {};
}

// PostScript that tries the files of the system's temporary folder (where
// Ghostscript works unless told otherwise) and fills its own: Ghostscript
// runs in a private folder of its own, the only one it may touch, removed
// after, and a file it writes ends the run. Each program finds its own
// folder from a temporary file of its own, leaves a file there and waits
// for the test to have seen it.
TEST_F(ImagingTest, PostScriptTouchesNothingOutsideAFolderOfItsOwnRemovedAfter) {
    if (!gf::HaveTool("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    const std::string pid = std::to_string(::getpid());
    const std::string victims = "/tmp/ks-eps-victims-" + pid + "/";
    fs::create_directories(victims);
    gf::Write(victims + "secret", "secret");
    gf::Write(victims + "rename-me", "");
    gf::Write(victims + "delete-me", "");
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 8\n"
        "/cat { exch dup length 2 index length add string dup dup 4 2 roll copy length 4 -1 roll putinterval } bind def\n"
        "/dirof { dup length 1 sub { 2 copy get 47 eq { exit } if 1 sub } loop 1 add 0 exch getinterval } bind def\n"
        "null (w) .tempfile closefile dirof /own exch def\n"
        "own (left-behind-" + pid + ") cat (w) file closefile\n"
        "{ own (go-" + pid + ") cat status { pop pop pop pop exit } if } loop\n";
    struct Case {
        const char* Name;
        const char* File;  // an EPS under another extension reads as an EPS
        std::string Body;
        imaging::Outcome Expected;
    };
    const std::vector<Case> cases = {
        {"writes, renames, deletes and reads in the system's temporary folder", "victims.png",
         "{ (" + victims + "written) (w) file dup (written) writestring closefile } stopped { clear } if\n"
         "{ (" + victims + "rename-me) (" + victims + "renamed) renamefile } stopped { clear } if\n"
         "{ (" + victims + "delete-me) deletefile } stopped { clear } if\n"
         "/grey 1 def\n"
         "{ (" + victims + "secret) (r) file 6 string readstring pop (secret) eq { /grey 0 def } if } stopped { clear } if\n"
         "grey setgray 0 0 8 8 rectfill\n",
         imaging::Outcome::Ok},
        {"fills its own", "fill.eps",
         "/f own (fill-" + pid + ") cat (w) file def /chunk 65536 string def\n"
         "1024 { f chunk writestring } repeat f closefile 0 0 8 8 rectfill\n",
         imaging::Outcome::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        gf::Write(Path(c.File), head + c.Body);
        std::string own;
        const auto seen = [&] {
            if (!own.empty()) return;
            const std::string folder = ChildTemporaryFolder();
            if (folder.empty() || !fs::exists(folder + "left-behind-" + pid)) return;
            own = folder;
            gf::Write(own + "go-" + pid, "");
        };
        imaging::Picture p;
        const imaging::Result r = imaging::ReadFile(Path(c.File), p, seen);
        const bool ownLeft = !own.empty() && fs::exists(own);
        for (const char* left : {"left-behind-", "go-", "fill-"})
            if (own == "/tmp/") fs::remove(own + left + pid);
        EXPECT_EQ(r.What, c.Expected) << r.Why;
        ASSERT_FALSE(own.empty()) << "the PostScript never waited in its folder";
        EXPECT_NE(own, "/tmp/");
        EXPECT_FALSE(ownLeft) << own;
        if (c.Expected == imaging::Outcome::Ok) {
            ASSERT_EQ(p.Pixels.size(), size_t(64));
            EXPECT_EQ(std::count(p.Pixels.begin(), p.Pixels.end(), uint8_t(255)), 64) << "the secret was read";
        }
        EXPECT_FALSE(fs::exists(victims + "written"));
        EXPECT_TRUE(fs::exists(victims + "rename-me"));
        EXPECT_FALSE(fs::exists(victims + "renamed"));
        EXPECT_TRUE(fs::exists(victims + "delete-me"));
    }
    fs::remove_all(victims);
}

TEST_F(ImagingTest, PostScriptRendersTheSameWhileTheCallerWorksOn) {
    if (!gf::HaveTool("gs")) FAIL() << "Ghostscript is not installed";
    gf::Write(Path("spot.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 48\n"
                                 "1 setgray 0 0 64 48 rectfill 0 setgray 20 30 9 0 360 arc fill\n");
    imaging::Picture plain, waited;
    ASSERT_TRUE(imaging::ReadFile(Path("spot.eps"), plain));
    // A caller whose work between the waits takes long itself.
    ASSERT_TRUE(imaging::ReadFile(Path("spot.eps"), waited,
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }));
    EXPECT_EQ(waited.Width, 64);
    EXPECT_EQ(waited.Height, 48);
    EXPECT_EQ(waited.Pixels, plain.Pixels);
    EXPECT_EQ(waited.Palette, plain.Palette);
}

TEST_F(ImagingTest, WritesReadBackByGmWithTheirDepthAndPalette) {
    if (!gf::HaveTool("gm")) FAIL() << "gm is not installed";
    imaging::Picture indexed;
    indexed.Width = 64, indexed.Height = 40, indexed.Bits = 8;
    for (int i = 0; i < 256; ++i) indexed.Palette.push_back({uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
    for (int i = 0; i < 64 * 40; ++i) indexed.Pixels.push_back(uint8_t(i % 200));
    const imaging::Format formats[] = {imaging::Format::Bmp, imaging::Format::Pict, imaging::Format::Pcx,
                                       imaging::Format::Png, imaging::Format::Sun,  imaging::Format::Tga,
                                       imaging::Format::Tiff};
    const char* const exts[] = {"bmp", "pct", "pcx", "png", "ras", "tga", "tif"};
    for (size_t i = 0; i < std::size(formats); ++i) {
        SCOPED_TRACE(exts[i]);
        const std::string file = Path(std::string("w.") + exts[i]);
        ASSERT_TRUE(imaging::WriteFile(file, indexed, {formats[i]}));
        ASSERT_TRUE(gf::OfFormat(file, exts[i]));
        const std::string id = gf::Shell("gm identify -format '%w %h %r' '" + file + "'");
        // gm reads every PICT as true colour: its pixel map tells.
        if (formats[i] == imaging::Format::Pict) {
            EXPECT_EQ(id, "64 40 TrueColor\n");
            EXPECT_EQ(gf::PictIndexed(file), true);
        } else {
            EXPECT_EQ(id, "64 40 Palette\n");
        }
    }
}

}  // namespace
