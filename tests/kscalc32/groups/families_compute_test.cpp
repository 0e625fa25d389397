// The groups computed through calcHandler after group 1, as the program
// runs them: results, formatting, switches, aperture and crosshair
// tracking, statistics, fitted profiles and the remote query.
#include <cmath>
#include <cstring>
#include <vector>

#include "beam_answers.h"
#include "calc_fixture.h"
#include "kscalc32_remote.h"

namespace calctest {
namespace {

constexpr float kInvalid = -5555.0f;

class FamilyCompute : public CalcTest {
protected:
    // A Gaussian frame in an image record, group 1 computed.
    void LoadGaussian(double cx, double cy, double sx, double sy, double angle = 0, int w = 400, int h = 320) {
        Load(GaussianBeam(w, h, cx, cy, sx, sy, angle));
    }
    void Load(const sim::BeamSpec& s) {
        bs = s;
        frame = sim::Generate(s);
        img = std::make_unique<TestImage>(s.Width, s.Height, 5.0f, 5.0f);
        img->Load(frame);
        ASSERT_EQ(Group(256), 0);
    }
    int16_t Group(int16_t key, bool tracking = true) {
        return Call(tracking ? gnCM_GROUP_CALC : gnCM_GROUP_CALC_FIXED, 0, key, &img->rec);
    }
    void Switch(int16_t key, bool on) {
        CalcItem it = GetItem(key);
        it.CalcOn = on ? 1 : 0;
        ASSERT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, key, &it), 0);
    }
    void SetItem(const CalcItem& it) { ASSERT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, it.Key, const_cast<CalcItem*>(&it)), 0); }
    sim::BeamSpec bs;
    sim::Frame frame;
    std::unique_ptr<TestImage> img;
};

TEST_F(FamilyCompute, DiameterGroupsOnAGaussian) {
    LoadGaussian(200.3, 160.2, 30, 20);
    for (int16_t key : {1025, 1026, 1027, 1028, 1281, 1537, 1538, 1539}) Switch(key, true);
    ASSERT_EQ(Group(1024), 0);
    ASSERT_EQ(Group(1280), 0);
    ASSERT_EQ(Group(1536), 0);
    const double clip = sim::GaussianClipDiameter(30, 20, 0.865) * 5;
    EXPECT_NEAR(GetResult(1025).Scalar.Raw, clip, 0.01 * clip);
    const CalcResult widths = GetResult(1027);
    EXPECT_NEAR(widths.Pair.Raw[0], 600, 6);
    EXPECT_NEAR(widths.Pair.Raw[1], 400, 4);
    EXPECT_NEAR(GetResult(1028).Scalar.Raw, 2 * std::sqrt(2.0) * std::hypot(30.0, 20.0) * 5, 7);
    // DiamPower and DiamDiverg share the search and the default fraction.
    EXPECT_EQ(GetResult(1026).Scalar.Raw, GetResult(1281).Scalar.Raw);
    EXPECT_GT(GetResult(1026).Scalar.Raw, 0);
    const CalcResult knife = GetResult(1537), slit = GetResult(1538);
    EXPECT_NEAR(knife.Pair.Raw[0], sim::GaussianKnifeEdgeDiameter(30, 0.84) * 5, 3);
    EXPECT_NEAR(knife.Pair.Raw[1], sim::GaussianKnifeEdgeDiameter(20, 0.84) * 5, 2);
    EXPECT_NEAR(slit.Pair.Raw[0], sim::GaussianSlitDiameter(30, 0.865) * 5, 3);
    EXPECT_NEAR(GetResult(1539).Scalar.Raw, slit.Pair.Raw[1] / slit.Pair.Raw[0], 1e-5);
    // Formatted in millimetres with three decimals.
    char text[40];
    std::snprintf(text, sizeof text, "%.3f, %.3f", widths.Pair.Raw[0] * 0.001f, widths.Pair.Raw[1] * 0.001f);
    EXPECT_STREQ(widths.Pair.Text, text);
}

