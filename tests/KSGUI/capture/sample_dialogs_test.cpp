// The sample buffer's dialogs headless: Capture Buffer, Sample Number, Clear
// Buffer, the progress window and the image selection; and averaging with
// the real image operations library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SmallFrames.h"
#include "capture/Averaging.h"
#include "capture/BufferDialog.h"
#include "capture/ClearBufferDialog.h"
#include "capture/ImageSelection.h"
#include "capture/ProgressWindow.h"
#include "capture/SampleNumberDialog.h"
#include "core/IniFiles.h"
#include "core/Tools.h"
#include "ksfile32.h"

namespace test {
namespace {

class SampleDialogsTest : public SmallFrames {
protected:
    // The dialogs and the lock flag outlive a single test. The shower and view callbacks capture a
    // test's local variables by reference, so they are taken out here before a later test could
    // call them. The base class goes last.
    void TearDown() override {
        ImageSelection::SetShower(nullptr);
        frmImage().Unload();
        frmProgress().SetView(nullptr);
        gbSettingsLocked = false;
        SmallFrames::TearDown();
    }
    // n samples, sample k holding the value k.
    void StoreSamples(int n) {
        // Value and sample number agree only while the ring has not come round, which is what lets
        // CurrentImageIs(k) identify sample k.
        for (int k = 1; k <= n; ++k) Store(uint16_t(k));
    }
};

// ---- Capture Buffer --------------------------------------------------------

TEST_F(SampleDialogsTest, CaptureBufferOkWithANewSizeEmptiesTheBuffer) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    StoreSamples(5);
    BufferDialog d;
    d.Load();
    EXPECT_EQ(d.SizeText(), "20");
    EXPECT_EQ(d.ScrollMax(), 20);
    // Moving the bar changes the buffer's size setting immediately, but the stored samples are
    // dropped only by OK. That gap is what lets Cancel restore a buffer that still has its
    // contents.
    d.ScrollChange(12);
    EXPECT_EQ(Sample::GetBufferSize(), 12) << "the size changes at once";
    EXPECT_EQ(Sample::GetSampleCount(), 5) << "but the samples stay until OK";
    EXPECT_TRUE(d.BufferChanged());
    // The click is handed the size box's text as it stands, so a number typed but not yet
    // committed is taken into account as well.
    d.Click(BufferDialog::OK, d.SizeText());
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(Sample::GetBufferSize(), 12);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
}

TEST_F(SampleDialogsTest, CancelAfterChoosingAllSamplesKeepsSamplesAndSettings) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    StoreSamples(4);
    BufferDialog d;
    d.Load();
    EXPECT_TRUE(d.WrapTicked());
    // Choosing sequence 1 rules out wrap: the box is cleared and disabled together, though it was
    // ticked on loading.
    d.CalcClick(1);
    EXPECT_EQ(Sample::GetCalcSequence(), 1);
    EXPECT_FALSE(d.WrapEnabled());
    EXPECT_FALSE(d.WrapTicked());
    EXPECT_EQ(Sample::GetSampleCount(), 4) << "choosing does not empty the buffer";
    d.ScrollChange(8);
    // Cancel has several changes to undo at once: the size from 8 to 20, the sequence from 1 to 0,
    // and the wrap setting.
    d.Click(BufferDialog::Cancel, d.SizeText());
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(Sample::GetCalcSequence(), 0);
    EXPECT_TRUE(Sample::GetBufferWrap());
    EXPECT_EQ(Sample::GetBufferSize(), 20);
    EXPECT_EQ(Sample::GetSampleCount(), 4);
    // The count alone would not show that the store had been reopened, so an image is loaded from
    // it as well.
    Sample::NavigateSample(Sample::NavigateFirst);
    EXPECT_TRUE(CurrentImageIs(1)) << "the samples' images are still there";
}

TEST_F(SampleDialogsTest, ARefusedPasswordTurnsOkIntoCancel) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    StoreSamples(3);
    gbSettingsLocked = true;
    BufferDialog d;
    d.Load();
    d.ScrollChange(6);
    // With the settings locked and no password given, OK behaves as Cancel does: the size goes
    // from 6 back to 20 and the three samples stay.
    d.Click(BufferDialog::OK, d.SizeText());
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(Sample::GetBufferSize(), 20);
    EXPECT_EQ(Sample::GetSampleCount(), 3);
}

