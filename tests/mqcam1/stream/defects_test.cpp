// Repair of known defects in finished frames: where a sensor position lands
// in the frame, which neighbours replace it, and that nothing outside the
// frame or its lists is ever read.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mqcam1/stream/DefectCorrection.h"
#include "mqcam1/DeviceContext.h"

using namespace mqcam1;

namespace {

// A frame of w x h 16-bit big-endian samples (code 5 or a colour code), or
// 8-bit ones, with the pin's geometry.
class DefectTest : public ::testing::Test {
   protected:
    void Geometry(uint32_t code, uint32_t w, uint32_t h, int32_t startX = 0, int32_t startY = 0, uint32_t bin = 1) {
        c = std::make_unique<DeviceContext>();
        c->pixelFormat[0] = code;
        PinGeometry& g = c->pins[0];
        g.width = w * bin;
        g.height = h * bin;
        g.startX = startX;
        g.startY = startY;
        g.binningX = g.binningY = bin;
        c->bitDepth = 16;
        c->correctionFlags = 0xD040;
        width = w;
        height = h;
        bytesPerSample = (code & 0xFF) == 0 || ((code & 0xFF) >= 8 && (code & 0xFF) <= 11) ? 1 : 2;
        frame.assign(size_t(w) * h * bytesPerSample, 0);
    }
    uint32_t At(uint32_t x, uint32_t y) const {
        size_t i = (size_t(y) * width + x) * bytesPerSample;
        return bytesPerSample == 1 ? frame[i] : uint32_t(frame[i] << 8 | frame[i + 1]);
    }
    void Put(uint32_t x, uint32_t y, uint32_t v) {
        size_t i = (size_t(y) * width + x) * bytesPerSample;
        if (bytesPerSample == 1) {
            frame[i] = uint8_t(v);
        } else {
            frame[i] = uint8_t(v >> 8);
            frame[i + 1] = uint8_t(v);
        }
    }
    void Fill(uint32_t (*value)(uint32_t x, uint32_t y)) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) Put(x, y, value(x, y));
    }
    // Little-endian entries of a list.
    static std::vector<uint8_t> Words(std::initializer_list<int> values) {
        std::vector<uint8_t> bytes;
        for (int v : values) {
            bytes.push_back(uint8_t(v));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
        return bytes;
    }
    void Pixels(const std::vector<uint8_t>& list) { pixelList = list, c->record1 = {pixelList.data(), uint32_t(pixelList.size())}; }
    void Columns(const std::vector<uint8_t>& list) { columnList = list, c->record5 = {columnList.data(), uint32_t(columnList.size())}; }
    void Clusters(const std::vector<uint8_t>& list) { clusterList = list, c->record7 = {clusterList.data(), uint32_t(clusterList.size())}; }
    void Correct() { CorrectDefectPixels(c.get(), frame.data(), uint32_t(frame.size()), false); }

    std::unique_ptr<DeviceContext> c;
    std::vector<uint8_t> frame, pixelList, columnList, clusterList;
    uint32_t width = 0, height = 0, bytesPerSample = 2;
};

TEST_F(DefectTest, APixelTakesTheSmoothestPairOfSameColourNeighbours) {
    struct Case {
        const char* name;
        uint32_t code, w, h;
        int x, y;
        uint32_t expected;
    };
    // Columns rise by 10, rows by 1000: the horizontal pair spreads 20 (or
    // 40 two apart), the vertical one 2000 (4000): the horizontal wins.
    const Case cases[] = {
        {"monochrome inside", 5, 8, 6, 3, 2, 2030},
        // At the ends the one horizontal neighbour is no pair: the vertical
        // pair is taken.
        {"monochrome first column", 5, 8, 6, 0, 2, 2000},
        {"monochrome last column", 5, 8, 6, 7, 2, 2070},
        {"colour inside", 12, 8, 6, 4, 3, 3040},
        {"colour column 1 takes column 3", 12, 8, 4, 1, 1, 1030},
        {"colour last column", 12, 8, 4, 7, 1, 1050},
        {"8-bit colour", 8, 8, 6, 4, 2, 24},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Geometry(k.code, k.w, k.h);
        if (bytesPerSample == 1) Fill([](uint32_t x, uint32_t y) { return 2 * x + 8 * y; });
        else Fill([](uint32_t x, uint32_t y) { return 10 * x + 1000 * y; });
        Put(uint32_t(k.x), uint32_t(k.y), bytesPerSample == 1 ? 255 : 60000);
        Pixels(Words({k.x, k.y}));
        std::vector<uint8_t> before = frame;
        Correct();
        EXPECT_EQ(At(uint32_t(k.x), uint32_t(k.y)), k.expected);
        // Nothing else moved.
        Put(uint32_t(k.x), uint32_t(k.y), bytesPerSample == 1 ? 255 : 60000);
        EXPECT_EQ(frame, before);
    }
}

TEST_F(DefectTest, AFlatterVerticalPairReplacesTheHorizontalOne) {
    Geometry(5, 8, 6);
    Fill([](uint32_t x, uint32_t y) { return 1000 * x + 10 * y; });
    Pixels(Words({3, 2}));
    Correct();
    EXPECT_EQ(At(3, 2), 3020u);
}

