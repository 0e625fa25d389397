/*
 * Checks the image file calls of ksfile32 against bytes built by hand: binary frames with a
 * 128-byte header, headerless raw rows, comma-separated text images and text profiles. Most tests
 * build a header with MakeHeader, save or write a file in the fixture's temporary directory, then
 * compare the raw bytes or load them into a buffer of a chosen size. HeaderFixture and SamplesLE
 * produce the expected bytes independently of the header struct, so a shifted field shows up even
 * when save and load agree with each other. Destinations are often prefilled with 0xEEEE, which
 * tells a sample that was written as zero from one never touched.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "imagedata/TestFiles.h"
#include "ksfile32.h"

namespace {

using testfiles::PutLE;
using testfiles::ReadAll;
using testfiles::WriteAll;

// Copies the bit pattern through memcpy, because reading a float through a uint32_t pointer would
// break the aliasing rules. HeaderFixture needs the bits as an integer to lay them down byte by
// byte.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Builds a header that the save and load calls accept; tests then spoil or adjust single fields.
// The value-initialised struct leaves unnamed fields zero, which the byte comparison with
// HeaderFixture depends on.
ImageFileHeader MakeHeader(int16_t width, int16_t height, int16_t fileType = kImageFileBinary) {
    ImageFileHeader h{};
    h.HeaderLength = 128;
    std::strcpy(h.Rev, "ovtw4.8.3");
    h.Width = width;
    h.Height = height;
    // ImageSize counts samples, not bytes, with the row width rounded up to an even number: width
    // 3 and height 2 give (3 + 1) / 2 * 2 = 4 samples a row and 8 in total. The cast widens to 32
    // bits before the multiplication by the height.
    h.ImageSize = int32_t((width + 1) / 2 * 2) * height;
    h.PixelWidth = 6.45f;
    h.PixelHeight = 6.5f;
    h.BitCount = 16;
    h.FrameCount = 1;
    h.Resolution = 1;
    h.VideoFormat = 0;
    h.FileType = fileType;
    return h;
}

// The header bytes as the file layout gives them, field by field.
std::string HeaderFixture(int16_t width, int16_t height, int32_t imageSize) {
    // Starting from 128 zero bytes means that gaps between the fields, and everything after the
    // last one, are expected to be zero in the file too.
    std::string s(128, '\0');
    PutLE(s, 0, 128, 4);
    std::memcpy(&s[4], "ovtw4.8.3", 9);
    // The cast to uint16_t keeps a negative value from being sign-extended when it is widened for
    // PutLE.
    PutLE(s, 20, uint16_t(width), 2);
    PutLE(s, 22, uint16_t(height), 2);
    PutLE(s, 24, uint32_t(imageSize), 4);
    PutLE(s, 28, FloatBits(6.45f), 4);
    PutLE(s, 32, FloatBits(6.5f), 4);
    PutLE(s, 36, 16, 2);
    PutLE(s, 40, 1, 2);
    PutLE(s, 42, 1, 2);
    PutLE(s, 44, 0, 2);
    PutLE(s, 46, 1, 2);
    return s;
}

// Lays the samples out low byte first, two bytes each, so the expected file content does not
// depend on how the machine stores a uint16_t.
std::string SamplesLE(const std::vector<uint16_t>& v) {
    std::string s(v.size() * 2, '\0');
    for (size_t i = 0; i < v.size(); ++i) PutLE(s, i * 2, v[i], 2);
    return s;
}

// GoogleTest builds a new fixture object for each test, so dir_ is created anew and a file name
// such as cut.bin can serve in more than one test.
class ImageFilesTest : public ::testing::Test {
protected:
    testfiles::TempDir dir_;
};

// ---- binary ---------------------------------------------------------------

TEST_F(ImageFilesTest, BinaryFrameMatchesTheLayoutAndLoadsBack) {
    // Width 3 is stored in rows of 4 samples.
    const std::vector<uint16_t> rows = {1, 2, 3, 0, 40000, 5, 65535, 0};
    // The stored row length comes from ImageSize / Height, here 8 / 2 = 4 samples, so the fourth
    // sample of each row is padding that goes to the file but not into a 3-wide destination.
    const ImageFileHeader h = MakeHeader(3, 2);
    ASSERT_EQ(h.ImageSize, 8);
    const std::string path = dir_.File("a.bin");
    ASSERT_EQ(fileImgSave(path.c_str(), &h, rows.data(), 0), kFileOk);
    EXPECT_EQ(ReadAll(path), HeaderFixture(3, 2, 8) + SamplesLE(rows));

    // Six samples are the 3 x 2 image without padding. Loading must skip the stored zero after 3,
    // so 40000 lands at index 3 and not at index 4.
    std::vector<uint16_t> dest(6, 0xEEEE);
    const int16_t size[2] = {3, 2};
    ASSERT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 0), kFileOk);
    EXPECT_EQ(dest, (std::vector<uint16_t>{1, 2, 3, 40000, 5, 65535}));
}

// The last argument of fileImgSave selects a new file (0) or an append (1), and the last argument
// of fileImgLoad is a frame index counted from 0. Only the first save writes a header.
TEST_F(ImageFilesTest, AppendedFramesAreFoundByIndex) {
    const int16_t w = kWorkFrameWidth, hgt = kWorkFrameHeight;
    const ImageFileHeader h = MakeHeader(w, hgt);
    const std::string path = dir_.File("frames.bin");
    std::vector<uint16_t> f(kWorkFrameSamples);
    for (int n = 0; n < 3; ++n) {
        // The remainder stays below 977, so the frames hold 0 to 976, 1000 to 1976 and 2000 to
        // 2976. These ranges do not overlap, and a sample from the wrong frame can never match by
        // chance.
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint16_t(n * 1000 + i % 977);
        ASSERT_EQ(fileImgSave(path.c_str(), &h, f.data(), int16_t(n > 0)), kFileOk);
    }
    // One header of 128 bytes and three frames of 2,621,440 bytes; a header repeated on append
    // would add another 128 each time.
    EXPECT_EQ(std::filesystem::file_size(path), 128u + 3u * 2621440u);
    std::vector<uint16_t> dest(kWorkFrameSamples);
    const int16_t size[2] = {w, hgt};
    ASSERT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 2), kFileOk);
    // Sampling every 4099th value keeps the check quick and still moves through different columns,
    // since 4099 is not a multiple of the row width.
    for (size_t i = 0; i < dest.size(); i += 4099) ASSERT_EQ(dest[i], uint16_t(2000 + i % 977)) << i;
    // Three frames have the indexes 0 to 2, so index 3 lies past the end and is a failed read, not
    // an empty frame.
    EXPECT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 3), kFileReadFailed);
}

// Source and destination are aligned at their top left corner. Columns and rows beyond the source
// become zero, and source samples beyond the destination are dropped without shifting the
// following row.
TEST_F(ImageFilesTest, BinaryReadCropsAndPadsToTheDestination) {
    // A 6 x 4 image (rows of 6) read into destinations of other sizes.
    std::vector<uint16_t> src(24);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i + 1);
    const ImageFileHeader h = MakeHeader(6, 4);
    const std::string path = dir_.File("b.bin");
    ASSERT_EQ(fileImgSave(path.c_str(), &h, src.data(), 0), kFileOk);

    // The sizes cover an exact fit, a wider and a narrower destination, fewer and more rows, and 3
    // x 6, which crops the columns while it pads the rows.
    const struct {
        int16_t w, h;
    } sizes[] = {{6, 4}, {8, 4}, {4, 4}, {6, 2}, {6, 5}, {3, 6}, {1, 1}};
    for (const auto& s : sizes) {
        std::vector<uint16_t> dest(size_t(s.w) * s.h, 0xEEEE);
        const int16_t size[2] = {s.w, s.h};
        ASSERT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 0), kFileOk) << s.w << "x" << s.h;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                // Sample (x, y) was stored as y * 6 + x + 1, so no source sample is zero and
                // padding can't be mistaken for data. In the 8 x 4 case, x = 1 and y = 2 give 14,
                // while x = 6 gives 0.
                const uint16_t want = (x < 6 && y < 4) ? uint16_t(y * 6 + x + 1) : 0;
                ASSERT_EQ(dest[size_t(y) * s.w + x], want) << s.w << "x" << s.h << " at " << x << "," << y;
            }
    }
}

TEST_F(ImageFilesTest, NarrowDestinationTakesSourceRowsOfAnyLength) {
    // Rows of 2,560 bytes into rows of 1,000 samples: the row buffer must
    // hold the whole source row.
    const int16_t w = kWorkFrameWidth, hgt = 3;
    // Widening to size_t before multiplying keeps the sample count out of int16_t arithmetic.
    std::vector<uint16_t> src(size_t(w) * hgt);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 7);
    const std::string path = dir_.File("wide.raw");
    ASSERT_EQ(fileImgBinWrite(path.c_str(), src.data(), hgt, int16_t(w * 2), 0), kFileOk);
    std::vector<uint16_t> dest(1000 * 3);
    // The raw calls measure row widths in bytes, unlike fileImgLoad, which takes samples: 2000
    // bytes are 1000 samples. The heights are in rows in both cases.
    const int16_t destSize[2] = {2000, 3};
    const int16_t srcSize[2] = {int16_t(w * 2), hgt};
    ASSERT_EQ(fileImgBinRead(path.c_str(), dest.data(), destSize, srcSize, 0, 0), kFileOk);
    // The expected value steps by the source row, not by the destination row: for y = 1 and x = 0
    // it is 1280 * 7 = 8960. If reading went on right after the 1000 samples taken from row 0, it
    // would give 7000.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 1000; ++x) ASSERT_EQ(dest[size_t(y) * 1000 + x], uint16_t((y * w + x) * 7));
}

TEST_F(ImageFilesTest, HeaderlessAndEightBitFiles) {
    // No Rev: the data start at byte 0, whatever HeaderLength says.
    const std::string raw = dir_.File("plain.raw");
    WriteAll(raw, SamplesLE({10, 20, 30, 40}));
    ImageFileHeader h = MakeHeader(2, 2);
    // An empty Rev marks the file as headerless. HeaderLength stays at 128 on purpose: if it were
    // still used as the data offset, the load would look past the end of this 8-byte file.
    h.Rev[0] = 0;
    h.ImageSize = 4;
    std::vector<uint16_t> dest(4);
    const int16_t size[2] = {2, 2};
    ASSERT_EQ(fileImgLoad(raw.c_str(), &h, dest.data(), size, 0), kFileOk);
    EXPECT_EQ(dest, (std::vector<uint16_t>{10, 20, 30, 40}));

    // 8 bits: every byte v becomes v x 257, into a destination larger than
    // the file's image.
    const std::string bytes = dir_.File("bytes.raw");
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    WriteAll(bytes, std::string("\x00\x01\x80\xFF\x02\x03", 6));
    ImageFileHeader b = MakeHeader(3, 2);
    b.Rev[0] = 0;
    b.BitCount = 8;
    // Six samples over two rows give 3 bytes a row, so an odd width without padding is valid here.
    // The first row is 00 01 80 and the second FF 02 03.
    b.ImageSize = 6;
    std::vector<uint16_t> big(5 * 3, 0xEEEE);
    const int16_t bigSize[2] = {5, 3};
    ASSERT_EQ(fileImgLoad(bytes.c_str(), &b, big.data(), bigSize, 0), kFileOk);
    // Factor 257 maps the 8-bit range onto the full 16-bit range: 0x80 becomes 128 * 257 = 32896
    // and 0xFF becomes 65535. Columns 3 and 4 and the third row are padding.
    EXPECT_EQ(big, (std::vector<uint16_t>{0, 257, 32896, 0, 0, 65535, 514, 771, 0, 0, 0, 0, 0, 0, 0}));
}

// A bit count of 12 changes neither the storage nor the values: each sample takes two bytes, and
// 4095 comes back as 4095 without being scaled up to 16 bits.
TEST_F(ImageFilesTest, TwelveBitFilesAreReadAsSixteenBitSamples) {
    const std::string path = dir_.File("twelve.bin");
    ImageFileHeader h = MakeHeader(2, 2);
    h.BitCount = 12;
    const std::vector<uint16_t> v = {4095, 1, 2, 3};
    ASSERT_EQ(fileImgSave(path.c_str(), &h, v.data(), 0), kFileOk);
    std::vector<uint16_t> dest(4);
    const int16_t size[2] = {2, 2};
    ASSERT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 0), kFileOk);
    EXPECT_EQ(dest, v);
}

// Each case spoils one field of a header that is otherwise good and fits the file on disk, so a
// refusal can be put down to that field alone.
TEST_F(ImageFilesTest, HeadersThatCannotDescribeAFrameAreRefused) {
    const std::string path = dir_.File("c.bin");
    const std::vector<uint16_t> v(8, 9);
    const ImageFileHeader good = MakeHeader(3, 2);
    ASSERT_EQ(fileImgSave(path.c_str(), &good, v.data(), 0), kFileOk);

    struct Case {
        const char* what;
        // Lambdas that capture nothing convert to plain function pointers, which keeps the table a
        // simple array.
        void (*spoil)(ImageFileHeader&);
    };
    const Case cases[] = {
        {"height 0", [](ImageFileHeader& h) { h.Height = 0; }},
        {"negative height", [](ImageFileHeader& h) { h.Height = -2; }},
        {"width 0", [](ImageFileHeader& h) { h.Width = 0; }},
        {"image size below width x height", [](ImageFileHeader& h) { h.ImageSize = 5; }},
        {"negative image size", [](ImageFileHeader& h) { h.ImageSize = -8; }},
        {"bit count 0", [](ImageFileHeader& h) { h.BitCount = 0; }},
        {"bit count 17", [](ImageFileHeader& h) { h.BitCount = 17; }},
        {"file type 3", [](ImageFileHeader& h) { h.FileType = 3; }},
        {"negative header length", [](ImageFileHeader& h) { h.HeaderLength = -5; }},
    };
    for (const Case& c : cases) {
        ImageFileHeader h = good;
        c.spoil(h);
        std::vector<uint16_t> dest(6, 0xEEEE);
        const int16_t size[2] = {3, 2};
        EXPECT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 0), kFileReadFailed) << c.what;
        // A refusal has to come before the first write to the destination, so the caller's buffer
        // still holds what it held before.
        EXPECT_EQ(dest, std::vector<uint16_t>(6, 0xEEEE)) << c.what;
    }
    // The file read from disk, its height zeroed, the way a damaged file
    // arrives.
    std::string bytes = ReadAll(path);
    // Offset 22 holds the 16-bit height, as in HeaderFixture.
    PutLE(bytes, 22, 0, 2);
    WriteAll(path, bytes);
    ImageFileHeader fromFile;
    std::memcpy(&fromFile, bytes.data(), sizeof(fromFile));
    std::vector<uint16_t> dest(6);
    const int16_t size[2] = {3, 2};
    EXPECT_EQ(fileImgLoad(path.c_str(), &fromFile, dest.data(), size, 0), kFileReadFailed);
    // Saving checks the header as well, so a damaged header that was read from one file is not
    // written into another.
    EXPECT_EQ(fileImgSave(path.c_str(), &fromFile, dest.data(), 0), kFileReadFailed);

    // With a good header, a missing file gives a status of its own, so callers can tell it from a
    // file that opened but could not be used.
    EXPECT_EQ(fileImgLoad(dir_.File("missing.bin").c_str(), &good, dest.data(), size, 0), kFileNotOpened);
}

TEST_F(ImageFilesTest, HeaderSizesBeyondTheFileAreRefusedBeforeReading) {
    // A header whose ImageSize claims rows of 4 GB over a file of a few
    // bytes: refused by the size of the file, not by a row buffer that size.
    ImageFileHeader h = MakeHeader(2, 1);
    // With Height 1 the whole ImageSize is a single row: 2,147,483,647 samples of two bytes, just
    // under 4 GB.
    h.ImageSize = 0x7FFFFFFF;
    const std::string path = dir_.File("huge.bin");
    WriteAll(path, HeaderFixture(2, 1, 0x7FFFFFFF) + SamplesLE({1, 2}));
    std::vector<uint16_t> dest(2, 0xEEEE);
    const int16_t size[2] = {2, 1};
    const long before = testfiles::PeakKilobytes();
    EXPECT_EQ(fileImgLoad(path.c_str(), &h, dest.data(), size, 0), kFileReadFailed);
    // Both figures are in kilobytes, so the bound is 100 MB, far below the claimed row.
    EXPECT_LT(testfiles::PeakKilobytes() - before, 100 * 1024);
    EXPECT_EQ(dest, std::vector<uint16_t>(2, 0xEEEE));

    // With no destination rows nothing is read, and nothing is sized by
    // the claimed rows either.
    const long cost = testfiles::PeakKilobytesOf([&] {
        // The zero is the number of destination rows.
        const int16_t none[2] = {1, 0};
        return fileImgLoad(path.c_str(), &h, dest.data(), none, 0) == kFileOk;
    });
    EXPECT_GE(cost, 0);
    EXPECT_LT(cost, 50 * 1024);

    // A file one byte short of its last row is refused whatever the
    // destination's width.
    const ImageFileHeader good = MakeHeader(4, 2);
    const std::string cut = dir_.File("cut.bin");
    // The full data would be 2 rows of 4 samples, 16 bytes; the file keeps 15. A destination 2
    // samples wide needs nothing beyond byte 12 and is still refused, because the check covers the
    // stored rows and not just the part that would be copied.
    WriteAll(cut, HeaderFixture(4, 2, 8) + SamplesLE({1, 2, 3, 4, 5, 6, 7, 8}).substr(0, 15));
    for (int16_t w : {int16_t(2), int16_t(4), int16_t(6)}) {
        std::vector<uint16_t> d(size_t(w) * 2, 0xEEEE);
        const int16_t ds[2] = {w, 2};
        EXPECT_EQ(fileImgLoad(cut.c_str(), &good, d.data(), ds, 0), kFileReadFailed) << w;
    }
}

// The raw writer takes the number of rows and then the bytes per row, and adds to an existing file
// even with a last argument of 0. Two rows of 4 bytes give 1, 2, 3, 4, and one row of 2 bytes adds
// another 1.
TEST_F(ImageFilesTest, RawRowWriterAppends) {
    const std::string path = dir_.File("rows.raw");
    const std::vector<uint16_t> a = {1, 2, 3, 4};
    ASSERT_EQ(fileImgBinWrite(path.c_str(), a.data(), 2, 4, 0), kFileOk);
    ASSERT_EQ(fileImgBinWrite(path.c_str(), a.data(), 1, 2, 0), kFileOk);
    EXPECT_EQ(ReadAll(path), SamplesLE({1, 2, 3, 4, 1}));
    EXPECT_EQ(fileImgBinWrite(dir_.File("no/dir/x").c_str(), a.data(), 1, 2, 0), kFileNotOpened);
}

// A new binary file replaces a longer one of the same name, and a frame
// with no rows adds nothing.
TEST_F(ImageFilesTest, NewBinaryFileReplacesTheOldContentAndEmptyAppendsAddNothing) {
    const std::string path = dir_.File("again.bin");
    WriteAll(path, std::string(5000, 'x'));
    const std::vector<uint16_t> rows = {7, 8, 9, 10};
    const ImageFileHeader h = MakeHeader(2, 2);
    ASSERT_EQ(fileImgSave(path.c_str(), &h, rows.data(), 0), kFileOk);
    EXPECT_EQ(ReadAll(path), HeaderFixture(2, 2, 4) + SamplesLE(rows));
    ASSERT_EQ(fileImgBinWrite(path.c_str(), rows.data(), 0, 4, 0), kFileOk);
    // A call with zero rows succeeds and leaves the 128 header bytes and four samples as they
    // were.
    EXPECT_EQ(std::filesystem::file_size(path), 128u + 8u);
}

// A write the system refuses, at once or after part of the frame, is
// reported as a failed write; the part that reached the file is the
// header and the frame's first bytes, in order.
TEST_F(ImageFilesTest, BinaryWritesThatFailOrStopShortAreReported) {
    const std::vector<uint16_t> rows = {1, 2, 3, 4};
    const ImageFileHeader h = MakeHeader(2, 2);
    // On Linux this device refuses every write for lack of space, which gives a failure at the
    // first byte. The check lets the test run on systems that don't have it.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(fileImgSave("/dev/full", &h, rows.data(), 0), kFileWriteFailed);
        EXPECT_EQ(fileImgBinWrite("/dev/full", rows.data(), 2, 4, 0), kFileWriteFailed);
    }
    // A file size limit cuts the frame short; in a child process, so the
    // limit stays there.
    const std::string path = dir_.File("cut.bin");
    std::vector<uint16_t> frame(kWorkFrameSamples);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 7);
    ImageFileHeader big = MakeHeader(kWorkFrameWidth, kWorkFrameHeight);
    // The limit leaves room for the header and 100,000 bytes, or 50,000 samples, so the cut falls
    // inside the frame and not between header and data.
    constexpr rlim_t kLimit = 128 + 100000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignoring it makes the write return an error that the save call can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int16_t first = fileImgSave(path.c_str(), &big, frame.data(), 0);
        // The file already stands at its limit, so the append can't add a byte. This covers a
        // write refused at once, where the first save covers one that stops part way.
        const int16_t appended = fileImgSave(path.c_str(), &big, frame.data(), 1);
        // _exit leaves without running destructors or exit handlers, so the child does not clean
        // up the directory or finish the test run that belong to the parent.
        _exit(first == kFileWriteFailed && appended == kFileWriteFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string written = ReadAll(path);
    ASSERT_EQ(written.size(), size_t(kLimit));
    // The header goes to the file as the struct's own 128 bytes, so it can be compared with the
    // struct directly.
    EXPECT_EQ(written.compare(0, 128, std::string(reinterpret_cast<const char*>(&big), 128)), 0);
    EXPECT_EQ(std::memcmp(written.data() + 128, frame.data(), written.size() - 128), 0);
}

// Writes cut short or interrupted by signals carry on where they stopped:
// a reader at the other end of a pipe takes a few bytes at a time and
// interrupts the writing thread after each, and gets header and frame whole.
TEST_F(ImageFilesTest, InterruptedBinaryWritesCarryOnWhereTheyStopped) {
    const std::string path = dir_.File("pipe");
    // Opening a pipe by name blocks until the other end is opened as well, so the reader thread
    // has to be running before the save starts.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    struct sigaction action{}, previous{};
    // The handler does nothing, but it has to exist: an ignored signal would not interrupt a
    // blocked write, and the default action would end the process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the write returns early
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // An eighth of a frame is 163,840 samples or 327,680 bytes, more than a pipe holds by default
    // on Linux, so the writer has to block and wait for the reader. The header's height is divided
    // by 8 to match.
    std::vector<uint16_t> frame(kWorkFrameSamples / 8);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 13 + 5);
    ImageFileHeader h = MakeHeader(kWorkFrameWidth, kWorkFrameHeight / 8);
    // The save runs on the test's own thread, so its id is taken here, before the reader starts,
    // for the signals to be aimed at it.
    const pthread_t writer = pthread_self();
    std::string received;
    std::thread reader([&] {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        char chunk[24000];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            // A read of 0 bytes means the writer has closed its end, which is how the reader
            // learns that the save is over.
            if (n <= 0) break;
            received.append(chunk, size_t(n));
            pthread_kill(writer, SIGUSR1);
        }
        close(fd);
    });
    EXPECT_EQ(fileImgSave(path.c_str(), &h, frame.data(), 0), kFileOk);
    // Joining comes before received is examined, since the reader thread fills it without a lock.
    reader.join();
    // The old action returns only after the join. The reader may send its last signal when the
    // save has already finished, and with the default action back in place that signal would end
    // the program.
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_EQ(received.size(), 128u + frame.size() * 2);
    EXPECT_EQ(received.compare(0, 128, std::string(reinterpret_cast<const char*>(&h), 128)), 0);
    EXPECT_EQ(std::memcmp(received.data() + 128, frame.data(), frame.size() * 2), 0);
}

// ---- ASCII ----------------------------------------------------------------

const char kAsciiHeader2x2[] =
    "\"Rev\",\"ovtw4.8.3\"\r\n"
    "\"Width\",2\r\n"
    "\"Height\",2\r\n"
    "\"ImageSize\",4\r\n"
    "\"PixelWidth\",6.450\r\n"
    "\"PixelHeight\",6.500\r\n"
    "\"BitCount\",16\r\n"
    "\"Resolution\",1\r\n"
    "\"VideoFormat\",0\r\n";

// In the text form, commas separate values, CR LF separates rows, and a form feed ends the last
// row in place of a line break. Both the size and the type can be found from the file alone.
TEST_F(ImageFilesTest, AsciiImageMatchesTheLayoutAndRoundTrips) {
    const std::string path = dir_.File("small.img");
    const ImageFileHeader h = MakeHeader(2, 2, kImageFileAscii);
    const std::vector<uint16_t> v = {1, 2, 3, 4};
    ASSERT_EQ(fileImgSave(path.c_str(), &h, v.data(), 0), kFileOk);
    EXPECT_EQ(ReadAll(path), std::string(kAsciiHeader2x2) + "1,2\r\n3,4\f");

    int16_t size[2] = {0, 0};
    ASSERT_EQ(fileImgAsciiSize(path.c_str(), size), kFileOk);
    EXPECT_EQ(size[0], 2);
    EXPECT_EQ(size[1], 2);
    int16_t width = 0;
    ASSERT_EQ(fileImgAsciiWidth(path.c_str(), &width), kFileOk);
    EXPECT_EQ(width, 2);
    int16_t type = 0;
    ASSERT_EQ(fileImgGetType(path.c_str(), &type), kFileOk);
    EXPECT_EQ(type, kImageFileAscii);

    std::vector<uint16_t> back(4);
    ASSERT_EQ(fileImgLoad(path.c_str(), &h, back.data(), size, 0), kFileOk);
    EXPECT_EQ(back, v);

    // Written again, the file is replaced, not extended.
    ASSERT_EQ(fileImgSave(path.c_str(), &h, v.data(), 0), kFileOk);
    EXPECT_EQ(ReadAll(path), std::string(kAsciiHeader2x2) + "1,2\r\n3,4\f");
}

TEST_F(ImageFilesTest, AsciiFrameOfWorkingSizeRoundTrips) {
    const std::string path = dir_.File("full.img");
    const ImageFileHeader h = MakeHeader(kWorkFrameWidth, kWorkFrameHeight, kImageFileAscii);
    std::vector<uint16_t> v(kWorkFrameSamples);
    // The factor is odd, so the products modulo 65536 run through every 16-bit value before
    // repeating. The frame therefore holds numbers of one to five digits, including 0 and 65535.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i * 40503u);
    ASSERT_EQ(fileImgSave(path.c_str(), &h, v.data(), 0), kFileOk);
    int16_t size[2];
    ASSERT_EQ(fileImgAsciiSize(path.c_str(), size), kFileOk);
    EXPECT_EQ(size[0], kWorkFrameWidth);
    EXPECT_EQ(size[1], kWorkFrameHeight);
    std::vector<uint16_t> back(kWorkFrameSamples);
    ASSERT_EQ(fileImgLoad(path.c_str(), &h, back.data(), size, 0), kFileOk);
    EXPECT_EQ(back, v);
}

// Text images follow the same rule as binary ones: the top left corners match, missing samples
// become zero and surplus ones are dropped. The file has no header, so its data begin with the
// first byte.
TEST_F(ImageFilesTest, AsciiReadPadsOrDropsToTheDestination) {
    const std::string path = dir_.File("grid.txt");
    WriteAll(path, "1,2,3\r\n4,5,6\r\n7,8,9\f");
    const struct {
        int16_t dw, dh;
        std::vector<uint16_t> want;
    } cases[] = {
        {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, 3, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}},
        {2, 3, {1, 2, 4, 5, 7, 8}},
        {3, 2, {1, 2, 3, 4, 5, 6}},
        {2, 4, {1, 2, 4, 5, 7, 8, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> dest(size_t(c.dw) * c.dh, 0xEEEE);
        // The destination's width and height come first, then those of the file. For 2 x 4, the
        // third value of each row is dropped and the fourth row is filled with zeros.
        ASSERT_EQ(fileImgAsciiRead(path.c_str(), dest.data(), c.dw, c.dh, 3, 3), kFileOk) << c.dw << "x" << c.dh;
        EXPECT_EQ(dest, c.want) << c.dw << "x" << c.dh;
    }
}

TEST_F(ImageFilesTest, AsciiNumberRunsOfAnyLengthAndEmptyRuns) {
    const std::string path = dir_.File("runs.txt");
    // A run of 7 digits (kept as its low 16 bits), a run with leading
    // zeros, and an empty run that repeats the value before it.
    WriteAll(path, "1234567,000012,,9\f");
    std::vector<uint16_t> dest(4);
    ASSERT_EQ(fileImgAsciiRead(path.c_str(), dest.data(), 4, 1, 4, 1), kFileOk);
    // 1234567 - 18 * 65536 = 54919 is what remains of the first number. The empty run between the
    // two commas gives 12 again, not 0.
    EXPECT_EQ(dest, (std::vector<uint16_t>{uint16_t(1234567 % 65536), 12, 12, 9}));
    // A file that ends before its rows do.
    WriteAll(path, "1,2\r\n3");
    std::vector<uint16_t> d2(4);
    // The second row has one value of two and no form feed, so the file is reported as failed
    // instead of being padded; zeros are filled in only where the stated source size ends.
    EXPECT_EQ(fileImgAsciiRead(path.c_str(), d2.data(), 2, 2, 2, 2), kFileReadFailed);
}

// The extension is matched without regard to case, and the quoted header lines are passed over
// both when measuring and when loading.
TEST_F(ImageFilesTest, UpperCaseImgIsTextAndItsHeaderIsSkipped) {
    const std::string path = dir_.File("UPPER.IMG");
    WriteAll(path, std::string(kAsciiHeader2x2) + "1,2\r\n3,4\f");
    int16_t type = 0;
    ASSERT_EQ(fileImgGetType(path.c_str(), &type), kFileOk);
    EXPECT_EQ(type, kImageFileAscii);
    int16_t size[2];
    ASSERT_EQ(fileImgAsciiSize(path.c_str(), size), kFileOk);
    EXPECT_EQ(size[0], 2);
    EXPECT_EQ(size[1], 2);
    const ImageFileHeader h = MakeHeader(2, 2, kImageFileAscii);
    std::vector<uint16_t> back(4);
    ASSERT_EQ(fileImgLoad(path.c_str(), &h, back.data(), size, 0), kFileOk);
    EXPECT_EQ(back, (std::vector<uint16_t>{1, 2, 3, 4}));
}

// A file counts as text only if its name ends in img and its first bytes look like text. The same
// text under .bin is binary, one space near the start is enough to make an .img binary, and the
// control byte after 100 letters comes too late to matter. An empty .img counts as text.
TEST_F(ImageFilesTest, TypeDetection) {
    const struct {
        const char* name;
        std::string bytes;
        int16_t status;
        int16_t type;
    } cases[] = {
        {"text.img", std::string(kAsciiHeader2x2) + "1,2\r\n3,4\f", kFileOk, 2},
        {"text.bin", std::string(kAsciiHeader2x2), kFileOk, 1},
        {"binary.img", std::string("\x80\x00\x00\x00ovtw", 8), kFileOk, 1},
        {"spaced.img", "\"Rev\", \"x\"", kFileOk, 1},
        {"late.img", std::string(100, 'a') + "\x01", kFileOk, 2},
        {"empty.img", "", kFileOk, 2},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.File(c.name);
        WriteAll(path, c.bytes);
        // The value -7 is no valid type, so a call that left the output alone would be noticed.
        int16_t type = -7;
        EXPECT_EQ(fileImgGetType(path.c_str(), &type), c.status) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    int16_t type = -7;
    EXPECT_EQ(fileImgGetType(dir_.File("missing.img").c_str(), &type), kFileNotOpened);
    // When the file can't be opened, the type is set to 0, which is neither binary (1) nor text
    // (2).
    EXPECT_EQ(type, 0);
}

TEST_F(ImageFilesTest, AsciiSizeOfEmptyOrMissingFilesIsZero) {
    const std::string path = dir_.File("empty.img");
    WriteAll(path, kAsciiHeader2x2);
    int16_t size[2] = {9, 9};
    // The header claims 2 x 2 but no rows follow. The size is thus not simply taken from the
    // header, and both outputs are cleared from 9 to 0 on failure.
    EXPECT_EQ(fileImgAsciiSize(path.c_str(), size), kFileReadFailed);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    size[0] = size[1] = 9;
    EXPECT_EQ(fileImgAsciiSize(dir_.File("none.img").c_str(), size), kFileNotOpened);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
}

// Zero rows or zero values per row are refused before the file is created, so a bad call leaves no
// empty file behind. A single value is written with just the closing form feed.
TEST_F(ImageFilesTest, AsciiWriterNeedsRowsAndValues) {
    const std::string path = dir_.File("rows.txt");
    const std::vector<uint16_t> v = {5};
    EXPECT_EQ(fileImgAsciiWrite(path.c_str(), v.data(), 0, 1), kFileReadFailed);
    EXPECT_EQ(fileImgAsciiWrite(path.c_str(), v.data(), 1, 0), kFileReadFailed);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(fileImgAsciiWrite(path.c_str(), v.data(), 1, 1), kFileOk);
    EXPECT_EQ(ReadAll(path), "5\f");
}

// The directory does not exist, so the save fails at the header and passes that status on instead
// of going on to the rows.
TEST_F(ImageFilesTest, AsciiSaveReportsAHeaderThatCouldNotBeWritten) {
    const ImageFileHeader h = MakeHeader(2, 2, kImageFileAscii);
    const std::vector<uint16_t> v = {1, 2, 3, 4};
    EXPECT_EQ(fileImgSave(dir_.File("no/dir/x.img").c_str(), &h, v.data(), 0), kFileNotOpened);
}

// ---- profile --------------------------------------------------------------

TEST_F(ImageFilesTest, ProfileFileHoldsTheRowAndColumnThroughTheCentre) {
    // 3 x 2 image in rows of 4 samples.
    const std::vector<uint16_t> v = {1, 2, 3, 99, 4, 5, 65535, 99};
    const std::string path = dir_.File("profile.txt");
    const int16_t size[2] = {3, 2};
    const int16_t centre[2] = {2, 1};
    // The 4 is the stored row length in samples, needed to step from row to row past the padding
    // value 99. Centre {2, 1} is column 2 and row 1: the row gives 4,5,65535 and the column gives
    // 3,65535, each on a line of its own.
    ASSERT_EQ(fileProfAsciiWrite(path.c_str(), v.data(), size, 4, centre), kFileOk);
    EXPECT_EQ(ReadAll(path), "4,5,65535\r\n3,65535\r\n");

    // Column 3 is one past the width, row 2 one past the height, and -1 lies before the first
    // column. Each is refused before the file is created.
    for (const auto& c : {std::array<int16_t, 2>{3, 0}, std::array<int16_t, 2>{0, 2}, std::array<int16_t, 2>{-1, 0}}) {
        const std::string other = dir_.File("outside.txt");
        EXPECT_EQ(fileProfAsciiWrite(other.c_str(), v.data(), size, 4, c.data()), kFileReadFailed);
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

}  // namespace