TEST_F(SampleDialogsTest, OkWithoutWrapMarksTheBufferFullButCountsNoOldRecords) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 10, false);
    StoreSamples(3);
    BufferDialog d;
    d.Load();
    EXPECT_FALSE(d.WrapTicked());
    // Nothing was changed in the dialog, yet OK still sets BufferFull because wrap is off. The
    // count has to stay at 3 and not jump to the ring's 10 slots.
    d.Click(BufferDialog::OK, d.SizeText());
    EXPECT_FALSE(d.BufferChanged());
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    EXPECT_EQ(Sample::GetSampleCount(), 3) << "records of earlier runs are not counted in";
    Capture::SetCaptureState(Capture::Run);
    EXPECT_EQ(Sample::GetSampleCount(), 0) << "the next Run starts empty";
    // Capture is stopped again so that the test does not end in the Run state.
    Capture::SetCaptureState(Capture::Stop);
}

TEST_F(SampleDialogsTest, TheLargeChangeFollowsTheLimitAndTheSizeBoxTakesOnlyNumbers) {
    ScriptedUi ui;
    StartPipeline();
    // The two limits lie on either side of the step: up to 10 a large change moves by 1, and from
    // 11 it moves by 5.
    for (auto [limit, large] : std::vector<std::pair<int16_t, int16_t>>{{10, 1}, {11, 5}}) {
        UseWindow(64, 16, limit);
        // Ten frames of 64 by 16 make 10240 samples, less than one frame of 1280 by 1024, so the
        // division gives 0 and the added 1 sets a single free frame. For 11 it comes out the same.
        gFreeFrames = int32_t(int64_t(limit) * 64 * 16 / (1280 * 1024)) + 1;
        BufferDialog d;
        d.Load();
        EXPECT_EQ(d.LargeChange(), large) << limit;
        EXPECT_EQ(d.MaxLabel(), std::to_string(limit));
        d.FocusSize();
        // Even on Cancel the typed text is brought into the bar's range first, so 9999 reads 10 or
        // 11 afterwards.
        d.Click(BufferDialog::Cancel, "9999");
        EXPECT_EQ(d.SizeText(), std::to_string(limit)) << "clamped to the bar";
    }
    BufferDialog d;
    // KeyPress takes the key by reference and sets it to 0 to swallow it. That is why the test
    // needs a variable here.
    int16_t key = 'x';
    d.KeyPress(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(ui.Beeps, 1);
}

TEST_F(SampleDialogsTest, TheFolderChooserRefusesNetworkAndFullDrivesAndKeepsThePreviousFolder) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    BufferDialog d;
    d.Load();
    const std::string before = d.Folder();
    // The replaced test treats a path as a network folder when it contains "share", so the refusal
    // can be tried on an ordinary local folder.
    Sample::SetNetworkFolderTest([](const std::string& f) { return f.find("share") != std::string::npos; });
    const std::string share = DataFolder() + "share/";
    std::filesystem::create_directories(share);
    // The expected message is announced before the action that raises it, because ChooseFolder
    // shows its box while it runs.
    ui.Expect(BufferDialog::kNotFixedText);
    EXPECT_FALSE(d.ChooseFolder(share));
    EXPECT_EQ(ui.Boxes.back().Title, BufferDialog::kNotFixedTitle);
    EXPECT_EQ(d.Folder(), before);
    // No free frames at all makes the folder fail for lack of room, although it is not a network
    // one. The setting is changed again below, before a folder is accepted.
    gFreeFrames = 0;
    ui.Expect(BufferDialog::kNoRoomText);
    EXPECT_FALSE(d.ChooseFolder(DataFolder()));
    EXPECT_EQ(ui.Boxes.back().Title, BufferDialog::kNoRoomTitle);
    gFreeFrames = -1;
    const std::string local = DataFolder() + "local/";
    std::filesystem::create_directories(local);
    EXPECT_TRUE(d.ChooseFolder(local));
    EXPECT_EQ(d.Folder(), local);
    // An accepted folder becomes the buffer's path at once, so Cancel has to put the earlier one
    // back.
    EXPECT_EQ(Sample::GetBufferPath(), local);
    d.Click(BufferDialog::Cancel, d.SizeText());
    EXPECT_EQ(Sample::GetBufferPath(), before);
    d.Click(BufferDialog::Help, d.SizeText());
    EXPECT_EQ(ui.HelpTopics.back(), "Buffer_Command.htm");
}

