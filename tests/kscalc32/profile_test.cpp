// Profile lines through a point and profiles sampled along them.
#include <cmath>

#include "calc_fixture.h"
#include "kscalc32/calc_profile.h"

namespace calctest {
namespace {

using namespace kscalc;

// An image whose every pixel tells where it is.
TestImage Coded(int w, int h, float pw = 10.0f, float ph = 10.0f) {
    TestImage img(w, h, pw, ph);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, uint16_t(y * 256 + x + 1));
    return img;
}

ProfileRecord Record(TestImage& img, int kind, int px, int py, float angle) {
    ProfileRecord p{};
    p.Kind = int16_t(kind);
    p.Count = kind == 1 ? img.rec.Width : img.rec.Height;
    p.PosX = int16_t(px);
    p.PosY = int16_t(py);
    p.Angle = angle;
    p.Values = kind == 1 ? img.horzValues.data() : img.vertValues.data();
    p.Positions = kind == 1 ? img.horzPositions.data() : img.vertPositions.data();
    for (int i = 0; i < p.Count; ++i) p.Values[i] = 0xFFFF, p.Positions[i] = -9;
    return p;
}

TEST(ProfileLine, ThroughAPointAtAnAngle) {
    TestImage img(64, 48, 10.0f, 5.0f);  // 640 x 240 micrometres
    ProfileLine l{};
    l.Slope = 99;
    calcProfileLine(img.rec, 20, 10, 0, l);
    EXPECT_EQ(l.StartX, 0.0f);
    EXPECT_EQ(l.StartY, 50.0f);
    EXPECT_EQ(l.EndX, 630.0f);
    EXPECT_EQ(l.EndY, 50.0f);
    EXPECT_EQ(l.Slope, 99.0f);  // left as it was
    calcProfileLine(img.rec, 20, 10, -90, l);
    EXPECT_EQ(l.StartX, 200.0f);
    EXPECT_EQ(l.StartY, 0.0f);
    EXPECT_EQ(l.EndX, 200.0f);
    EXPECT_EQ(l.EndY, 235.0f);
    // 45 degrees rises to the right (towards smaller y).
    calcProfileLine(img.rec, 20, 10, 45, l);
    EXPECT_NEAR(l.Slope, -1.0f, 1e-6);
    EXPECT_NEAR(l.Intercept, 250.0f, 1e-3);
    EXPECT_NEAR(l.StartY, 235.0f, 1e-3);  // limited to the last row
    EXPECT_NEAR(l.StartX, 15.0f, 1e-3);
    EXPECT_NEAR(l.EndY, 0.0f, 1e-3);
    EXPECT_NEAR(l.EndX, 250.0f, 1e-3);
}

TEST(Extraction, HorizontalAndVerticalThroughAPoint) {
    TestImage img = Coded(40, 30);
    img.rec.InclusionX0 = 5;
    img.rec.InclusionX1 = 30;
    img.rec.InclusionY0 = 2;
    img.rec.InclusionY1 = 25;
    ProfileRecord h = Record(img, 1, 12, 7, 0);
    calcExtractProfile(img.rec, h);
    EXPECT_EQ(h.Count, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(h.Values[i], i >= 5 && i <= 30 ? img.Pixel(i, 7) : 0) << i;
        EXPECT_EQ(h.Positions[i], 7);
    }
    ProfileRecord v = Record(img, 2, 12, 7, 0);
    calcExtractProfile(img.rec, v);
    EXPECT_EQ(v.Count, 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(v.Values[i], i >= 2 && i <= 25 ? img.Pixel(12, i) : 0) << i;
        EXPECT_EQ(v.Positions[i], 12);
    }
    // A row or column outside the region gives an all-zero profile.
    ProfileRecord out = Record(img, 1, 12, 27, 0);
    calcExtractProfile(img.rec, out);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(out.Values[i] | out.Positions[i], 0);
}

TEST(Extraction, PointOutsideTheImage) {
    TestImage img = Coded(40, 30);
    for (int kind : {1, 2})
        for (float angle : {0.0f, 30.0f}) {
            ProfileRecord p = Record(img, kind, 40, 5, angle);
            p.Count = 3;  // the record's own count is replaced by the full length
            calcExtractProfile(img.rec, p);
            EXPECT_EQ(p.Count, kind == 1 ? 40 : 30);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Values[i] | p.Positions[i], 0);
        }
    // A point on the negative side is taken at the first column or row.
    ProfileRecord neg = Record(img, 2, -4, 5, 0);
    calcExtractProfile(img.rec, neg);
    EXPECT_EQ(neg.Values[3], img.Pixel(0, 3));
}

