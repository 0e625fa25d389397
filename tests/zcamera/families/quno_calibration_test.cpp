// The QUNO calibration filter driven frame by frame on a QUNO camera: its
// phases and their counts, the FID trim against the dark band, the
// pedestal, the switches, the recalibration by interval and by drift.
#include <gtest/gtest.h>

#include "FamilyRig.h"
#include "zcamera/filters/QUNOCalibration.h"

namespace {

using zcam::QUNOCalibration;
using zcam::QUNOParms;
using ztest::FamilyRig;

std::unique_ptr<QUNOParms> Frames(int frames) {
    auto p = std::make_unique<QUNOParms>();
    p->frames = frames;
    return p;
}

struct Calibrating {
    Calibrating(const char* name, uint16_t product, std::unique_ptr<QUNOParms> parms)
        : r(name, {product}), filter(std::move(parms)) {
        filter.Camera = &r.Camera();
        filter.Initialise();
    }
    size_t Pixels() { return size_t{r.Camera().GetWidth()} * r.Camera().GetHeight(); }
    // One frame of a constant value through the filter.
    // Under the camera lock, as the capture thread runs the filters.
    void Frame(uint16_t value) {
        std::lock_guard lock(r.Camera().CameraLock());
        uint16_t* f = r.Camera().GetFrame();
        std::fill(f, f + Pixels(), value);
        filter.Process();
    }
    void Frames(int n, uint16_t value) {
        for (int i = 0; i < n; ++i) Frame(value);
    }
    uint16_t Shown(size_t i = 1000) {
        std::lock_guard lock(r.Camera().CameraLock());
        return r.Camera().GetFrame()[i];
    }
    uint32_t Fid() {
        uint32_t fid = 0;
        ZC_QUNOGetFID(&r.Camera(), &fid);
        return fid;
    }
    FamilyRig r;
    QUNOCalibration filter;
};

TEST(QunoCalibration, IntervalOf150IsTwoHundredAndTheReferenceIsShownAfterARecalibration) {
    Calibrating k("zcam-qcal-interval", 0x8118, Frames(150));
    k.Frame(8000);
    EXPECT_EQ(k.Shown(), 0) << "nothing captured yet: the first calibration shows black";
    uint32_t open = 1;
    EXPECT_EQ(ZC_GetShutter(&k.r.Camera(), &open), 0u);
    EXPECT_EQ(open, 0u) << "the shutter closes for the calibration";
    k.Frames(166, 8000);
    EXPECT_EQ(k.filter.FrameCounter(), 167u);
    EXPECT_EQ(ZC_GetShutter(&k.r.Camera(), &open), 0u);
    EXPECT_EQ(open, 1u) << "opened after the faulty-pixel count";
    k.Frames(33, 8000);
    EXPECT_EQ(k.filter.FrameCounter(), 200u);
    EXPECT_EQ(k.filter.Status(), "Recalibrating every 200/200 frames...");
    EXPECT_FALSE(k.filter.ReferenceCaptured());
    k.Frame(5555);  // the frame that brings the counter to 201
    EXPECT_EQ(k.filter.FrameCounter(), 0u);
    EXPECT_TRUE(k.filter.ReferenceCaptured());
    k.Frame(7777);
    EXPECT_EQ(k.Shown(), 5555) << "the frame captured at the reset is shown while calibrating";
}

TEST(QunoCalibration, DarkPeaksAtTheBandEdgesLeaveTheFid) {
    Calibrating k("zcam-qcal-fid", 0x8118, Frames(500));
    ASSERT_EQ(ZC_QUNOSetFID(&k.r.Camera(), 2000), 0u);
    k.Frames(101, 8000);
    struct Case {
        uint16_t Dark;
        uint32_t Fid;
    };
    for (const Case& c : {Case{9216, 2000}, Case{7168, 2000}, Case{9217, 1999}, Case{8000, 1999}, Case{7167, 2000}}) {
        k.Frame(c.Dark);
        EXPECT_EQ(k.Fid(), c.Fid) << c.Dark;
    }
}

TEST(QunoCalibration, PedestalIsTheNextThousandTwentyFourAboveTheDeficit) {
    EXPECT_EQ(QUNOCalibration::Pedestal(0), 1024);
    EXPECT_EQ(QUNOCalibration::Pedestal(1023), 1024);
    EXPECT_EQ(QUNOCalibration::Pedestal(1024), 2048);
    Calibrating k("zcam-qcal-pedestal", 0x8118, Frames(500));
    k.Frames(165, 3000);  // the fixed pattern averages to 3000
    k.Frame(1976);        // 1024 below it
    EXPECT_EQ(k.filter.LastPedestal(), 2048);
    k.Frames(1, 3000);
    k.Frame(3000);
    EXPECT_EQ(k.filter.LastPedestal(), 1024);
}

TEST(QunoCalibration, SwitchesToggleByMessageTen) {
    Calibrating k("zcam-qcal-switches", 0x8118, Frames(500));
    EXPECT_EQ(k.filter.Message(10, 2), 0u);
    EXPECT_TRUE(k.filter.MeanFilter());
    EXPECT_EQ(k.filter.Message(10, 2), 0u);
    EXPECT_FALSE(k.filter.MeanFilter()) << "twice leaves it off";
    EXPECT_EQ(k.filter.Message(10, 0), 0u);
    EXPECT_FALSE(k.filter.LineCorrection());
    EXPECT_EQ(k.filter.Message(10, 7), 0u);
    EXPECT_TRUE(k.filter.PixelCorrection());
    EXPECT_EQ(k.filter.Message(11, 0), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

TEST(QunoCalibration, DriftModeCalibratesOnceWithoutATemperatureChange) {
    Calibrating k("zcam-qcal-drift", 0x8117, Frames(0));
    ASSERT_EQ(k.filter.Message(10, 2), 0u);  // the mean filter and the row correction run too
    k.Frames(601, 8000);
    EXPECT_EQ(k.filter.FrameCounter(), 601u) << "the drift check at 600 found no change";
    EXPECT_FALSE(k.filter.ReferenceCaptured());
    EXPECT_EQ(k.filter.Status().rfind("CalTmp = ", 0), 0u) << k.filter.Status();
}

TEST(QunoCalibration, TheFactoriesQueueTheFilter) {
    FamilyRig r("zcam-qcal-factory", {0x8118});
    const uint32_t id = QueueQUNOCalibration(&r.Camera(), 150);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(r.Camera().IsFilterRunning(static_cast<int32_t>(id)));
    const uint32_t twin = ZC_FLT_QueueQUNOCalibration(&r.Camera(), 0);
    EXPECT_NE(twin, 0u);
    EXPECT_NE(twin, id);
    r.Camera().RemImageFilter(static_cast<int32_t>(id));
    r.Camera().RemImageFilter(static_cast<int32_t>(twin));
    EXPECT_EQ(QueueQUNOCalibration(nullptr, 1), 0u);
}

// The camera loses its hardware and is given a smaller window (a working
// frame of that size): the filter leaves the frames alone instead of
// running past them (the sanitizer build catches that).
TEST(QunoCalibration, AWorkingFrameMadeSmallerThanTheCalibrationsPassesUnchanged) {
    Calibrating k("zcam-qcal-smaller", 0x8118, Frames(150));
    k.Frames(3, 8000);
    k.r.Camera().SetInitialised(false);
    k.r.Camera().SetWindowOfInterest(0, 0, 32, 8);
    ASSERT_EQ(k.Pixels(), 256u);
    const uint32_t counted = k.filter.FrameCounter();
    k.Frame(700);
    EXPECT_EQ(k.Shown(0), 700);
    EXPECT_EQ(k.Shown(255), 700);
    EXPECT_EQ(k.filter.FrameCounter(), counted);
}

}  // namespace