// ---- Sample Number -----------------------------------------------------------

TEST_F(SampleDialogsTest, SampleNumberClampsTypedNumbersAndCancelGoesBack) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    StoreSamples(20);
    // This is the sample the dialog opens on, and so the one Cancel must return to after all the
    // moves below.
    Sample::SetCurrentSample(7);
    SampleNumberDialog d;
    d.Load();
    EXPECT_EQ(d.Directions(), "Select the desired sample number for zerudeg:");
    EXPECT_EQ(d.ScrollMin(), 1);
    EXPECT_EQ(d.ScrollMax(), 20);
    EXPECT_EQ(d.Text(), "7");
    EXPECT_EQ(d.MaxLabel(), "20");
    d.FocusText();
    // Leaving the box commits the text: 999 is cut to the maximum of 20, and an empty box counts
    // as the minimum, 1.
    d.LeaveText("999");
    EXPECT_EQ(d.Selected(), 20);
    EXPECT_EQ(Sample::GetCurrentSample(), 20);
    EXPECT_TRUE(CurrentImageIs(20)) << "the sample is shown at once";
    d.FocusText();
    d.LeaveText("");
    EXPECT_EQ(d.Selected(), 1);
    EXPECT_TRUE(CurrentImageIs(1));
    // The bar grows upwards: PageUp adds its large step of 5, from 1 to 6, and Home goes to the
    // maximum, not the minimum.
    EXPECT_TRUE(d.ScrollKey(SampleNumberDialog::PageUp));
    EXPECT_EQ(d.Selected(), 6);
    EXPECT_TRUE(d.ScrollKey(SampleNumberDialog::Home));
    EXPECT_EQ(d.Text(), "20");
    d.ScrollKey(SampleNumberDialog::Up);
    EXPECT_EQ(d.Text(), "20") << "nothing beyond the maximum";
    d.Click(SampleNumberDialog::Cancel, d.Text());
    EXPECT_EQ(Sample::GetCurrentSample(), 7);
    EXPECT_TRUE(CurrentImageIs(7));
}

TEST_F(SampleDialogsTest, SampleNumberWithAnEmptyBufferOffersNothing) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    SampleNumberDialog d;
    d.Load();
    EXPECT_EQ(d.Directions(), "Sorry, No samples are available.");
    EXPECT_EQ(d.Text(), "None");
    EXPECT_FALSE(d.Enabled());
    EXPECT_EQ(d.MinLabel(), "");
    EXPECT_EQ(d.MaxLabel(), "");
    // With nothing stored the dialog must ignore the bar, or it would select a sample number that
    // does not exist.
    d.ScrollChange(3);
    EXPECT_EQ(d.Text(), "None");
    d.Click(SampleNumberDialog::Help, d.Text());
    EXPECT_EQ(ui.HelpTopics.back(), "Sample_Number_Command.htm");
    d.Click(SampleNumberDialog::OK, d.Text());
    EXPECT_TRUE(d.Closed());
}

// ---- Clear Buffer and progress --------------------------------------------------