// DiamPower and DiamDiverg each search with their own fraction; the
// divergence shows as an angle through its unit's factor, which the program
// sets from the focal length (mrad = diameter / focal length x 1000).
TEST_F(FamilyCompute, DivergenceFromItsOwnFractionAndTheFocalLength) {
    LoadGaussian(200.4, 159.7, 25, 25);
    CalcItem diverg = GetItem(1281);
    diverg.CalcOn = 1;
    diverg.Param0.Value = 0.5f;
    const float focalLength = 200000.0f;  // micrometres
    diverg.Unit.FactorX = diverg.Unit.FactorY = 1000.0f / focalLength;
    SetItem(diverg);
    ASSERT_EQ(Group(1024), 0);
    ASSERT_EQ(Group(1280), 0);
    const float power = GetResult(1026).Scalar.Raw;
    const CalcResult d = GetResult(1281);
    const double half = sim::GaussianEnclosedDiameter(25, 0.5) * 5, most = sim::GaussianEnclosedDiameter(25, 0.865) * 5;
    EXPECT_NEAR(d.Scalar.Raw, half, 5.0) << "within one pixel";
    EXPECT_NEAR(power, most, 5.0);
    EXPECT_NEAR(d.Scalar.Display, half / focalLength * 1000, 5.0 / focalLength * 1000);
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", double(d.Scalar.Raw * (1000.0f / focalLength)));
    EXPECT_STREQ(d.Scalar.Text, text);
}

// The divergence takes the aperture diameter's search only for the frame
// and the fraction that search was for: a new frame in the same pixels,
// counted by group 1, is searched afresh.
TEST_F(FamilyCompute, DivergenceNeverTakesTheSearchOfAnotherFrame) {
    LoadGaussian(200.3, 160.2, 30, 20);
    for (int16_t key : {1026, 1281}) Switch(key, true);
    ASSERT_EQ(Group(1024), 0);
    ASSERT_EQ(Group(1280), 0);
    const float first = GetResult(1026).Scalar.Raw;
    EXPECT_EQ(GetResult(1281).Scalar.Raw, first);
    // A wider beam into the same pixel buffer; group 4 is not computed again.
    const uint16_t* pixels = img->rec.Pixels;
    img->Load(sim::Generate(GaussianBeam(400, 320, 200.3, 160.2, 45, 30, 0)));
    ASSERT_EQ(img->rec.Pixels, pixels);
    ASSERT_EQ(Group(256), 0);
    ASSERT_EQ(Group(1280), 0);
    const float wider = GetResult(1281).Scalar.Raw;
    EXPECT_GT(wider, first * 1.3f);
    // The same once more, now without anything kept: the same answer.
    ASSERT_EQ(Group(1280), 0);
    EXPECT_EQ(GetResult(1281).Scalar.Raw, wider);
    // A fraction of its own is its own search.
    ASSERT_EQ(Group(1024), 0);
    CalcItem diverg = GetItem(1281);
    diverg.Param0.Value = 0.5f;
    SetItem(diverg);
    ASSERT_EQ(Group(1280), 0);
    EXPECT_LT(GetResult(1281).Scalar.Raw, GetResult(1026).Scalar.Raw * 0.8f);
}

// The percent-of-peak diameter with a fluence threshold: the threshold in
// the peak power density item's unit becomes a count level.
TEST_F(FamilyCompute, FluenceThresholdInThePowerDensityUnit) {
    LoadGaussian(200.2, 160.3, 22, 22);
    img->rec.ScaleFactor = 2.0f;
    img->rec.PowerPerCount = 0.001f;
    // level = 5 x 5 x t x 2 x 2 / (0.001 x 100,000) = t for the unit 403.
    struct Case {
        int16_t unit;
        double threshold;
    };
    CalcItem peak = GetItem(1025);
    peak.CalcOn = 1;
    peak.FluenceOn = 1;
    for (const Case c : {Case{403, 1000}, Case{402, 1.0e6}, Case{401, 1.0e9}, Case{404, 1}}) {
        SCOPED_TRACE(c.unit);
        CalcItem density = GetItem(515);
        density.Unit.UnitId = c.unit;
        SetItem(density);
        peak.FluenceVal = c.threshold;
        SetItem(peak);
        ASSERT_EQ(Group(1024), 0);
        // Pixels at or above 1,000 counts of a 40,000-count Gaussian.
        const double expected = 2 * 22 * std::sqrt(2 * std::log(40000.0 / 1000)) * 5;
        EXPECT_NEAR(GetResult(1025).Scalar.Raw, expected, 0.01 * expected);
    }
    // Another unit gives a level of 0: every pixel counts, wider than the frame.
    CalcItem density = GetItem(515);
    density.Unit.UnitId = 302;
    SetItem(density);
    ASSERT_EQ(Group(1024), 0);
    EXPECT_EQ(GetResult(1025).Scalar.Raw, kInvalid);
}

