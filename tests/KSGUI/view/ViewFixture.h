// The view commands against the real display library on a window in memory,
// over the capture pipeline in Demo, with the view records at their
// defaults and a 1280 x 1024 image of 6.7 micrometre pixels.
#pragma once

#include "KSGUI/capture/CaptureFixture.h"
#include "KSGUI/core/ScriptedPorts.h"
#include "capture/Image.h"
#include "core/ViewRecords.h"
#include "mainwin/MainWindow.h"
#include "mainwin/MouseEditing.h"
#include "view/PrintScreen.h"
#include "view/View.h"

namespace test {

class ViewFixture : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        StartPipeline();
        if (HasFatalFailure()) return;
        View::ResetViewCommands();
        MouseEdit::ResetMouseEditing();
        // The records as the program starts with them: fields without a
        // default hold 0.
        View::Plot = {};
        View::Crosshair = {};
        View::Profile = View::RefProfile = View::FitProfile = {};
        View::Aperture = View::Inclusion = View::PolarTarget = {};
        View::RefPoint = {};
        for (ApertureShape& shape : View::ApertureShapes) shape = {};
        PrintScreen::SetDefaultViewSettings(1280, 1024);
        View::InitZoomTable();
        UsePixels(6.7f);
        // The library takes the records as start-up sends them.
        PrintScreen::SendViewSettings();
        // The overlays are drawn (the view text's graphics on).
        ViewTextSpec text{};
        text.ShowGraphics = 1;
        ZerudeHandler(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&text));
        ASSERT_EQ(Capture::Links().InitViewPlot(Image::CurrentImage), 0);
    }
    void TearDown() override {
        View::ResetViewCommands();
        MouseEdit::ResetMouseEditing();
        CaptureFixture::TearDown();
    }

    // A full image of square pixels of that size.
    static void UsePixels(float micrometres) {
        ImageRecord& im = Image::CurrentImage;
        im.PixelWidth = im.PixelHeight = micrometres;
        im.SizeX = float(im.Width) * micrometres;
        im.SizeY = float(im.Height) * micrometres;
    }

    static bool Pressed(const std::string& key) { return MainWindow::State().Button(key).Pressed; }
    static bool Enabled(const std::string& key) { return MainWindow::State().Button(key).Enabled; }

    ScriptedUi Ui;
};

}  // namespace test