TEST_F(SampleDialogsTest, ClearBufferDropsTheChosenKindOfSamples) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 10);
    StoreSamples(4);
    {
        // Keep Saved with nothing Saved: every sample is dropped, and Last
        // beeps and stays.
        ClearBufferDialog d;
        d.Load();
        EXPECT_EQ(d.Chosen(), ClearBufferDialog::ClearAll);
        d.OptionClick(ClearBufferDialog::KeepSaved);
        d.Click(ClearBufferDialog::OK);
        EXPECT_TRUE(d.Closed());
        for (int16_t n = 1; n <= 4; ++n) EXPECT_FALSE(Sample::HasSampleImage(n)) << n;
        // With no image left there is nothing to go to, which gives the single beep. The count of
        // 4 below shows that dropping images does not shorten the table.
        EXPECT_EQ(ui.Beeps, 1);
        EXPECT_EQ(Sample::GetSampleCount(), 4) << "the records stay";
    }
    // A fresh start is needed, as the first part left four records without images.
    Sample::OpenSampleBuffer(true);
    StoreSamples(3);
    {
        // Keep those with images: the one whose image was discarded goes.
        Sample::DiscardStoredImage(Sample::GetSampleImageId(2));
        ClearBufferDialog d;
        d.Load();
        d.OptionClick(ClearBufferDialog::KeepWithImages);
        d.Click(ClearBufferDialog::OK);
        EXPECT_TRUE(Sample::HasSampleImage(1));
        EXPECT_FALSE(Sample::HasSampleImage(2));
        EXPECT_TRUE(Sample::HasSampleImage(3));
    }
    {
        // The callback stands for the work that follows a clearing. It has to run after OK and
        // stay out after Cancel, so one flag serves both dialogs in turn.
        bool followed = false;
        ClearBufferDialog d([&] { followed = true; });
        d.Load();
        d.Click(ClearBufferDialog::Cancel);
        EXPECT_EQ(Sample::GetSampleCount(), 3);
        EXPECT_FALSE(followed);
        ClearBufferDialog all([&] { followed = true; });
        all.Load();
        all.Click(ClearBufferDialog::OK);
        EXPECT_EQ(Sample::GetSampleCount(), 0);
        EXPECT_TRUE(followed);
    }
}

TEST_F(SampleDialogsTest, TheProgressBarStopsAt100) {
    ProgressWindow p;
    std::vector<ProgressWindow::Change> changes;
    p.SetView([&](ProgressWindow::Change c) { changes.push_back(c); });
    p.ShowBar("Averaging Images ...");
    EXPECT_TRUE(p.Shown());
    EXPECT_EQ(p.Caption(), "Averaging Images ...");
    // Update takes the percentage by reference and writes the limited value back, so the caller's
    // 150 becomes 100 too.
    int16_t percent = 150;
    p.Update(percent);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(p.Value(), 100);
    percent = 40;
    p.Update(percent);
    EXPECT_EQ(p.Value(), 40);
    p.Unload();
    EXPECT_FALSE(p.Shown());
    using C = ProgressWindow::Change;
    // Each Update sends one Value notice, the limited one included, between a single Shown and a
    // single Unloaded.
    EXPECT_EQ(changes, (std::vector<C>{C::Shown, C::Value, C::Value, C::Unloaded}));
}

// ---- Image selection -------------------------------------------------------------