TEST_F(FamilyCompute, ItemsSwitchedOffKeepTheirResults) {
    LoadGaussian(200, 160, 20, 20);
    ASSERT_EQ(Group(1024), 0);  // only DiamPower is on by default
    EXPECT_GT(GetResult(1026).Scalar.Raw, 0);
    EXPECT_EQ(GetResult(1027).Pair.Raw[0], 0);
    EXPECT_EQ(GetResult(1025).Scalar.Raw, 0);
    Switch(1026, false);
    const float before = GetResult(1026).Scalar.Raw;
    LoadGaussian(200, 160, 30, 30);
    ASSERT_EQ(Group(1024), 0);
    EXPECT_EQ(GetResult(1026).Scalar.Raw, before);
    EXPECT_EQ(Group(1024 + 3), 0) << "a group key with an item byte is the group";
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 1792 + 256 * 6, &img->rec), 3) << "group 13";
}

TEST_F(FamilyCompute, FluenceThresholdOfZeroCountsEveryPixel) {
    LoadGaussian(200, 160, 20, 20);
    CalcItem peak = GetItem(1025);
    peak.CalcOn = 1;
    peak.FluenceOn = 1;
    peak.FluenceVal = 0.0;
    SetItem(peak);
    ASSERT_EQ(Group(1024), 0);
    EXPECT_EQ(GetResult(1025).Scalar.Raw, kInvalid);
    EXPECT_STREQ(GetResult(1025).Scalar.Text, "Invalid");
}

TEST_F(FamilyCompute, EmptyAndSaturatedFrames) {
    // A black frame: second moments 0, enclosed power 0, knife and slit 0,
    // aspect invalid, power figures with an invalid area.
    Load(DarkBeam(200, 160));
    for (int16_t key : {1026, 1027, 1028, 1537, 1538, 1539, 513, 514, 515}) Switch(key, true);
    ASSERT_EQ(Group(1024), 0);
    ASSERT_EQ(Group(1536), 0);
    ASSERT_EQ(Group(512), 0);
    EXPECT_EQ(GetResult(1027).Pair.Raw[0], 0);
    EXPECT_EQ(GetResult(1028).Scalar.Raw, 0);
    EXPECT_EQ(GetResult(1026).Scalar.Raw, 0);
    EXPECT_EQ(GetResult(1537).Pair.Raw[0], 0);
    EXPECT_EQ(GetResult(1538).Pair.Raw[1], 0);
    EXPECT_EQ(GetResult(1539).Scalar.Raw, kInvalid);
    EXPECT_EQ(GetResult(513).Scalar.Raw, 0);
    EXPECT_EQ(GetResult(514).Scalar.Raw, kInvalid);

    // A saturated beam: a flat top at full scale still measures.
    Load(GaussianBeam(300, 300, 150, 150, 25, 25, 0, 200000));
    ASSERT_EQ(img->rec.PeakValue, 65535);
    Switch(1025, true);
    ASSERT_EQ(Group(1024), 0);
    ASSERT_EQ(Group(512), 0);
    const float area = GetResult(514).Scalar.Raw;
    EXPECT_NEAR(area, img->rec.TotalCounts / 65535.0 * 25, 1e-3 * area);
    EXPECT_GT(GetResult(1027).Pair.Raw[0], 4 * 25 * 5);  // clipped: wider than the unclipped Gaussian
    // The second moments are those of the clipped frame as recorded.
    double sum = 0, sxx = 0, syy = 0, mx = 0, my = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const double v = frame.Pixels[size_t(y) * 300 + x];
            sum += v;
            mx += v * x;
            my += v * y;
        }
    mx /= sum;
    my /= sum;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const double v = frame.Pixels[size_t(y) * 300 + x];
            sxx += v * (x - mx) * (x - mx);
            syy += v * (y - my) * (y - my);
        }
    const CalcResult widths = GetResult(1027);
    EXPECT_NEAR(widths.Pair.Raw[0], 4 * std::sqrt(sxx / sum) * 5, 0.005 * widths.Pair.Raw[0]);
    EXPECT_NEAR(widths.Pair.Raw[1], 4 * std::sqrt(syy / sum) * 5, 0.005 * widths.Pair.Raw[1]);
    // The clip level is taken from the recorded peak, 65,535: the edge lies
    // where the unclipped beam of 200,000 counts falls to that level.
    const int level = 65535 - int(std::trunc(65535 * 0.865f + 0.5));
    const double clip = 2 * 25 * std::sqrt(2 * std::log(200000.0 / level)) * 5;
    EXPECT_NEAR(GetResult(1025).Scalar.Raw, clip, 0.01 * clip);
    // The peak power density is the recorded full scale.
    Switch(515, true);
    ASSERT_EQ(Group(512), 0);
    EXPECT_EQ(GetResult(515).Scalar.Raw, 65535.0f);
}

