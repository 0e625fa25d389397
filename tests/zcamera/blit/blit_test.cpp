// Drawing a camera's display frame into a drawing context and a window.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

#include "ZTestDoubles.h"

namespace {

using ztest::Eventually;
using ztest::Rig;

TEST(Blit, TheFrameStretchedIntoAContext) {
    Rig rig("zcam-blit", {0x8640});
    zcam::ZCameraImpl camera(0, nullptr, 0);
    ASSERT_TRUE(camera.IsInitialised());
    camera.SetCaptureTimeout(2000);
    camera.StartCapture();
    // Left half bright (16383: 255 at 14 bits), right half dark.
    std::vector<uint16_t> frame(320 * 256);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 320) < 160 ? 16383 : 0;
    ASSERT_TRUE(rig.Feed(frame));
    ASSERT_TRUE(Eventually([&] { return camera.GetValue(0, 0) == 16383; }));
    camera.StopCapture();

    wxBitmap target(200, 100, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxBLUE_BRUSH);
        dc.Clear();
        camera.Blit(&dc, 20, 10, 160, 80, 1);
    }
    const wxImage shown = target.ConvertToImage();
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        shown.SaveFile(std::string(out) + "/zcamera_blit.png", wxBITMAP_TYPE_PNG);
    EXPECT_EQ(shown.GetRed(40, 50), 255);  // bright half, grey palette
    EXPECT_EQ(shown.GetBlue(40, 50), 255);
    EXPECT_EQ(shown.GetGreen(40, 50), 255);
    EXPECT_EQ(shown.GetRed(150, 50), 0);  // dark half
    EXPECT_EQ(shown.GetBlue(150, 50), 0);
    EXPECT_EQ(shown.GetBlue(5, 5), 255);  // outside the rectangle: untouched
    EXPECT_EQ(shown.GetRed(5, 5), 0);
    EXPECT_EQ(shown.GetBlue(190, 95), 255);

    // The hue palette: the bright half is no longer grey.
    camera.SetColourMode(1);
    {
        std::lock_guard lock(camera.CameraLock());
        camera.ProcessIdleFrame();
    }
    wxBitmap hue(160, 80, 24);
    {
        wxMemoryDC dc(hue);
        camera.Blit(&dc, 0, 0, 160, 80, 1);
    }
    const wxImage h = hue.ConvertToImage();
    EXPECT_FALSE(h.GetRed(10, 10) == h.GetGreen(10, 10) && h.GetGreen(10, 10) == h.GetBlue(10, 10));

    // Into a window: no failure, and nothing drawn for an empty rectangle.
    auto* window = new wxFrame(nullptr, wxID_ANY, "zcamera", wxDefaultPosition, wxSize(200, 120));
    window->Show();
    camera.Blit(window, 0, 0, 160, 80, 0);
    camera.Blit(window, 0, 0, 0, 80, 0);
    camera.Blit(nullptr, 0, 0, 10, 10, 1);
    window->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "wx could not start (no display?)\n");
        return 1;
    }
    wxImage::AddHandler(new wxPNGHandler);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