TEST_F(SampleDialogsTest, ImageSelectionPagesIconsAndTogglesShiftRanges) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    StoreSamples(13);
    // The dialog is one shared object, so the test unloads it at the end to leave no list or
    // selection behind.
    ImageSelection& s = frmImage();
    bool shown = false;
    // The shower stands in for the window: ShowAverage calls it once the dialog is filled, and the
    // lambda plays the operator until it clicks a closing button. The checks inside run only if it
    // is called, hence the flag.
    ImageSelection::SetShower([&](ImageSelection& d) {
        shown = true;
        EXPECT_EQ(d.Caption(), "Image Averaging");
        EXPECT_EQ(d.HelpContext(), 373);
        EXPECT_EQ(d.ListCount(), 13);
        EXPECT_EQ(d.ShownCount(), 12);
        EXPECT_TRUE(d.ScrollEnabled());
        // Icons stand four to a row with three rows in view. Thirteen entries need four rows, so
        // the bar runs from 1 to 2, and a large change is one page of three rows.
        EXPECT_EQ(d.ScrollMax(), 2);
        EXPECT_EQ(d.LargeChange(), 3);
        EXPECT_FALSE(d.OkEnabled());
        EXPECT_EQ(d.CountText(), "Images selected: 0");
        EXPECT_FALSE(d.WarningShown());
        EXPECT_EQ(d.PngChoice(), ImageSelection::kPng8Bit) << "a new installation stores no PNG type";

        d.ClickIcon(4, false);  // entry 5
        d.ClickIcon(8, true);   // entry 9: 6 to 9
        std::vector<int16_t> on;
        for (int16_t i = 1; i <= 13; ++i)
            if (d.Selected(i)) on.push_back(i);
        EXPECT_EQ(on, (std::vector<int16_t>{5, 6, 7, 8, 9}));
        // The range starts next to the last icon clicked, entry 9, which itself stays on. Entries
        // 5 to 8 were on and go off, while 2 to 4 come on, leaving four selected.
        d.ClickIcon(1, true);  // entry 2: 2 to 8 toggled
        on.clear();
        for (int16_t i = 1; i <= 13; ++i)
            if (d.Selected(i)) on.push_back(i);
        EXPECT_EQ(on, (std::vector<int16_t>{2, 3, 4, 9}));
        EXPECT_EQ(d.SelectCount(), 4);
        EXPECT_EQ(d.CountText(), "Images selected: 4");
        EXPECT_TRUE(d.OkEnabled());

        // The second row page: entry 13 alone.
        d.ScrollChange(2);
        // Bar position 2 starts at the second row, (2 - 1) * 4 + 1 = 5. Icon indexes count from 0,
        // so icon 8 shows entry 13 and icon 9 has nothing to show.
        EXPECT_EQ(d.FirstShown(), 5);
        EXPECT_EQ(d.IconLabel(8), "13");
        EXPECT_FALSE(d.IconVisible(9));
        d.Click(ImageSelection::Cancel);
        EXPECT_FALSE(d.Visible());
    });
    s.ShowAverage(1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.SelectCount(), 0) << "Cancel selects nothing";
    // The list has 13 entries, so 14 is out of range and is answered with -1 and false.
    EXPECT_EQ(s.Value(14), -1);
    EXPECT_FALSE(s.Selected(14));
    s.Unload();
}

TEST_F(SampleDialogsTest, TheSelectionOpensOnThePageOfItsDefaultSample) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 30);
    StoreSamples(20);
    ImageSelection& s = frmImage();
    s.DefaultSelect(14);
    ImageSelection::SetShower([&](ImageSelection& d) {
        EXPECT_EQ(d.Caption(), "Image Select");
        EXPECT_EQ(d.HelpContext(), 370);
        EXPECT_FALSE(d.WarningShown()) << "only the averaging warns";
        // Entry 14 lies in the fourth row, which begins with entry 13. Twenty entries make five
        // rows, so the bar ends at 3, and the first entry shown is not derived from the bar here.
        EXPECT_EQ(d.FirstShown(), 13);
        EXPECT_EQ(d.ScrollValue(), 3) << "the row of entry 13, at most the bar's maximum";
        EXPECT_EQ(d.CountText(), "Images selected: 1");
        d.Click(ImageSelection::Ok);
    });
    s.ShowSave(1);
    EXPECT_EQ(s.SelectCount(), 1);
    EXPECT_TRUE(s.Selected(14));
    // Value turns a list entry into its sample number. The two agree here because no earlier
    // sample lacks its image.
    EXPECT_EQ(s.Value(14), 14);
    s.Unload();

    // A default sample without its image preselects nothing.
    Sample::DiscardStoredImage(Sample::GetSampleImageId(14));
    s.DefaultSelect(14);
    ImageSelection::SetShower([&](ImageSelection& d) {
        EXPECT_EQ(d.ListCount(), 19);
        d.Click(ImageSelection::Ok);
    });
    s.ShowSave(1);
    EXPECT_EQ(s.SelectCount(), 0);
    s.Unload();
}