TEST_F(FamilyCompute, CentroidNearTheImageEdge) {
    LoadGaussian(6, 160, 12, 12);
    Switch(1027, true);
    ASSERT_EQ(Group(1024), 0);
    EXPECT_EQ(GetResult(1026).Scalar.Raw, 0) << "the start box leaves the image";
    EXPECT_GT(GetResult(1027).Pair.Raw[0], 0) << "the moments still measure the part inside";
}

TEST_F(FamilyCompute, ApertureFollowsTheDiameterItTracks) {
    LoadGaussian(200, 160, 30, 20);
    Switch(1027, true);
    img->aperture.PosTrack = 1027;
    ASSERT_EQ(Group(1024), 0);
    const CalcResult w = GetResult(1027);
    EXPECT_EQ(img->aperture.ShapeBlock.Width, w.Pair.Raw[0]);
    EXPECT_EQ(img->aperture.ShapeBlock.Height, w.Pair.Raw[1]);
    img->aperture.ShapeBlock.EqualSides = -1;
    ASSERT_EQ(Group(1024, false), 0) << "command 12 tracks the size as well";
    EXPECT_EQ(img->aperture.ShapeBlock.Height, w.Pair.Raw[0]);

    // The aspect ratio is not a size: the aperture keeps it.
    img->aperture.ShapeBlock.EqualSides = 0;
    img->aperture.ShapeBlock.Width = 123;
    img->aperture.ShapeBlock.Height = 456;
    img->aperture.PosTrack = 1539;
    Switch(1539, true);
    ASSERT_EQ(Group(1536), 0);
    EXPECT_EQ(img->aperture.ShapeBlock.Width, 123);
    EXPECT_EQ(img->aperture.ShapeBlock.Height, 456);

    // An invalid diameter lifts the aperture to its minimum of 10 pixels.
    CalcItem peak = GetItem(1025);
    peak.CalcOn = 1;
    peak.FluenceOn = 1;
    SetItem(peak);
    img->aperture.PosTrack = 1025;
    ASSERT_EQ(Group(1024), 0);
    EXPECT_EQ(img->aperture.ShapeBlock.Width, 50);
    EXPECT_EQ(img->aperture.ShapeBlock.Height, 50);
    // An item switched off leaves the aperture alone.
    Switch(1025, false);
    img->aperture.ShapeBlock.Width = 777;
    ASSERT_EQ(Group(1024), 0);
    EXPECT_EQ(img->aperture.ShapeBlock.Width, 777);
}