TEST_F(DefectTest, PositionsOutsideTheWindowOrSkippedByBinningChangeNothing) {
    Geometry(5, 8, 6, 100, 200, 2);  // window 16 x 12 at (100, 200), binned 2 x 2
    Fill([](uint32_t x, uint32_t y) { return 10 * x + 1000 * y + 1; });
    std::vector<uint8_t> before = frame;
    Pixels(Words({99, 204, 100, 212, 101, 204, 102, 205, 116, 204}));
    Correct();
    EXPECT_EQ(frame, before);
    // A sampled position inside: (104, 204) is output (2, 2).
    Pixels(Words({104, 204}));
    Put(2, 2, 60000);
    Correct();
    EXPECT_EQ(At(2, 2), 2021u);
}

TEST_F(DefectTest, AnOddSensorRowOfASplitFrameIsRepairedInTheSecondHalf) {
    Geometry(0x01000005, 8, 6);
    // Stored rows: 0, 2, 4 then 1, 3, 5; sensor row 3 is stored at 3/2 + 6/2 = 4.
    Fill([](uint32_t x, uint32_t y) { return 10 * x + 1000 * y; });
    Put(5, 4, 60000);
    Pixels(Words({5, 3}));
    Correct();
    EXPECT_EQ(At(5, 4), 4050u);  // from its left and right neighbours; no vertical pair in a split frame
}

TEST_F(DefectTest, AColumnSegmentTakesItsLeftAndRightNeighbours) {
    Geometry(5, 8, 6, 0, 10);
    Fill([](uint32_t x, uint32_t y) { return 10 * x + 1000 * y; });
    for (uint32_t y = 0; y < 6; ++y) Put(2, y, 60000);
    // Sensor rows 8..12 overlap the window rows 10..15: output rows 0..2.
    Columns(std::vector<uint8_t>{2, 0, 8, 0, 12, 0});
    Correct();
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(At(2, y), 20 + 1000 * y) << y;
    for (uint32_t y = 3; y < 6; ++y) EXPECT_EQ(At(2, y), 60000u) << y;
}

TEST_F(DefectTest, AClusterAtTheEdgeUsesOnlyNeighboursInsideTheFrame) {
    Geometry(5, 6, 5);
    Fill([](uint32_t x, uint32_t y) { return 10 * x + 100 * y; });
    Put(0, 0, 60000);
    Clusters(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
    Correct();
    // Weights 256 / (dx² + dy²) over the eight neighbours inside:
    // (256·10 + 64·20 + 256·100 + 64·200 + 128·110 + 51·210 + 51·120 + 32·220 + 451) / 902.
    EXPECT_EQ(At(0, 0), 89u);
}

TEST_F(DefectTest, TinyFramesShortFramesAndTruncatedListsStayInside) {
    // Every position of 2 x 2 frames, as pixels, columns and clusters.
    for (uint32_t code : {5u, 12u, 8u}) {
        Geometry(code, 2, 2);
        Fill([](uint32_t x, uint32_t y) { return 7 * x + 3 * y + 1; });
        Pixels(Words({0, 0, 1, 0, 0, 1, 1, 1}));
        Columns(std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0});
        Clusters(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0xFF, 0xFF});
        Correct();
    }
    // A frame that ended short is left alone.
    Geometry(5, 8, 6);
    Fill([](uint32_t x, uint32_t y) { return 10 * x + 1000 * y; });
    Put(3, 2, 60000);
    Pixels(Words({3, 2}));
    CorrectDefectPixels(c.get(), frame.data(), uint32_t(frame.size() - 2), false);
    EXPECT_EQ(At(3, 2), 60000u);
    // Half an entry at the end of a list is not read.
    Pixels(Words({3, 2, 4}));
    pixelList.resize(6);
    c->record1.length = 6;
    Correct();
    EXPECT_EQ(At(3, 2), 2030u);
    // A cluster list that ends before its terminator repairs nothing.
    Put(3, 2, 60000);
    c->record1 = {};
    Clusters(std::vector<uint8_t>{3, 0, 2, 0, 0, 0});
    Correct();
    EXPECT_EQ(At(3, 2), 60000u);
}

TEST_F(DefectTest, TheFourPixelShiftOfSomeModelsNeverMapsOutsideTheFrame) {
    Geometry(5, 8, 6);
    c->modelId = 32;  // its start is 4 pixels earlier
    Fill([](uint32_t x, uint32_t y) { return 10 * x + 1000 * y; });
    std::vector<uint8_t> before = frame;
    Pixels(Words({4, 0, 2, 2, -5, 0}));  // outside the shifted window
    Correct();
    EXPECT_EQ(frame, before);
    Pixels(Words({-2, -3}));  // output (2, 1)
    Put(2, 1, 60000);
    Correct();
    EXPECT_EQ(At(2, 1), 1020u);
}

TEST_F(DefectTest, RecordFramesDropTheRecordAtADefect) {
    Geometry(129, 64, 64);
    // Records (column, row, value) in row, then column order; the last one is
    // never examined.
    std::vector<uint8_t> records;
    for (auto [x, y] : {std::pair{1, 1}, std::pair{5, 2}, std::pair{7, 2}, std::pair{3, 9}}) {
        for (int v : {x, y, 77}) {
            records.push_back(uint8_t(v));
            records.push_back(0);
        }
    }
    frame = records;
    Pixels(Words({5, 2, 3, 9}));
    Correct();
    EXPECT_EQ(frame[6 + 2], 0);   // (5, 2) lost its row
    EXPECT_EQ(frame[12 + 2], 2);  // (7, 2) kept
    EXPECT_EQ(frame[18 + 2], 9);  // the last record is not examined
}

}  // namespace