TEST_F(SampleDialogsTest, TheAveragingDialogWarnsWhenTheBufferIsFull) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 6);
    StoreSamples(8);  // the ring of 6 has come round: slots 1 and 2 rewritten
    // The stored type is written before the dialog opens, so that it starts on the 16-bit choice.
    // The 8-bit choice made below must then replace it in the file.
    IniFiles::WriteInteger("File", "PNGType", 16, Brixel::gsMainIniPath);
    ImageSelection::SetShower([&](ImageSelection& d) {
        EXPECT_TRUE(d.WarningShown());
        // Eight stores in six slots leave slot 3 as the next to be written, which is why the
        // warning names that image.
        EXPECT_EQ(d.WarningText(),
                  "WARNING: Since the buffer is full and can only contain 6 images, the averaged image will replace "
                  "image #3. Image #3 will be discarded.");
        EXPECT_EQ(d.PngChoice(), ImageSelection::kPng16Bit);
        d.Click(ImageSelection::SelectAllButton);
        EXPECT_EQ(d.SelectCount(), 6);
        d.Click(ImageSelection::ClearAllButton);
        EXPECT_EQ(d.SelectCount(), 0);
        d.Click(ImageSelection::Help);
        d.PngClick(ImageSelection::kPng8Bit);
        d.Click(ImageSelection::Ok);
    });
    frmImage().ShowAverage(1);
    EXPECT_EQ(ui.HelpTopics.back(), "Average_Images_Command.htm");
    EXPECT_EQ(IniFiles::ReadInteger("File", "PNGType", 0, Brixel::gsMainIniPath, 0, 0), 8);
    frmImage().Unload();
}

// ---- Averaging -------------------------------------------------------------------

TEST_F(SampleDialogsTest, AveragingRoundsTheMeanOfTheSamplesSummed) {
    ScriptedUi ui;
    StartPipeline();
    struct Case {
        std::vector<uint16_t> values;
        uint16_t mean;
    };
    // The cases cover a half rounded up (3 / 2 gives 2), a third rounded down (4 / 3 gives 1), and
    // a sum of 6553500, which only fits if it is kept wider than 16 bits.
    for (const Case& c : {Case{{1, 2}, 2}, Case{{1, 1, 2}, 1}, Case{std::vector<uint16_t>(100, 65535), 65535}}) {
        UseWindow(64, 16, 120);
        for (uint16_t v : c.values) Store(v);
        const int accumulated = Services.Accumulated;
        // With true, all stored samples are averaged without asking the operator, so no shower is
        // needed. The result is the number of samples summed.
        EXPECT_EQ(Image::AverageImages(true), int16_t(c.values.size()));
        // The average is stored as one more sample after its sources, and the ring of 120 has room
        // for 100 of them plus the result.
        EXPECT_EQ(Sample::GetSampleCount(), int16_t(c.values.size() + 1));
        EXPECT_EQ(Sample::GetCurrentSample(), int16_t(c.values.size() + 1)) << "the average is current";
        EXPECT_TRUE(CurrentImageIs(c.mean)) << c.values.size();
        EXPECT_EQ(Services.Accumulated, accumulated + 1) << "counted once in the statistics";
        SampleRecord r{};
        Sample::GetSampleRecord(Sample::GetCurrentSample(), r);
        EXPECT_EQ(Sample::SampleText(r.Text, 32), "Average");
        EXPECT_FALSE(Sample::SampleText(r.Date, 16).empty());
        EXPECT_NE(Sample::SampleText(r.Time, 16).find(':'), std::string::npos);
        EXPECT_FALSE(frmProgress().Shown());
        EXPECT_EQ(frmImage().ListCount(), 0) << "the dialog is unloaded";
    }
}