TEST_F(FamilyCompute, TurnedCrosshairSweepsTheKnifeEdge) {
    LoadGaussian(200, 160, 30, 12, 25);
    img->crosshair.PosTrack = 258;  // follow the centroid
    img->crosshair.Angle = 25;
    ASSERT_EQ(Group(256), 0);  // crosshair to the centroid, profile lines through it
    Switch(1537, true);
    ASSERT_EQ(Group(1536), 0);
    const CalcResult k = GetResult(1537);
    EXPECT_NEAR(k.Pair.Raw[0], sim::GaussianKnifeEdgeDiameter(30, 0.84) * 5, 12);
    EXPECT_NEAR(k.Pair.Raw[1], sim::GaussianKnifeEdgeDiameter(12, 0.84) * 5, 12);
}

TEST_F(FamilyCompute, GroupStatisticsAddEachItemSwitchedOn) {
    LoadGaussian(200, 160, 20, 20);
    Switch(1027, true);
    ASSERT_EQ(Group(1024), 0);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 1024), 0);
    EXPECT_EQ(GetResult(1026).Scalar.Count, 1);
    EXPECT_EQ(GetResult(1027).Pair.Count, 1);
    EXPECT_EQ(GetResult(1025).Scalar.Count, 0);
    EXPECT_EQ(GetResult(1028).Scalar.Count, 0);
}

TEST_F(FamilyCompute, PowerGroup) {
    LoadGaussian(200, 160, 20, 20);
    img->rec.PowerPerCount = 0.5f;
    Switch(514, true);
    Switch(515, true);
    ASSERT_EQ(Group(512), 0);
    EXPECT_FLOAT_EQ(GetResult(513).Scalar.Raw, img->rec.TotalCounts * 0.5f);
    EXPECT_EQ(GetResult(515).Scalar.Raw, float(img->rec.PeakValue));
    EXPECT_NEAR(GetResult(514).Scalar.Raw, double(img->rec.TotalCounts) / img->rec.PeakValue * 25, 1e-2);
    // With all three off nothing changes.
    for (int16_t key : {513, 514, 515}) Switch(key, false);
    img->rec.PowerPerCount = 7;
    ASSERT_EQ(Group(512), 0);
    EXPECT_FLOAT_EQ(GetResult(513).Scalar.Raw, img->rec.TotalCounts * 0.5f);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 512), 0);
    EXPECT_EQ(GetResult(513).Scalar.Count, 0);
}

TEST_F(FamilyCompute, EllipseTurnsTheCrosshairAndSizesTheAperture) {
    LoadGaussian(200, 160, 36, 14, 100);
    Switch(1794, true);
    img->crosshair.AngleTrack = 1794;
    img->crosshair.FixedAngle = 33;
    img->aperture.PosTrack = 1793;
    ASSERT_EQ(Group(1792), 0);
    const float angle = GetResult(1794).Scalar.Raw;
    EXPECT_NEAR(angle, 100, 1.0);
    const CalcResult axes = GetResult(1793);
    EXPECT_NEAR(axes.Pair.Raw[0], 4 * 36 * 5, 0.03 * 4 * 36 * 5);
    EXPECT_NEAR(GetResult(1795).Scalar.Raw, axes.Pair.Raw[1] / axes.Pair.Raw[0], 1e-5);
    // Folded into (-45, 45]: an ellipse at 100 degrees turns the crosshair to 10.
    EXPECT_NEAR(img->crosshair.Angle, angle - 90, 0.01);
    EXPECT_EQ(img->aperture.Angle, img->crosshair.Angle);
    EXPECT_FLOAT_EQ(img->rec.HorzLine.Slope, float(-std::tan(img->crosshair.Angle * 3.1415927 / 180)));
    // Between 45 and 135 degrees the major axis runs up the aperture.
    EXPECT_EQ(img->aperture.ShapeBlock.Width, axes.Pair.Raw[1]);
    EXPECT_EQ(img->aperture.ShapeBlock.Height, axes.Pair.Raw[0]);

    // Not tracking: the crosshair takes its fixed angle.
    img->crosshair.AngleTrack = 0;
    ASSERT_EQ(Group(1792), 0);
    EXPECT_EQ(img->crosshair.Angle, 33);
    // All items off: no computation, no tracking.
    Switch(1794, false);
    img->crosshair.Angle = 5;
    ASSERT_EQ(Group(1792), 0);
    EXPECT_EQ(img->crosshair.Angle, 5);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 1792), 0);
    EXPECT_EQ(GetResult(1793).Pair.Count, 0);
}