// Turned profiles: one sample per column (kind 1) or per row (kind 2), each
// on the line through the point, the point itself among them.
TEST(Extraction, TurnedLines) {
    struct Case {
        int kind;
        float angle;
    };
    for (const Case c : {Case{1, 30}, Case{1, -20}, Case{1, 60}, Case{2, 30}, Case{2, -50}, Case{2, 10}}) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.angle);
        TestImage img = Coded(60, 50);
        const int px = 25, py = 22;
        ProfileRecord p = Record(img, c.kind, px, py, c.angle);
        calcExtractProfile(img.rec, p);
        EXPECT_EQ(p.Count, c.kind == 1 ? 60 : 50);
        // The line of the samples: at the angle (kind 1) or at angle + 90.
        const double a = (c.kind == 1 ? c.angle : c.angle + 90) * M_PI / 180;
        int samples = 0;
        for (int i = 0; i < p.Count; ++i) {
            if (p.Values[i] == 0) {
                EXPECT_EQ(p.Positions[i], 0);
                continue;
            }
            ++samples;
            const int col = c.kind == 1 ? i : p.Positions[i];
            const int row = c.kind == 1 ? p.Positions[i] : i;
            EXPECT_EQ(p.Values[i], img.Pixel(col, row));
            // Distance of the sample from the line through the point.
            const double dx = col - px, dy = -(row - py);
            EXPECT_LE(std::fabs(-dx * std::sin(a) + dy * std::cos(a)), 1.0) << i;
        }
        EXPECT_GT(samples, 20);
        // The sample at the point's column (row) lies on the point's row
        // (column), or next to it where the line is steep.
        const int at = c.kind == 1 ? px : py;
        EXPECT_NEAR(p.Positions[at], c.kind == 1 ? py : px, 1);
    }
}

TEST(Extraction, TurnedProfileStopsAtTheRegion) {
    TestImage img = Coded(60, 50);
    img.rec.InclusionX0 = 10;
    img.rec.InclusionX1 = 50;
    img.rec.InclusionY0 = 15;
    img.rec.InclusionY1 = 30;
    ProfileRecord p = Record(img, 1, 30, 22, 30);
    calcExtractProfile(img.rec, p);
    int first = -1, last = -1;
    for (int i = 0; i < 60; ++i)
        if (p.Values[i]) {
            if (first < 0) first = i;
            last = i;
            EXPECT_GE(p.Positions[i], 15);
            EXPECT_LE(p.Positions[i], 30);
        }
    EXPECT_GE(first, 10);
    EXPECT_LE(last, 50);
    // The line leaves rows 15..30 before it reaches the region's sides.
    EXPECT_GT(first, 10);
    EXPECT_LT(last, 50);
    for (int i = first; i <= last; ++i) EXPECT_NE(p.Values[i], 0) << i;
}

// At right angles the sampling line meets its axis once: the point alone.
TEST(Extraction, TurnedByNinetyDegrees) {
    TestImage img = Coded(30, 20);
    ProfileRecord h = Record(img, 1, 12, 7, 90);
    calcExtractProfile(img.rec, h);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(h.Values[i], i == 12 ? img.Pixel(12, 7) : 0);
    ProfileRecord v = Record(img, 2, 12, 7, -90);
    calcExtractProfile(img.rec, v);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(v.Values[i], i == 7 ? img.Pixel(12, 7) : 0);
}

TEST(Extraction, RecordsWithoutArraysAreLeftAlone) {
    TestImage img = Coded(30, 20);
    ProfileRecord p = Record(img, 1, 3, 3, 0);
    p.Positions = nullptr;
    calcExtractProfile(img.rec, p);
    EXPECT_EQ(img.horzValues[0], 0xFFFF);
}

using Preparation = CalcTest;

TEST_F(Preparation, RegionIsClampedIntoTheImage) {
    TestImage img(50, 40);
    img.rec.InclusionX0 = -3;
    img.rec.InclusionX1 = 60;
    img.rec.InclusionY0 = -1;
    img.rec.InclusionY1 = 40;
    ASSERT_EQ(Call(gnCM_PREPARE_PROFILES, 0, 0, &img.rec), 0);
    EXPECT_EQ(img.rec.InclusionX0, 0);
    EXPECT_EQ(img.rec.InclusionX1, 49);
    EXPECT_EQ(img.rec.InclusionY0, 0);
    EXPECT_EQ(img.rec.InclusionY1, 39);
}