// Frames of many rows, more than one group of them, some kept in memory and
// some in the spill file, with a sample between them whose image is gone:
// every pixel is the rounded mean of the samples summed, whichever way each
// sample's rows were read.
TEST_F(SampleDialogsTest, AveragingMemoryAndSpilledFramesGivesTheMeanOfEveryPixel) {
    ScriptedUi ui;
    StartPipeline();
    getAvailPhysicalMemory();  // lets the store keep frames in memory
    UseWindow(40, 100, 120);
    fileBufSetDiskStartIndex(45);
    // This refers to the global record itself, not a copy, so after averaging it gives the pixels
    // of the average.
    const ImageRecord& image = Image::CurrentImage;
    const size_t stride = size_t(image.Stride);
    // The values are meant to run past 65535 and wrap: for sample 1 at 0,0 the sum is 67839,
    // stored as 2303. Expected values go through the same function and so wrap alike.
    auto value = [](int k, int x, int y) { return uint16_t((k * 977 + x * 31 + y * 17) * 7 + 61000); };
    constexpr int kSamples = 70;
    constexpr int kGone = 12;
    for (int k = 1; k <= kSamples; ++k) {
        ImageRecord& target = Image::CurrentImage;
        for (int y = 0; y < target.Height; ++y)
            for (int x = 0; x < target.Stride; ++x) target.Pixels[size_t(y) * stride + size_t(x)] = value(k, x, y);
        target.FrameTag = ++nextTag_;
        target.BitsPerPixel = 16;
        Sample::StoreSample(target);
    }
    const uint16_t* frame = nullptr;
    // Both kinds of storage are confirmed before averaging. Peek succeeds only for a frame held in
    // memory, so a failure for sample 60 shows that it went to disk.
    ASSERT_EQ(fileBufPeek(Sample::GetSampleImageId(1), &frame, nullptr), kFileOk) << "kept in memory";
    ASSERT_NE(fileBufPeek(Sample::GetSampleImageId(60), &frame, nullptr), kFileOk) << "in the spill file";
    Sample::DiscardStoredImage(Sample::GetSampleImageId(kGone));

    EXPECT_EQ(Image::AverageImages(true), kSamples - 1);
    ASSERT_EQ(Sample::GetCurrentSample(), kSamples + 1);
    int wrong = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            uint32_t sum = 0;
            for (int k = 1; k <= kSamples; ++k)
                if (k != kGone) sum += value(k, x, y);
            // Adding half the divisor before dividing rounds to the nearest: with 69 samples that
            // is 34. The largest possible sum, 69 * 65535, still fits in 32 bits.
            const uint16_t mean = uint16_t((sum + (kSamples - 1) / 2) / (kSamples - 1));
            // Each wrong pixel is counted, but only the first four are reported, so a broken
            // average does not flood the output.
            if (image.Pixels[size_t(y) * stride + size_t(x)] != mean && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << image.Pixels[size_t(y) * stride + size_t(x)]
                              << " for " << mean;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SampleDialogsTest, ASelectedSampleWithoutItsImageIsSkippedAndNotCounted) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    Store(10);
    Store(1000);
    Store(20);
    // The operator picks all three; the middle one's image is gone by the
    // time it is averaged.
    ImageSelection::SetShower([&](ImageSelection& d) {
        // The order matters: all three are picked while their images exist, and only then does
        // sample 2 lose its own, so the averaging itself has to notice.
        d.Click(ImageSelection::SelectAllButton);
        Sample::DiscardStoredImage(Sample::GetSampleImageId(2));
        d.Click(ImageSelection::Ok);
    });
    std::vector<int16_t> progress;
    frmProgress().SetView([&](ProgressWindow::Change c) {
        if (c == ProgressWindow::Change::Value) progress.push_back(frmProgress().Value());
    });
    EXPECT_EQ(Image::AverageImages(false), 2);
    // The mean of 10 and 20 is 15. Had the 1000 been summed as well, it would be 343, and dividing
    // by three instead of two would give 10.
    EXPECT_TRUE(CurrentImageIs(15));
    // Progress counts the selected samples, skipped ones included: one, two and three thirds,
    // rounded to whole percent.
    EXPECT_EQ(progress, (std::vector<int16_t>{33, 67, 100}));
}

TEST_F(SampleDialogsTest, NothingToAverageStoresNothing) {
    ScriptedUi ui;
    StartPipeline();
    UseWindow(64, 16, 20);
    // With an empty buffer the call returns 0 and stores nothing.
    EXPECT_EQ(Image::AverageImages(true), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    Store(5);
    // Every selected sample lost its image: nothing is summed or stored.
    ImageSelection::SetShower([&](ImageSelection& d) {
        d.Click(ImageSelection::SelectAllButton);
        Sample::DiscardStoredImage(Sample::GetSampleImageId(1));
        d.Click(ImageSelection::Ok);
    });
    // The one selected sample has no image, so the number summed is 0. No average may be stored
    // then, as its divisor would be 0.
    EXPECT_EQ(Image::AverageImages(false), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    // The operator cancels.
    Store(6);
    ImageSelection::SetShower([&](ImageSelection& d) {
        d.Click(ImageSelection::SelectAllButton);
        d.Click(ImageSelection::Cancel);
    });
    // The samples were selected before Cancel, so a result of 0 shows that cancelling discards the
    // selection instead of averaging it.
    EXPECT_EQ(Image::AverageImages(false), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 2);
}

}  // namespace
}  // namespace test
