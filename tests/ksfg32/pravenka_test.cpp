// The maker's USB camera over a scripted stand-in of the camera API, and
// its two filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ksfg32/PravenkaCamera.h"
#include "ksfg32/SmoothingFilter.h"
#include "ks_types.h"

namespace {

using ksfg::PravenkaCamera;
using ksfg::SmoothingFilter;
using ksfg::VexamApi;

// ---------------------------------------------------------------- filters

TEST(SmoothingKernels, ByTypeWidthAndSpacing) {
    // One configuration and the exact weights it must give. The kernel is compared as a whole
    // vector, so its length is checked along with its values.
    struct Case {
        int32_t type;
        uint16_t width;
        int32_t spacing;
        std::vector<uint16_t> kernel;
    };
    // The triangle ignores the spacing: width 3 with spacing 7 still gives 1, 2, 1. In the
    // PowerOfTwo rows no weight passes 4, so width 11 climbs 1, 2, 3 and then stays flat at 4
    // until the last three taps.
    const Case cases[] = {
        {SmoothingFilter::kTriangle, 5, 1, {1, 2, 3, 2, 1}},
        {SmoothingFilter::kTriangle, 3, 7, {1, 2, 1}},
        {SmoothingFilter::kPowerOfTwo, 5, 1, {1, 2, 3, 2, 1}},
        {SmoothingFilter::kPowerOfTwo, 5, 2, {0, 1, 2, 1, 0}},
        {SmoothingFilter::kPowerOfTwo, 5, -1, {4, 4, 4, 4, 4}},
        {SmoothingFilter::kPowerOfTwo, 11, 1, {1, 2, 3, 4, 4, 4, 4, 4, 3, 2, 1}},
        // A spacing of 0 counts as missing rather than dividing by zero.
        {SmoothingFilter::kPowerOfTwo, 5, 0, {4, 4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SmoothingFilter f;
        // Configure answers 1 for a type that smooths and 0 for kNone.
        EXPECT_EQ(f.Configure(c.type, c.width, c.spacing), 1);
        EXPECT_EQ(f.Kernel(), c.kernel) << "type " << c.type << " width " << c.width << " spacing " << c.spacing;
    }
    // With kNone the asked-for width of 5 is not kept: the filter reports 0.
    SmoothingFilter off;
    EXPECT_EQ(off.Configure(SmoothingFilter::kNone, 5, 1), 0);
    EXPECT_EQ(off.Width(), 0);
}

// A row-major frame with one value throughout. The width is widened to size_t first, so the
// product is not formed in int.
std::vector<uint16_t> Flat(int w, int h, uint16_t v) { return std::vector<uint16_t>(size_t(w) * h, v); }

TEST(Smoothing, TriangleThreeOnASpotShiftsByFour) {
    std::vector<uint16_t> in = Flat(20, 20, 100);
    // Row 10, column 10 is far enough from the borders that no edge rule enters the two sums
    // checked below.
    in[10 * 20 + 10] = 900;
    std::vector<uint16_t> out = Flat(20, 20, 0);
    SmoothingFilter f;
    // 1, 2, 1 in both directions weighs 4 x 4 = 16 in total, so the division is a shift by 4.
    f.Configure(SmoothingFilter::kTriangle, 3, 1);
    f.SetSource(in.data(), 20, 20);
    ASSERT_EQ(f.Apply(out.data(), 20, 20), 1);
    EXPECT_EQ(out[10 * 20 + 10], 300);  // (900 * 4 + 100 * 12) / 16
    EXPECT_EQ(out[10 * 20 + 11], 200);  // (900 * 2 + 100 * 14) / 16
    // The corner has missing taps on two sides. The samples put in their place keep the total
    // weight at 16, so the background stays 100 instead of darkening.
    EXPECT_EQ(out[0], 100);
}

TEST(Smoothing, UniformFramesStayUniformToTheEdges) {
    // A uniform frame must come back unchanged whatever the kernel, so the input value is also the
    // expected one.
    struct Case {
        int32_t type;
        uint16_t width;
        int32_t spacing;
        uint16_t value;
    };
    // Width 33 sums past 32 bits (289 x 289 x 65535), PowerOfTwo 17 as well.
    const Case cases[] = {{SmoothingFilter::kTriangle, 5, 1, 1000},
                          {SmoothingFilter::kPowerOfTwo, 5, 1, 1000},
                          {SmoothingFilter::kTriangle, 33, 1, 65535},
                          {SmoothingFilter::kPowerOfTwo, 17, -1, 65535}};
    for (const Case& c : cases) {
        // Both sides exceed the widest kernel used here, 33. A kernel wider than the frame is
        // refused by Apply, as the width 21 case on 20 x 20 samples shows.
        const int w = 40, h = 36;
        std::vector<uint16_t> in = Flat(w, h, c.value), out = Flat(w, h, 0);
        SmoothingFilter f;
        f.Configure(c.type, c.width, c.spacing);
        f.SetSource(in.data(), w, h);
        ASSERT_EQ(f.Apply(out.data(), w, h), 1);
        // Full scale is the sharp case: triangle 33 has weights summing to 17 x 17 = 289, so a
        // sample gathers 289 x 289 x 65535 = 5473548735, beyond the 4294967295 a 32-bit sum can
        // hold.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.value) << "width " << c.width << " at " << i;
    }
}

TEST(Smoothing, EdgesTakeTheOwnSampleBeforeAndTheLastAfter) {
    // One row smoothed with 1, 2, 1 horizontally and a one-tap vertical
    // kernel: column 0's missing left tap takes its own sample, column 4's
    // missing right tap the last sample.
    const uint16_t in[5] = {160, 0, 0, 0, 80};
    uint16_t out[5] = {};
    const uint16_t k3[3] = {1, 2, 1}, k1[1] = {1};
    // The divisor is passed apart from the kernels and has to match their total weight for the
    // brightness to stay: (1 + 2 + 1) x 1 = 4.
    ASSERT_EQ(ksfg::ConvolveSeparable(in, out, 5, 1, 5, 5, k3, 3, k1, 1, 4), 1);
    EXPECT_EQ(out[0], 120);  // (160 + 2 x 160 + 0) / 4
    EXPECT_EQ(out[1], 40);
    EXPECT_EQ(out[4], 60);  // (0 + 2 x 80 + 80) / 4
    // An even kernel has no centre tap and is answered with 0.
    EXPECT_EQ(ksfg::ConvolveSeparable(in, out, 5, 1, 5, 5, k3, 2, k1, 1, 4), 0);  // even width
    // A divisor that is not a power of two divides in double.
    ASSERT_EQ(ksfg::ConvolveSeparable(in, out, 5, 1, 5, 5, k3, 3, k1, 1, 3), 1);
    // The weighted sum of column 0 is 480 as before, now divided by 3.
    EXPECT_EQ(out[0], 160);
}

TEST(Smoothing, EvenWidthsSmallFramesAndNoTypeLeaveTheDestination) {
    std::vector<uint16_t> in = Flat(20, 20, 100), out = Flat(20, 20, 7);
    in[0] = 9000;
    SmoothingFilter even;
    // Configure takes the even width; the refusal comes from Apply.
    even.Configure(SmoothingFilter::kTriangle, 4, 1);
    even.SetSource(in.data(), 20, 20);
    EXPECT_EQ(even.Apply(out.data(), 20, 20), 0);
    SmoothingFilter big;
    // One tap more than the 20 samples of a side.
    big.Configure(SmoothingFilter::kTriangle, 21, 1);
    big.SetSource(in.data(), 20, 20);
    EXPECT_EQ(big.Apply(out.data(), 20, 20), 0);
    SmoothingFilter none;
    none.Configure(SmoothingFilter::kNone, 5, 1);
    none.SetSource(in.data(), 20, 20);
    EXPECT_EQ(none.Apply(out.data(), 20, 20), 0);
    // The three refused filters shared this destination, so one comparison shows that none of them
    // wrote to it.
    EXPECT_EQ(out, Flat(20, 20, 7));
    // A null source is answered with 0 even when a size is given.
    EXPECT_EQ(none.SetSource(nullptr, 3, 4), 0);
}

TEST(HotPixels, ReplacedOnlyWhenAloneAndOffTheBorder) {
    // The middle row of three, the column to look at and the sample expected there. The rows above
    // and below are 100 throughout.
    struct Case {
        std::vector<uint16_t> row;
        int column;
        uint16_t expected;
    };
    // The threshold is 480 and the comparison is strict: 580 - 100 = 480 stays, 581 - 100 = 481 is
    // replaced by 4 x (100 >> 2) = 100. In the bright pair the difference to the bright neighbour
    // is 0, so neither sample counts as alone.
    const Case cases[] = {
        {{100, 100, 5000, 100, 100}, 2, 100},   // alone: the quarter sum of its neighbours
        {{5000, 100, 100, 100, 100}, 0, 5000},  // first column
        {{100, 5000, 5000, 100, 100}, 1, 5000},  // a bright pair stays
        {{100, 100, 580, 100, 100}, 2, 580},    // not above the threshold by more than it
        {{100, 100, 581, 100, 100}, 2, 100},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> above(5, 100), below(5, 100), out(5, 0);
        ksfg::ReplaceHotPixelsInRow(above.data(), c.row.data(), below.data(), out.data(), 5, 480);
        EXPECT_EQ(out[size_t(c.column)], c.expected) << "column " << c.column;
    }
    std::vector<uint16_t> row{100, 100, 5000, 100, 100}, out(5, 0);
    // A null row above marks a border row, which is copied unchanged even where a sample would
    // count as hot.
    ksfg::ReplaceHotPixelsInRow(nullptr, row.data(), row.data(), out.data(), 5, 480);  // border row
    EXPECT_EQ(out[2], 5000);
    // Each quarter is truncated on its own.
    std::vector<uint16_t> a{0, 0, 0}, b{0, 7, 0}, r{7, 9000, 7}, o(3, 0);
    ksfg::ReplaceHotPixelsInRow(a.data(), r.data(), b.data(), o.data(), 3, 480);
    // 7 >> 2 is 1 for the left, right and lower neighbours, and the upper one adds 0, so the
    // result is 3. Summing before the shift would give 21 >> 2 = 5.
    EXPECT_EQ(o[1], 1 + 1 + 1);
}

TEST(HotPixels, WideRowsFollowTheRuleAtEveryColumnAndThreshold) {
    // Random rows with bright single pixels, full-scale samples and dark
    // neighbours, against the rule written out: hot when above the
    // threshold and above each side neighbour by more than it.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainders are taken. The multiplication wraps, which is well defined for unsigned
        // values.
        return seed >> 8;
    };
    // Width 3 is the narrowest row with an inner column. The others include lengths at and just
    // past a multiple of 8, where code working in blocks has leftovers to handle.
    for (int width : {3, 8, 9, 10, 17, 33, 1280}) {
        const size_t n = size_t(width);
        std::vector<uint16_t> above(n), row(n), below(n), out(n);
        for (int i = 0; i < width; ++i) {
            above[size_t(i)] = uint16_t(next() % 65536);
            below[size_t(i)] = uint16_t(next() % 65536);
            // About one sample in eight is full scale and one in eight lies from 60000 to 65535;
            // the rest stay below 6000. The largest sum, 60000 + 5535, still fits 16 bits.
            const uint32_t pick = next() % 8;
            row[size_t(i)] = uint16_t(pick == 0 ? 65535 : pick == 1 ? 60000 + next() % 5536 : next() % 6000);
        }
        // The values reach past both ends of the sample range and straddle 32768, where a signed
        // 16-bit comparison would change sign. At -1 a sample equal to both its neighbours is hot;
        // at 65535 and 70000 no sample can be.
        for (int32_t threshold : {-1, 0, 1, 480, 4800, 32767, 32768, 65534, 65535, 70000}) {
            ksfg::ReplaceHotPixelsInRow(above.data(), row.data(), below.data(), out.data(), width, threshold);
            for (int c = 0; c < width; ++c) {
                const int32_t v = row[size_t(c)];
                int32_t expected = v;
                // The first and last columns lack a side neighbour and keep their sample.
                if (c > 0 && c < width - 1) {
                    const int32_t left = row[size_t(c - 1)], right = row[size_t(c + 1)];
                    // Only the side neighbours decide whether a sample is hot; the rows above and
                    // below enter the replacement alone. Four quarters reach at most 4 x 16383 =
                    // 65532, so the replacement fits 16 bits.
                    if (v > threshold && v - left > threshold && v - right > threshold)
                        expected = (above[size_t(c)] >> 2) + (below[size_t(c)] >> 2) + (left >> 2) + (right >> 2);
                }
                ASSERT_EQ(out[size_t(c)], expected) << "width " << width << " threshold " << threshold << " column " << c;
            }
        }
    }
}

TEST(HotPixels, ReplacementWithCorrectionGivesTheTwoStepsSamples) {
    // Rows whose runs of 32 lie in one window of 128 table entries (dark
    // background), cross windows, or spread over the whole range, through
    // a scrambled table: the same samples as the replacement followed by
    // the lookup, at every column.
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<uint16_t> table(65536);
    // Random entries make a lookup at a wrong index, or a skipped lookup, very likely to show.
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(next());
    // Width 34 leaves exactly 32 columns between the two border columns; 33 and 65 sit one past a
    // multiple of 32.
    for (int width : {3, 4, 32, 33, 34, 65, 100, 1280}) {
        const size_t n = size_t(width);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint16_t> above(n), row(n), below(n), out(n), expected(n);
            for (size_t i = 0; i < n; ++i) {
                above[i] = uint16_t(next() % 65536);
                below[i] = uint16_t(next() % 65536);
                const uint32_t pick = next() % 16;
                // Kind 0 keeps the samples from 600 to 643. Kind 1 stays from 100 to 159 except
                // for about one sample in sixteen raised by 40000, and kind 2 takes the whole
                // range.
                row[i] = uint16_t(kind == 0   ? 600 + next() % 24 + (pick == 0 ? 20 : 0)
                                  : kind == 1 ? 100 + next() % 60 + (pick == 0 ? 40000 : 0)
                                              : next() % 65536);
            }
            for (int32_t threshold : {-1, 0, 5, 480, 4800, 65534, 65535, 70000}) {
                // A null table asks for the replacement without a lookup.
                for (const uint16_t* t : {static_cast<const uint16_t*>(table.data()), static_cast<const uint16_t*>(nullptr)}) {
                    for (bool border : {false, true}) {
                        const uint16_t* a = border ? nullptr : above.data();
                        // A negative threshold turns the replacement off in the combined function,
                        // so the row itself is expected. ReplaceHotPixelsInRow differs: it applies
                        // its rule at -1 too, as the test above checks, and so cannot supply the
                        // expected row here.
                        if (threshold >= 0)
                            ksfg::ReplaceHotPixelsInRow(a, row.data(), below.data(), expected.data(), width, threshold);
                        else
                            expected = row;
                        // The lookup comes after the replacement and uses the replaced sample as
                        // its index. Correcting first would compare and average corrected values.
                        if (t)
                            for (uint16_t& v : expected) v = t[v];
                        // Overwrites the previous round's result, so a column left unwritten
                        // cannot pass on an old sample.
                        std::fill(out.begin(), out.end(), uint16_t(1));
                        ksfg::ReplaceHotPixelsAndCorrectRow(a, row.data(), below.data(), out.data(), width, threshold, t);
                        ASSERT_EQ(out, expected) << "width " << width << " kind " << kind << " threshold " << threshold
                                                 << (t ? " with" : " without") << " table" << (border ? ", border" : "");
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- camera

struct Api {
    // The camera's permanent buffer as these tests lay it out: bytes 0 and 1 hold analogue values,
    // byte 2 the model, bytes 3 to 10 the serial, byte 11 a gain, and two curves of 128 bytes each
    // start at byte 16.
    std::vector<uint8_t> Buffer = std::vector<uint8_t>(512, 0);
    // Makes each PermanentBufferRead answer 0 without touching the caller's memory.
    bool ReadsFail = false;
    // Calls in the order they arrive, as text, so that a test can compare a whole sequence.
    std::vector<std::string> Calls;
    // Offset and bytes of each write to the permanent buffer.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes;
    // The settings last passed to EnableFastFrames. They also decide how many bytes TakeFastFrame
    // copies.
    SnapshotSettings Enabled{};
    bool On = false;
    std::vector<uint8_t> Sensor;  // what the camera sends, enough for any frame
    std::map<int32_t, float> Properties;
    // Setting this to 0 makes the camera count as absent.
    uint32_t Id = 7;
};
// The API lambdas capture nothing and reach the running test's state through this pointer. It has
// to be set before a camera is created and stay set until the camera is destroyed, because the
// destructor can still write the serial.
Api* A = nullptr;

// Frame size in bytes after binning, with a factor of 0 taken as 1. A 1280 x 1024 frame with both
// factors 2 and 16-bit samples needs 640 x 512 x 2 = 655360 bytes.
size_t Bytes(const SnapshotSettings& s) {
    return size_t(s.Width / std::max<uint16_t>(1, s.XFactor)) * (s.Height / std::max<uint16_t>(1, s.YFactor)) *
           (s.PixelFormat == 0 ? 1 : 2);
}

std::shared_ptr<const VexamApi> FakeApi() {
    auto api = std::make_shared<VexamApi>();
    api->NumCameras = []() -> int32_t { return 1; };
    // Cameras are numbered from 1. Another number gets handle 0, which the last test uses for an
    // absent camera.
    api->CameraOpen = [](int32_t i) -> uint32_t { return i == 1 ? 0x51u : 0u; };
    api->CameraClose = [](uint32_t) -> int32_t {
        A->Calls.push_back("Close");
        return 1;
    };
    api->PermanentBufferRead = [](uint32_t, void* b, uint32_t o, uint32_t n) -> int32_t {
        // Reads past the 512 bytes are refused instead of running off the vector.
        if (A->ReadsFail || o + n > 512) return 0;
        std::memcpy(b, A->Buffer.data() + o, n);
        return 1;
    };
    api->PermanentBufferWrite = [](uint32_t, const void* d, uint32_t o, uint32_t n) -> int32_t {
        auto* p = static_cast<const uint8_t*>(d);
        // Recorded but not applied to Buffer, so a later Initialize in the same test still reads
        // the old contents.
        A->Writes.push_back({o, std::vector<uint8_t>(p, p + n)});
        return 1;
    };
    api->EnableFastFrames = [](uint32_t, const SnapshotSettings* s) -> int32_t {
        A->Calls.push_back("Enable");
        // Copied, since the caller's structure need not outlive the call.
        A->Enabled = *s;
        A->On = true;
        return 1;
    };
    api->DisableFastFrames = [](uint32_t) -> int32_t {
        A->Calls.push_back("Disable");
        A->On = false;
        return 1;
    };
    api->TakeFastFrame = [](uint32_t, void* b) -> int32_t {
        // Frames are delivered only between EnableFastFrames and DisableFastFrames.
        if (!A->On) return 0;
        std::memcpy(b, A->Sensor.data(), Bytes(A->Enabled));
        return 1;
    };
    api->TakeSnapshot = [](uint32_t, const SnapshotSettings*, void*) -> int32_t { return 1; };
    api->CameraReset = [](uint32_t) -> int32_t { return 1; };
    api->GetCameraId = [](uint32_t, uint32_t* id) -> int32_t {
        *id = A->Id;
        return 1;
    };
    api->QueryVersion = [](uint32_t, VexamVersion* v) -> int32_t {
        // The words become 100 to 105. The map name "104" expected further down equals the word at
        // index 4.
        for (int i = 0; i < 6; ++i) v->Words[i] = uint32_t(100 + i);
        return 1;
    };
    api->GetProperty = [](uint32_t, int32_t id, float* v, uint32_t* f) -> int32_t {
        *v = A->Properties.count(id) ? A->Properties[id] : 0.0f;
        *f = 0;
        return 1;
    };
    api->SetProperty = [](uint32_t, int32_t id, float v, uint32_t f) -> int32_t {
        A->Calls.push_back("Set " + std::to_string(id) + " " + std::to_string(v) + " " + std::to_string(f));
        return 1;
    };
    api->WriteRegister = [](uint32_t, uint32_t r, uint32_t n, const uint32_t* v) -> int32_t {
        // Only the first value goes into the text, next to the count.
        A->Calls.push_back("Register " + std::to_string(r) + " " + std::to_string(n) + " " + std::to_string(v[0]));
        return 1;
    };
    api->GpoSelect = [](uint32_t, uint32_t o) -> int32_t {
        A->Calls.push_back("Gpo " + std::to_string(o));
        return 1;
    };
    api->GpioWrite = [](uint32_t, uint32_t v) -> int32_t {
        A->Calls.push_back("Gpio " + std::to_string(v));
        return 1;
    };
    return api;
}

class PravenkaTest : public ::testing::Test {
protected:
    void SetUp() override {
        A = &api;
        // Process id and test name keep the folders apart when several tests run at once.
        folder = std::filesystem::temp_directory_path() / ("pravenka_" + std::to_string(::getpid()) + "_" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        api.Sensor.assign(PravenkaCamera::kRawFrameBytes, 0);
        // An identity curve: x = y at 32 points of the 10-bit scale.
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 32; ++i) {
                // 31 x 33 = 1023, so the last point falls exactly on the end of the 10-bit scale.
                const uint16_t v = uint16_t(i * 33);
                // Each point takes four bytes, x and then y, low byte first. The last point of the
                // second curve starts at 16 + 128 + 124 = 268. Byte 16 is 0 here, which Initialize
                // needs in order to accept the camera.
                uint8_t* p = api.Buffer.data() + 16 + 128 * k + 4 * i;
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v), p[3] = uint8_t(v >> 8);
            }
        // Eight characters without a terminator; byte 11 right behind them is the gain.
        std::memcpy(api.Buffer.data() + 3, "QX123456", 8);
        api.Buffer[0] = 21, api.Buffer[1] = 42;
    }
    void TearDown() override {
        // The cameras are locals of the test bodies and are gone by now, so no destructor calls
        // the API through the null pointer.
        A = nullptr;
        std::filesystem::remove_all(folder);
    }
    std::unique_ptr<PravenkaCamera> Camera(uint8_t model) {
        // Set before Initialize, which takes the model from the buffer.
        api.Buffer[2] = model;
        auto c = std::make_unique<PravenkaCamera>(FakeApi(), 1);
        c->Initialize(folder.string());
        c->EnableStream(0);
        // GrabFrame needs a running stream, because TakeFastFrame answers 0 until fast frames are
        // enabled.
        c->EnableStream(1);
        return c;
    }
    // Sample bytes at sensor (row, column) of a frame `width` samples wide.
    void PutSample(int width, int row, int column, uint8_t first, uint8_t second) {
        // The width must be that of the sensor row, not of the working frame. Row 8, column 56 of
        // a 1392-wide sensor starts at byte (8 x 1392 + 56) x 2 = 22384.
        api.Sensor[(size_t(row) * width + column) * 2] = first;
        api.Sensor[(size_t(row) * width + column) * 2 + 1] = second;
    }

    Api api;
    std::filesystem::path folder;
    // The fill value marks samples that a grab has not written.
    std::vector<uint16_t> work = std::vector<uint16_t>(kWorkFrameSamples, 0xBEEF);
};

TEST_F(PravenkaTest, ByteOrderAndCropPerFamily) {
    struct Case {
        uint8_t model;
        int sensorWidth, row, column;
        int32_t flip;
        size_t at;  // working-frame sample
        uint16_t expected;
    };
    // The crop of the 1392-wide sensor starts at row 8, column 56 and ends at row 8 + 1023 = 1031,
    // column 56 + 1279 = 1335. Flip 1 keeps the row order and flip 0 puts the first row last.
    // Column 100 therefore lands on 100 - 56 = 44.
    const Case cases[] = {
        {173, 1392, 8, 56, 1, 0, 0x3412},                   // low byte first, cropped
        {172, 1392, 8, 56, 1, 0, 0x1234},                   // high byte first
        {172, 1392, 1031, 1335, 0, 1279, 0x1234},           // last cropped row lands on row 0
        {172, 1392, 8, 56, 0, 1023 * 1280, 0x1234},         // first cropped row on row 1023
        {170, 1280, 0, 0, 0, 1023 * 1280, 0x1234},          // rows flipped
        {170, 1280, 5, 7, 1, 5 * 1280 + 7, 0x1234},
        {191, 1392, 8, 100, 1, 44, 0x3412},  // row 0: no hot-pixel test on the border
    };
    for (const Case& c : cases) {
        api.Sensor.assign(PravenkaCamera::kRawFrameBytes, 0);
        // The rest of the sensor is 0, so 0x1234 stands out by 4660. For model 170 at row 5,
        // column 7, inside the frame, it must still not count as hot.
        PutSample(c.sensorWidth, c.row, c.column, 0x12, 0x34);
        auto camera = Camera(c.model);
        camera->SetFlipY(c.flip);
        // With the correction on, the table would change the samples and hide the byte order.
        camera->SetApplyCorrection(0);
        ASSERT_EQ(camera->GrabFrame(work.data()), 0) << int(c.model);
        EXPECT_EQ(work[c.at], c.expected) << "model " << int(c.model) << " row " << c.row;
    }
}

TEST_F(PravenkaTest, HalfFramesFillBlocksAndEveryRow) {
    auto camera = Camera(170);
    camera->SetResolution(1);
    camera->SetFlipY(0);
    camera->SetApplyCorrection(0);
    EXPECT_EQ(api.Enabled.XFactor, 2);
    EXPECT_EQ(Bytes(api.Enabled), 640u * 512 * 2);
    // Sensor column 3 fills working columns 6 and 7, and with the rows turned over sensor row 0
    // fills rows 1022 and 1023.
    PutSample(640, 0, 3, 0x01, 0x02);
    ASSERT_EQ(camera->GrabFrame(work.data()), 0);
    for (size_t r : {1022u, 1023u})
        for (size_t c : {6u, 7u}) EXPECT_EQ(work[r * 1280 + c], 0x0102);
    // The sensor holds no 0xBEEF, so finding one would mean a sample the grab left out.
    for (uint16_t v : work) ASSERT_NE(v, 0xBEEF);

    camera->SetResolution(2);
    EXPECT_EQ(camera->GetBitsPerPixel(), 8);
    // An 8-bit sample becomes the high byte of the working sample: 0x80 gives 0x8000.
    api.Sensor[0] = 0x80;
    ASSERT_EQ(camera->GrabFrame(work.data()), 0);
    EXPECT_EQ(work[1023 * 1280], 0x8000);
    EXPECT_EQ(work[1022 * 1280 + 1], 0x8000);
}

TEST_F(PravenkaTest, EightBitsAtFullResolutionAndBadFlagsKeepTheFrame) {
    auto camera = Camera(170);
    // Eight bits are accepted in resolution mode 2 but refused at full resolution.
    camera->SetPixelFormat(0);
    EXPECT_EQ(camera->GrabFrame(work.data()), 1);
    // Back to 16 bits, so that the flip value 2 is the only reason left for the next refusal.
    camera->SetPixelFormat(1);
    camera->SetFlipY(2);
    EXPECT_EQ(camera->GrabFrame(work.data()), 1);
    for (uint16_t v : work) ASSERT_EQ(v, 0xBEEF);
}

TEST_F(PravenkaTest, HotPixelsAtFullResolutionThenCorrection) {
    api.Sensor.assign(PravenkaCamera::kRawFrameBytes, 0);
    for (int r = 0; r < 1024; ++r)
        for (int c = 0; c < 1280; ++c) PutSample(1280, r, c, 0x00, 100);
    PutSample(1280, 10, 10, 0x13, 0x88);  // 5000
    auto camera = Camera(172);           // threshold 480
    // TakeFastFrame reads the sensor at each grab, so the contents can still change after the
    // camera has been created.
    api.Sensor.assign(PravenkaCamera::kRawFrameBytes, 0);
    for (int r = 0; r < 1040; ++r)
        for (int c = 0; c < 1392; ++c) PutSample(1392, r, c, 0x00, 100);
    // Row 18, column 66 lies ten rows and ten columns inside the crop and comes out at row 10,
    // column 10. Its 5000 exceeds the neighbours by 4900, more than 480, and is replaced by 4 x 25
    // = 100.
    PutSample(1392, 18, 66, 0x13, 0x88);
    camera->SetFlipY(1);
    camera->SetApplyCorrection(0);
    ASSERT_EQ(camera->GrabFrame(work.data()), 0);
    EXPECT_EQ(work[10 * 1280 + 10], 100);
    EXPECT_EQ(camera->HotPixelThreshold(), 480);
}

TEST_F(PravenkaTest, FullFramesOfThe1280FamilyFollowTheRowByRowConversion) {
    // Every sample of a full 16-bit frame, in both row orders, with and
    // without the correction: hot pixels on the border rows, on the rows
    // where a frame turned over in place meets itself, and anywhere, against
    // the rows swapped, replaced from their unreplaced neighbours and looked
    // up one by one.
    const int W = 1280, H = 1024;
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    api.Sensor.assign(PravenkaCamera::kRawFrameBytes, 0);
    std::vector<uint16_t> samples(size_t(W) * H);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(900 + next() % 3000);
    // Rows 511 and 512 change places when the frame is turned over. Columns 5 and 640 are alone in
    // their row and get replaced, while neighbours such as 31 to 33 protect each other. The marked
    // rows 510 to 513 touch, so a replacement that read an already replaced row would give a
    // different sum.
    for (int r : {0, 1, 2, 510, 511, 512, 513, 700, 1021, 1022, 1023})
        for (int c : {0, 1, 5, 31, 32, 33, 640, 1246, 1247, 1278, 1279}) samples[size_t(r) * W + c] = 60000;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const uint16_t v = samples[size_t(r) * W + c];
            // High byte first, the order of this family.
            PutSample(W, r, c, uint8_t(v >> 8), uint8_t(v));
        }
    for (uint8_t model : {170, 171}) {
        auto camera = Camera(model);
        // Taken from the camera, so the expected rows follow the model's own threshold.
        const int32_t threshold = camera->HotPixelThreshold();
        for (int32_t flip : {0, 1}) {
            for (int32_t apply : {0, 1}) {
                std::vector<uint16_t> expected(samples.size());
                for (int r = 0; r < H; ++r) {
                    const uint16_t* row = samples.data() + size_t(r) * W;
                    // Flip 1 keeps the sensor order; flip 0 sends row 0 to row 1023.
                    uint16_t* out = expected.data() + size_t(flip ? r : H - 1 - r) * W;
                    if (r == 0 || r == H - 1)
                        std::copy(row, row + W, out);
                    else
                        ksfg::ReplaceHotPixelsInRow(row - W, row, row + W, out, W, threshold);
                    // The lookup follows the replacement, on border rows too.
                    if (apply)
                        for (int c = 0; c < W; ++c) out[c] = camera->CorrectionTable1()[out[c]];
                }
                // Clears the previous combination's frame, which could otherwise hide samples the
                // next grab leaves out.
                std::fill(work.begin(), work.end(), uint16_t(0xBEEF));
                camera->SetFlipY(flip);
                camera->SetApplyCorrection(apply);
                ASSERT_EQ(camera->GrabFrame(work.data()), 0);
                for (size_t i = 0; i < work.size(); ++i)
                    ASSERT_EQ(work[i], expected[i]) << "model " << int(model) << " flip " << flip << " correction "
                                                    << apply << " row " << i / W << " column " << i % W;
            }
        }
    }
}

TEST_F(PravenkaTest, ExposureIsHeldInWholeMilliseconds) {
    auto camera = Camera(170);
    // 1500 microseconds are cut to 1 whole millisecond and read back as 1000; the API receives the
    // value in milliseconds.
    EXPECT_EQ(camera->SetExposure(1500), 0);
    EXPECT_EQ(camera->GetExposure(), 1000u);
    EXPECT_FLOAT_EQ(api.Enabled.ExposureMs, 1.0f);
    // The range is 1000 to 1000000 with both ends allowed: 999 and 1000001 are refused, 1000000 is
    // taken.
    EXPECT_EQ(camera->SetExposure(999), FG_OUT_OF_RANGE);
    EXPECT_EQ(camera->SetExposure(1000001), FG_OUT_OF_RANGE);
    EXPECT_EQ(camera->SetExposure(1000000), 0);
    EXPECT_EQ(camera->GetExposure(), 1000000u);
    // The delay is cut down in the same way, not rounded: 2999 becomes 2000.
    camera->SetTriggerDelay(2999);
    EXPECT_EQ(camera->GetTriggerDelay(), 2000u);
}

TEST_F(PravenkaTest, TriggerModeThreeIsTheHardwareTrigger) {
    auto camera = Camera(170);
    EXPECT_EQ(camera->SetTriggerMode(3), 0);
    EXPECT_EQ(camera->GetTriggerMode(), 3);
    EXPECT_EQ(api.Enabled.HardwareTrigger, 1u);
    // Leaving mode 3 has to clear the hardware flag in the enabled settings again.
    camera->SetTriggerMode(1);
    EXPECT_EQ(camera->GetTriggerMode(), 1);
    EXPECT_EQ(api.Enabled.HardwareTrigger, 0u);
}

TEST_F(PravenkaTest, GainPerResolutionAndFamily) {
    struct Case {
        uint8_t model;
        int32_t mode;
        float gain;
    };
    // The gain depends on both model and mode: 172 goes from 4 at full resolution to 1 in mode 1,
    // while 170 has 2 in both binned modes.
    const Case cases[] = {{172, 1, 1.0f}, {172, 0, 4.0f}, {170, 1, 2.0f}, {170, 2, 2.0f}, {189, 2, 1.0f}};
    for (const Case& c : cases) {
        auto camera = Camera(c.model);
        camera->SetResolution(c.mode);
        EXPECT_FLOAT_EQ(camera->GetGain(), c.gain) << int(c.model) << " mode " << c.mode;
    }
    auto camera = Camera(170);
    // Mode 3 reports a failure, yet the value is kept and read back.
    EXPECT_EQ(camera->SetResolution(3), FG_CAMERA_FAILED);
    EXPECT_EQ(camera->GetResolution(), 3);
}

TEST_F(PravenkaTest, InitializeReadsThePermanentBuffer) {
    api.Buffer[11] = 3;
    auto camera = Camera(171);
    EXPECT_EQ(camera->GetSerial(), "QX123456");
    EXPECT_EQ(camera->GetMapName(), "104");
    EXPECT_FLOAT_EQ(camera->GetGain(), 3.0f);  // byte 11 above model 170
    AnalogSettings a{};
    camera->GetAnalogSettings(&a);
    // The order is crossed: Values[0] comes from byte 1 and Values[1] from byte 0.
    EXPECT_FLOAT_EQ(a.Values[0], 42.0f);
    EXPECT_FLOAT_EQ(a.Values[1], 21.0f);
    // Byte 0 goes to register 9 and byte 1 to register 10, one value each. Their order among the
    // other calls is left open.
    bool nine = false, ten = false;
    for (auto& call : api.Calls) {
        nine = nine || call == "Register 9 1 21";
        ten = ten || call == "Register 10 1 42";
    }
    EXPECT_TRUE(nine && ten);
    EXPECT_EQ(camera->GetModelName(), "Zentacam-QX");
    EXPECT_EQ(PravenkaCamera::ModelNameByCode(188), "Zentacam-QX-II-1/2-UV");
}

TEST_F(PravenkaTest, The1392FamilyReadsItsAnalogueProperties) {
    // Five different values, so that two exchanged properties cannot pass.
    api.Properties = {{86, 6.5f}, {41, 4.5f}, {43, 2.5f}, {44, 3.5f}, {42, 5.5f}};
    auto camera = Camera(172);
    AnalogSettings a{};
    camera->GetAnalogSettings(&a);
    // Values[2] to Values[6] come from properties 43, 44, 41, 42 and 86. The first two stay 0
    // although bytes 0 and 1 of the buffer hold 21 and 42.
    const float expected[7] = {0, 0, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(a.Values[i], expected[i]) << i;
    EXPECT_NE(std::find(api.Calls.begin(), api.Calls.end(), "Set 106 0.000000 2147483648"), api.Calls.end());
}

TEST_F(PravenkaTest, CurvesFlagRefusesTheCamera) {
    // Byte 16 is the first byte of the first curve, 0 in the identity curve. A 1 there makes
    // Initialize fail.
    api.Buffer[16] = 1;
    api.Buffer[2] = 170;
    PravenkaCamera camera(FakeApi(), 1);
    EXPECT_EQ(camera.Initialize(folder.string()), FG_CAMERA_FAILED);
    api.Buffer[16] = 0;
    // The same object can be initialized again after a failure.
    EXPECT_EQ(camera.Initialize(folder.string()), 0);
}

TEST_F(PravenkaTest, SerialIsWrittenBackOnlyWhenKnown) {
    {
        // The camera is destroyed at the end of this block, and its destructor writes the serial
        // back at offset 3.
        auto camera = Camera(170);
    }
    ASSERT_EQ(api.Writes.size(), 1u);
    EXPECT_EQ(api.Writes[0].first, 3u);
    EXPECT_EQ(std::string(api.Writes[0].second.begin(), api.Writes[0].second.end()), "QX123456");
    api.Writes.clear();
    api.Buffer[2] = 170;
    {
        PravenkaCamera camera(FakeApi(), 1);
        // Initialize cannot read a serial now. Writing one back regardless would overwrite the
        // camera's own with an empty one.
        api.ReadsFail = true;
        camera.Initialize(folder.string());
    }
    EXPECT_TRUE(api.Writes.empty());
    api.ReadsFail = false;
    {
        PravenkaCamera camera(FakeApi(), 1);
        // SetSerial alone makes the serial known, without Initialize. Two characters are padded
        // with zeros to the full eight bytes, so nothing of a longer old serial remains.
        camera.SetSerial("AB");
    }
    ASSERT_EQ(api.Writes.size(), 1u);
    EXPECT_EQ(api.Writes[0].second, (std::vector<uint8_t>{'A', 'B', 0, 0, 0, 0, 0, 0}));
}

TEST_F(PravenkaTest, PresenceOutputsAndPolarity) {
    auto camera = Camera(170);
    EXPECT_EQ(camera->IsPresent(), 1);
    api.Id = 0;
    EXPECT_EQ(camera->IsPresent(), 0);
    // Drops the calls made during start-up, so that the list below holds only the three calls
    // under test.
    api.Calls.clear();
    EXPECT_EQ(camera->SelectOutput(1), 0);
    EXPECT_EQ(camera->WriteOutput(4), 0);
    EXPECT_EQ(camera->SetTriggerPolarity(0), 0);
    // The polarity change stops the stream before it sets the property, and polarity 0 is sent as
    // 1.0.
    EXPECT_EQ(api.Calls, (std::vector<std::string>{"Gpo 1", "Gpio 4", "Disable", "Set 110 1.000000 268435456"}));
    // Opening camera 2 gives handle 0: the object can still be used, but reports itself absent and
    // answers 255 as its model code.
    PravenkaCamera absent(FakeApi(), 2);
    EXPECT_EQ(absent.IsPresent(), 0);
    EXPECT_EQ(absent.GetModelCode(), 255);
}

}  // namespace