TEST_F(FamilyCompute, InvalidEllipseLeavesTheCrosshairAtItsFixedAngle) {
    Load(DarkBeam(100, 100));
    Switch(1793, true);
    img->crosshair.AngleTrack = 1794;
    img->crosshair.FixedAngle = 12;
    img->aperture.PosTrack = 1793;
    ASSERT_EQ(Group(1792), 0);
    EXPECT_EQ(GetResult(1794).Scalar.Raw, kInvalid);
    EXPECT_EQ(GetResult(1795).Scalar.Raw, kInvalid);
    EXPECT_EQ(img->crosshair.Angle, 12);
    EXPECT_EQ(img->aperture.ShapeBlock.Width, 50);  // lifted to the minimum size
    EXPECT_EQ(img->aperture.ShapeBlock.Height, 50);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 1792), 0);
    EXPECT_EQ(GetResult(1794).Scalar.Count, 1);
}

TEST_F(FamilyCompute, GaussianFitThroughTheCrosshair) {
    sim::BeamSpec s = GaussianBeam(640, 480, 322.4, 238.7, 40, 25, 0, 45000);
    s.GaussianNoise = 150;
    s.Seed = 3;
    for (int16_t key : {2049, 2050, 2051, 2052, 2053, 2054, 2055}) Switch(key, false);  // the group fits regardless
    img.reset();
    frame = sim::Generate(s);
    img = std::make_unique<TestImage>(640, 480, 5.0f, 5.0f);
    img->Load(frame);
    img->crosshair.PosTrack = 257;  // follow the peak
    ASSERT_EQ(Group(256), 0);
    img->aperture.PosTrack = 2054;
    ASSERT_EQ(Group(2048), 0);
    const CalcResult centre = GetResult(2052), diameter = GetResult(2054), peak = GetResult(2053);
    EXPECT_NEAR(centre.Pair.Raw[0], 322.4 * 5, 0.01 * 322.4 * 5);
    EXPECT_NEAR(centre.Pair.Raw[1], 238.7 * 5, 0.01 * 238.7 * 5);
    EXPECT_NEAR(diameter.Pair.Raw[0], 4 * 40 * 5, 0.01 * 4 * 40 * 5);
    EXPECT_NEAR(diameter.Pair.Raw[1], 4 * 25 * 5, 0.01 * 4 * 25 * 5);
    EXPECT_NEAR(peak.Pair.Raw[0], 45000, 0.02 * 45000);
    EXPECT_GT(GetResult(2051).Pair.Raw[0], 0.9f);
    EXPECT_LT(GetResult(2055).Pair.Raw[0], 0.05f);
    EXPECT_EQ(img->aperture.ShapeBlock.Width, diameter.Pair.Raw[0]);
    EXPECT_EQ(img->aperture.ShapeBlock.Height, diameter.Pair.Raw[1]);

    // Command 7 on 2049 copies the fitted horizontal profile record.
    ProfileRecord fitted{};
    ASSERT_EQ(Call(gnCM_GET_RESULT, 0, 2049, &fitted), 0);
    EXPECT_EQ(fitted.Count, 640);
    EXPECT_EQ(fitted.Kind, 1);
    ASSERT_NE(fitted.Values, nullptr);
    EXPECT_EQ(fitted.Positions, nullptr);
    EXPECT_NEAR(fitted.Values[322], 45000, 0.02 * 45000);
    ProfileRecord vertical{};
    ASSERT_EQ(Call(gnCM_GET_RESULT, 0, 2050, &vertical), 0);
    EXPECT_EQ(vertical.Count, 480);
    EXPECT_EQ(vertical.Kind, 2);
    // Commands 8 and 9 on a profile item do nothing; 10 refuses it.
    EXPECT_EQ(Call(gnCM_RESET_STATS, 0, 2049), 0);
    EXPECT_EQ(Call(gnCM_RECALC_RESULT, reinterpret_cast<intptr_t>(&img->rec), 2049, &fitted), 0);
    CalcResult pair{};
    pair.Kind = ResultPair;
    EXPECT_EQ(Call(gnCM_ADD_STATS, 0, 2049, &pair), 2);
    EXPECT_EQ(Call(gnCM_ADD_STATS, 0, 2054, &pair), 0);
    EXPECT_EQ(GetResult(2054).Pair.Count, 1);
}