TEST_F(Preparation, LinesAndRecordsThroughTheCrosshair) {
    TestImage img = Coded(64, 48, 10.0f, 10.0f);
    img.crosshair.X = 203;  // pixel 20
    img.crosshair.Y = 118;  // pixel 12
    img.crosshair.Angle = 0;
    img.aperture.X = img.aperture.Y = -1;
    ASSERT_EQ(Call(gnCM_PREPARE_PROFILES, 0, 0, &img.rec), 0);
    EXPECT_EQ(img.crosshair.Intensity, img.Pixel(20, 12));
    EXPECT_EQ(img.aperture.X, 203.0f);
    EXPECT_EQ(img.rec.HorzLine.StartY, 120.0f);
    EXPECT_EQ(img.rec.HorzLine.EndX, 630.0f);
    EXPECT_EQ(img.rec.VertLine.StartX, 200.0f);
    EXPECT_EQ(img.rec.VertLine.EndY, 470.0f);
    const ProfileRecord& h = img.rec.HorzProfile;
    EXPECT_EQ(h.Kind, 1);
    EXPECT_EQ(h.Count, 64);
    EXPECT_EQ(h.PosX, 20);
    EXPECT_EQ(h.PosY, 12);
    EXPECT_EQ(h.Values[5], img.Pixel(5, 12));
    const ProfileRecord& v = img.rec.VertProfile;
    EXPECT_EQ(v.Kind, 2);
    EXPECT_EQ(v.Count, 48);
    EXPECT_EQ(v.Values[40], img.Pixel(20, 40));

    // Turned crosshair: line 0 at the angle, line 1 at right angles to it.
    img.crosshair.Angle = 30;
    ASSERT_EQ(Call(gnCM_PREPARE_PROFILES, 0, 0, &img.rec), 0);
    EXPECT_NEAR(img.rec.HorzLine.Slope, -std::tan(30 * M_PI / 180), 1e-5);
    EXPECT_NEAR(img.rec.VertLine.Slope, -std::tan(120 * M_PI / 180), 1e-4);
    EXPECT_EQ(img.rec.HorzProfile.Angle, 30.0f);
    EXPECT_EQ(img.rec.HorzProfile.Values[20], img.Pixel(20, 12));
    EXPECT_EQ(img.rec.VertProfile.Values[12], img.Pixel(20, 12));
}

TEST_F(Preparation, CrosshairOutsideTheImage) {
    TestImage img = Coded(64, 48, 10.0f, 10.0f);
    img.crosshair.Intensity = 1234;
    for (const auto& [x, y] : {std::pair{640.0f, 100.0f}, std::pair{100.0f, 480.0f}, std::pair{-0.5f, 100.0f}}) {
        img.crosshair.X = x;
        img.crosshair.Y = y;
        img.crosshair.Angle = 25;
        ASSERT_EQ(Call(gnCM_PREPARE_PROFILES, 0, 0, &img.rec), 0);
        EXPECT_EQ(img.crosshair.Intensity, 0);
        const ProfileLine& h = img.rec.HorzLine;
        const ProfileLine& v = img.rec.VertLine;
        EXPECT_EQ(h.StartX, 0.0f);
        EXPECT_EQ(h.StartY, 0.0f);
        EXPECT_EQ(h.EndX, 630.0f);
        EXPECT_EQ(h.EndY, 0.0f);
        EXPECT_EQ(v.StartX, 0.0f);
        EXPECT_EQ(v.EndX, 0.0f);
        EXPECT_EQ(v.EndY, 470.0f);
    }
    // The profiles still run through the nearest pixel.
    EXPECT_EQ(img.rec.HorzProfile.PosX, 0);
}

TEST_F(Preparation, GroupOneAlsoPreparesProfiles) {
    TestImage img = Coded(64, 48, 10.0f, 10.0f);
    img.crosshair.X = 100;
    img.crosshair.Y = 100;
    ASSERT_EQ(Call(gnCM_GROUP_CALC_FIXED, 0, 256, &img.rec), 0);
    EXPECT_EQ(img.crosshair.Intensity, img.Pixel(10, 10));
    EXPECT_EQ(img.rec.HorzProfile.Values[63], img.Pixel(63, 10));
}

}  // namespace
}  // namespace calctest