TEST_F(FamilyCompute, GaussianFitStatisticsAndMissingCrosshair) {
    LoadGaussian(200, 160, 25, 25);
    ASSERT_EQ(Group(2048), 0);
    const CalcResult before = GetResult(2054);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 2048), 0);
    for (int16_t key = 2051; key <= 2055; ++key) EXPECT_EQ(GetResult(key).Pair.Count, 1) << key;
    // Only the roughness on: no statistics.
    for (int16_t key = 2049; key <= 2054; ++key) Switch(key, false);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 2048), 0);
    EXPECT_EQ(GetResult(2051).Pair.Count, 1);
    // Without a crosshair nothing is fitted and the results stay.
    img->rec.Crosshair = nullptr;
    LoadGaussian(100, 100, 10, 10);
    img->rec.Crosshair = nullptr;
    ASSERT_EQ(Group(2048), 0);
    EXPECT_EQ(GetResult(2054).Pair.Raw[0], before.Pair.Raw[0]);
}

// A crosshair left of or above the image converts to a negative pixel: the
// profiles are taken through the first column and row, never before them.
TEST_F(FamilyCompute, GaussianFitWithTheCrosshairOffTheNegativeSide) {
    Load(GaussianBeam(200, 160, 40, 30, 15, 12, 0, 40000));
    img->crosshair.X = -22;  // pixel -4
    img->crosshair.Y = 30 * 5;
    img->crosshair.Angle = 0;
    ASSERT_EQ(Group(2048), 0);
    ProfileRecord vertical{};
    ASSERT_EQ(Call(gnCM_GET_RESULT, 0, 2050, &vertical), 0);
    EXPECT_EQ(vertical.Count, 160);
    // The horizontal profile along row 30 still sees the beam.
    EXPECT_NEAR(GetResult(2052).Pair.Raw[0], 40 * 5, 0.01 * 40 * 5);
    img->crosshair.X = 40 * 5;
    img->crosshair.Y = -1000;
    ASSERT_EQ(Group(2048), 0);
    EXPECT_NEAR(GetResult(2052).Pair.Raw[1], 30 * 5, 0.01 * 30 * 5) << "the vertical profile along column 40";
    // Turned, the profiles start from the same first row.
    img->crosshair.Angle = 20;
    ASSERT_EQ(Group(2048), 0);
    EXPECT_NE(GetResult(2051).Pair.Raw[1], kInvalid);
}

TEST_F(FamilyCompute, GaussianFitOfAnEmptyProfileIsInvalid) {
    Load(DarkBeam(200, 160));
    ASSERT_EQ(Group(2048), 0);
    for (int16_t key = 2051; key <= 2055; ++key) {
        EXPECT_EQ(GetResult(key).Pair.Raw[0], kInvalid) << key;
        EXPECT_EQ(GetResult(key).Pair.Raw[1], kInvalid) << key;
    }
    ProfileRecord fitted{};
    ASSERT_EQ(Call(gnCM_GET_RESULT, 0, 2049, &fitted), 0);
    for (int i = 0; i < fitted.Count; ++i) ASSERT_EQ(fitted.Values[i], 0) << i;
}

TEST_F(FamilyCompute, UniformityOfATopHat) {
    const sim::BeamSpec hat = TopHatBeam(300, 240, 150, 120, 70, 30000);
    Load(hat);
    // A circular aperture of 40 pixels inside the hat.
    img->crosshair.X = 150 * 5;
    img->crosshair.Y = 120 * 5;
    img->aperture.Shape = 0;
    img->aperture.ShapeBlock.Width = img->aperture.ShapeBlock.Height = 200;
    Switch(2561, true);
    Switch(2563, false);
    Switch(2817, true);
    ASSERT_EQ(Group(2304), 0);
    ASSERT_EQ(Group(2560), 0);
    ASSERT_EQ(Group(2816), 0);
    ASSERT_EQ(Group(3072), 0);
    EXPECT_FLOAT_EQ(GetResult(2305).Scalar.Raw, 1.0f);
    const CalcResult levels = GetResult(2561);
    EXPECT_EQ(levels.Triple.Raw[0], 30000);
    EXPECT_EQ(levels.Triple.Raw[1], 30000);
    EXPECT_EQ(levels.Triple.Raw[2], 30000);
    EXPECT_EQ(GetResult(2562).Pair.Raw[0], 0);
    EXPECT_EQ(GetResult(2562).Pair.Raw[1], 30000);
    // The aperture passes its share of the hat.
    EXPECT_NEAR(GetResult(2563).Scalar.Raw, (20.0 * 20) / (70.0 * 70), 0.02);
    const CalcResult image = GetResult(2817);
    EXPECT_EQ(image.Triple.Raw[0], 0);
    EXPECT_NEAR(image.Triple.Raw[1], img->rec.TotalCounts / (300.0 * 240), 1e-2);
    EXPECT_EQ(image.Triple.Raw[2], 30000);
    // Flat top: computed though every item is off.
    EXPECT_NEAR(GetResult(3077).Scalar.Raw, sim::TopHatArea(hat) * 25, 0.01 * sim::TopHatArea(hat) * 25);
    EXPECT_EQ(GetResult(3078).Scalar.Raw, 30000);
    EXPECT_EQ(GetResult(3075).Scalar.Raw, 1);
    EXPECT_EQ(GetResult(3073).Scalar.Raw, 0);
    EXPECT_EQ(GetResult(3076).Scalar.Raw, 0);
    // AperPower alone on adds the whole aperture group to the statistics.
    Switch(2561, false);
    Switch(2563, true);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 2560), 0);
    EXPECT_EQ(GetResult(2561).Triple.Count, 1);
    EXPECT_EQ(GetResult(2562).Pair.Count, 1);
    EXPECT_EQ(GetResult(2563).Scalar.Count, 1);
    ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 3072), 0);
    EXPECT_EQ(GetResult(3073).Scalar.Count, 0) << "no flat-top item on";
}

TEST_F(FamilyCompute, FlatTopThresholdAboveOneAndNoAperture) {
    LoadGaussian(200, 160, 20, 20);
    CalcGroup g{};
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 3072, &g), 0);
    g.Param0.Value = 1.5f;
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_SET, 3072, &g), 0);
    ASSERT_EQ(Group(3072), 0);
    EXPECT_EQ(GetResult(3077).Scalar.Raw, 0);
    EXPECT_EQ(GetResult(3073).Scalar.Raw, 0);
    // Aperture of no shape: nothing to measure in it.
    img->aperture.Shape = 4;
    ASSERT_EQ(Group(2560), 0);
    EXPECT_EQ(GetResult(2563).Scalar.Raw, kInvalid);
    EXPECT_EQ(GetResult(2561).Triple.Raw[1], kInvalid);
    img->rec.Aperture = nullptr;
    ASSERT_EQ(Group(2560), 0);
    EXPECT_EQ(GetResult(2562).Pair.Raw[0], kInvalid);
    EXPECT_EQ(Group(3584), 3) << "group 14";
}

TEST_F(FamilyCompute, RemoteQueryThroughTheEntry) {
    const uint16_t px[] = {11, 12, 13, 14};
    const int16_t dims[] = {2, 2}, point[] = {1, 0};
    ASSERT_EQ(calcImageProfRS232(nullptr, px, dims, 2, point), 1);
    std::vector<char> reply(7680, 'z');
    EXPECT_EQ(Call(gnCM_REMOTE_QUERY, reinterpret_cast<intptr_t>(reply.data()), 1, const_cast<char*>("BDIPV?")), 1);
    EXPECT_STREQ(reply.data(), "12,14\n");
    EXPECT_EQ(Call(gnCM_REMOTE_QUERY, reinterpret_cast<intptr_t>(reply.data()), 1, const_cast<char*>("XY")), 0);
}

}  // namespace
}  // namespace calctest
