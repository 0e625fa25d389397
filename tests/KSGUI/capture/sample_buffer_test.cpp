// The sample table, the ring and the frame store behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <span>
#include <vector>

#include "CaptureFixture.h"
#include "core/Globals.h"
#include "ksfile32.h"
#include "ksview32.h"


namespace {

// Whether the view library draws its overlays under the view's title.
int16_t OverlaysShown() {
    // The handler takes the record's address as an integer and fills the record before returning.
    // It starts zeroed, so a call that wrote nothing would read as overlays off.
    ViewTextSpec title{};
    ZerudeHandler(gnVM_TITLE_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&title));
    return title.ShowGraphics;
}

}  // namespace

namespace test {
namespace {

// Tests call StartPipeline first and then, where they want a small ring, UseSmallImage. pixels_
// only views the current image's buffer and owns nothing, so Store may be used only after
// UseSmallImage has pointed it at the new allocation.
class SampleBufferTest : public CaptureFixture {
protected:
    // A small image of its own (odd width) and a store of `size` slots.
    void UseSmallImage(int16_t size, bool wrap, int16_t width = 641, int16_t height = 10) {
        ImageRecord& r = Image::CurrentImage;
        r.Width = width;
        // Rows are kept at a stride rounded up to four samples: width 641 gives 644, so a frame of
        // 10 rows holds 6440 samples, padding included.
        r.Stride = int16_t(Globals::AlignUp(width, 4));
        r.Height = height;
        // The display library draws only buffers it made.
        if (r.Pixels) ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&r.Pixels), 0, 0);
        r.Pixels = nullptr;
        // The row length is passed in bytes, two for each 16-bit sample: 644 samples make 1288
        // bytes. A failing ASSERT returns only from this helper, not from the test that called it.
        ASSERT_EQ(ZerudeHandler(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&r.Pixels), r.Stride * 2, height), 0);
        pixels_ = std::span<uint16_t>(r.Pixels, size_t(r.Stride) * size_t(height));
        r.BufferSamples = int32_t(pixels_.size());
        r.BitsPerPixel = 16;
        r.CameraIndex = 0;
        // The transfer has to follow the image to its new buffer, since the one allocated before
        // was freed above.
        Image::CurrentTransfer.Buffer = r.Pixels;
        Image::CurrentTransfer.Capacity = uint32_t(pixels_.size());
        // Size, limit, wrap, path and name are all set before the store is opened, so that the
        // ring comes up with the test's values instead of those left by StartPipeline.
        Sample::gBuffer.BufferSize = Sample::gBuffer.DiskLimit = size;
        Sample::gBuffer.BufferWrap = wrap;
        Sample::gBuffer.BufferPath = DataFolder();
        Sample::gBuffer.BufferFileName = "TEST0001.$$$";
        Sample::OpenSampleBuffer(true);
        ASSERT_TRUE(Sample::gBuffer.StoreOpen);
    }
    // Stores a frame whose every sample is the tag's low bits; returns the
    // slot it took.
    int16_t Store(int32_t tag) {
        // The tag is what ImageExists looks a frame up by later. The pixels carry only its low 16
        // bits, which is enough for the small tags used here.
        Image::CurrentImage.FrameTag = tag;
        std::fill(pixels_.begin(), pixels_.end(), uint16_t(tag));
        Sample::StoreSample(Image::CurrentImage);
        // The slot is read from the record because StoreSample's own result is a status: the test
        // without wrap sees it return 1, 1 and 2 for three stores.
        return Image::CurrentImage.SampleNumber;
    }
    std::span<uint16_t> pixels_;
};

TEST_F(SampleBufferTest, ARingOfThreeUsesItsSlotsInTurn) {
    ScriptedUi ui;
    StartPipeline();
    UseSmallImage(3, true);
    std::vector<int16_t> slots;
    for (int32_t tag = 101; tag <= 106; ++tag) slots.push_back(Store(tag));
    EXPECT_EQ(slots, (std::vector<int16_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    // Tags 101 to 103 fill slots 1 to 3 and 104 to 106 overwrite them. The next write is therefore
    // due in slot 1, which now holds the oldest frame, 104.
    EXPECT_EQ(Sample::GetWriteSlot(), 1);
    EXPECT_EQ(Sample::gBuffer.FirstSlot, 1) << "FirstSlot follows WriteSlot once full";
    Store(107);
    // Tag 107 went into slot 1 over 104, so the oldest frame left is 105 in slot 2.
    EXPECT_EQ(Sample::gBuffer.FirstSlot, 2);
    EXPECT_EQ(Sample::GetCurrentSample(), 1);
    // The overwritten frames are gone from the store.
    EXPECT_FALSE(Sample::ImageExists(101));
    EXPECT_TRUE(Sample::ImageExists(106));
}

TEST_F(SampleBufferTest, WithoutWrapTheStoreThatFillsTheRingStopsOrTurnsToCalcAll) {
    ScriptedUi ui;
    StartPipeline();
    for (int16_t sequence : {0, 1}) {
        UseSmallImage(3, false);
        Sample::gBuffer.CalcSequence = sequence;
        // Each round has to enter Run again, because the round before it ended in Stop or CalcAll.
        Capture::SetCaptureState(Capture::Run);
        Image::CurrentImage.FrameTag = 1;
        EXPECT_EQ(Sample::StoreSample(Image::CurrentImage), 1);
        Image::CurrentImage.FrameTag = 2;
        EXPECT_EQ(Sample::StoreSample(Image::CurrentImage), 1);
        // Two of the three slots are taken. With CalcSequence 1 the state has already moved from
        // Run to Burst by now; with 0 it is still Run.
        EXPECT_EQ(Capture::gnCaptureState, Sample::gBuffer.CalcSequence == 1 ? Capture::Burst : Capture::Run);
        Image::CurrentImage.FrameTag = 3;
        // The result 2 marks the store that took the last free slot; the two before it answered 1.
        EXPECT_EQ(Sample::StoreSample(Image::CurrentImage), 2);
        EXPECT_TRUE(Sample::gBuffer.BufferFull);
        EXPECT_EQ(Capture::gnCaptureState, sequence == 1 ? Capture::CalcAll : Capture::Stop);
        // The write slot goes back to 1 even with wrap off. It is BufferFull and the changed
        // capture state that tell the ring is used up.
        EXPECT_EQ(Sample::GetWriteSlot(), 1);
        // A reset clears BufferFull.
        Sample::OpenSampleBuffer(true);
        EXPECT_FALSE(Sample::gBuffer.BufferFull);
        EXPECT_EQ(Sample::GetSampleCount(), 0);
    }
}

TEST_F(SampleBufferTest, SavedSamplesAreSkippedAndLimited) {
    ScriptedUi ui;
    StartPipeline();
    UseSmallImage(3, true);
    Store(11);
    Store(12);
    Store(13);
    Sample::SetSampleSaved(2, true);
    Sample::SetSampleSaved(2, true);
    EXPECT_EQ(Sample::gBuffer.SavedCount, 1) << "saving twice counts once";
    std::vector<int16_t> slots;
    for (int32_t tag = 14; tag <= 17; ++tag) slots.push_back(Store(tag));
    // Slot 2 is Saved, so the writer steps over it: tags 14 and 15 take slots 1 and 3, and 16 and
    // 17 take them again.
    EXPECT_EQ(slots, (std::vector<int16_t>{1, 3, 1, 3}));
    EXPECT_TRUE(Sample::ImageExists(12)) << "a Saved sample keeps its image";

    Sample::SetSampleSaved(1, true);
    slots.clear();
    for (int32_t tag = 18; tag <= 20; ++tag) slots.push_back(Store(tag));
    // With slots 1 and 2 both Saved, slot 3 is the only one left to write, and each new frame
    // replaces the one before it.
    EXPECT_EQ(slots, (std::vector<int16_t>{3, 3, 3}));

    // The third is refused: one slot must stay writable.
    Sample::SetSampleSaved(3, true);
    EXPECT_FALSE(Sample::IsSampleSaved(3));
    EXPECT_EQ(Sample::gBuffer.SavedCount, 2);
    // Releasing an unsaved sample does nothing; releasing a saved one frees it.
    Sample::SetSampleSaved(3, false);
    // Slot 3 was refused above and so is not Saved. A release that lowered the count without
    // checking the flag would leave 1 here.
    EXPECT_EQ(Sample::gBuffer.SavedCount, 2);
    Sample::SetSampleSaved(2, false);
    EXPECT_EQ(Sample::gBuffer.SavedCount, 1);
    EXPECT_FALSE(Sample::IsSampleSaved(2));
}

TEST_F(SampleBufferTest, DiscardingTheNewestSampleTakesItBack) {
    ScriptedUi ui;
    StartPipeline();
    UseSmallImage(5, true);
    Store(21);
    Store(22);
    // Taken before the third store: count 2, write slot 3. Storing tag 23 moves both on by one,
    // and the discard has to bring both back.
    const int16_t count = Sample::GetSampleCount();
    const int16_t slot = Sample::GetWriteSlot();
    Store(23);
    // Saving the newest sample first shows that a discard also takes back the Saved mark and its
    // count, which would otherwise hold a slot that has no frame.
    Sample::SetSampleSaved(3, true);
    EXPECT_EQ(Sample::DiscardNewestSample(), 0);
    EXPECT_EQ(Sample::GetSampleCount(), count);
    EXPECT_EQ(Sample::GetWriteSlot(), slot);
    EXPECT_FALSE(Sample::ImageExists(23));
    EXPECT_EQ(Sample::gBuffer.SavedCount, 0);
    EXPECT_EQ(Sample::gSamples[3].ImageId, 0);
    EXPECT_EQ(Store(24), 3) << "the next sample takes the same slot";
}

TEST_F(SampleBufferTest, AccessorsCheckTheirRanges) {
    ScriptedUi ui;
    StartPipeline();
    UseSmallImage(4, true);
    // Empty: every per-sample getter answers nothing.
    SampleRecord out{};
    // The value -7 is a marker: finding it unchanged after the call proves that a refused
    // GetSampleRecord leaves the caller's record alone.
    out.ImageId = -7;
    EXPECT_EQ(Sample::GetCurrentSample(), 0);
    // The field already stands at 1 in an empty buffer, while the getter answers 0. Code that
    // reads the field directly has to check the count itself.
    EXPECT_EQ(Sample::gBuffer.CurrentSample, 1);
    EXPECT_EQ(Sample::GetSampleRecord(1, out), 0);
    EXPECT_EQ(out.ImageId, -7);
    EXPECT_EQ(Sample::GetSampleImageId(1), 0);
    EXPECT_FALSE(Sample::HasSampleImage(1));
    EXPECT_EQ(Sample::ShowSample(0), 0);
    EXPECT_EQ(Sample::ShowSample(1), 0);
    EXPECT_EQ(Sample::FindOldestUnsavedImage(), -1);

    Store(31);
    Store(32);
    // Failed and Saved reach up to the buffer size, the others to the count.
    Sample::SetSampleFailed(4, true);
    // The size is 4 and the count 2, so slot 4 may be marked Failed before it holds a sample,
    // while marking sample 3 as Analysed is refused.
    EXPECT_TRUE(Sample::IsSampleFailed(4));
    EXPECT_EQ(Sample::SetSampleAnalysed(3, true), 0);
    EXPECT_EQ(Sample::SetSampleAnalysed(2, true), 2);
    EXPECT_EQ(Sample::GetSampleRecord(2, out), 2);
    EXPECT_EQ(out.ImageId, 32);
    EXPECT_TRUE(FromBool16(out.Analysed));
    EXPECT_EQ(Sample::ShowSample(3), 0);
    EXPECT_EQ(Sample::SetCurrentSample(1), 1);
    Sample::DiscardNewestSample();
    EXPECT_EQ(Sample::SetCurrentSample(2), 1) << "a discarded sample cannot become current";

    Store(33);
    Sample::SetSampleSaved(1, true);
    // Tag 33 took slot 2 again after the discard. Sample 1 is Saved, so sample 2 is the oldest
    // that is not.
    EXPECT_EQ(Sample::FindOldestUnsavedImage(), 2);
    Sample::SetSampleSaved(2, true);
    Sample::SetSampleSaved(3, false);
    EXPECT_EQ(Sample::FindOldestUnsavedImage(), -1) << "every stored sample is Saved";
    // The first call drops the images of Saved samples and the second those of the others, so the
    // pair leaves no sample with an image.
    Sample::DeleteSavedSamples();
    Sample::KeepSavedSamples();
    for (int16_t n = 1; n <= Sample::GetSampleCount(); ++n) EXPECT_FALSE(Sample::HasSampleImage(n)) << n;

    // After a reset a former sample is out of range although its record
    // still holds HasImage.
    Sample::gSamples[1].HasImage = kTrue16;
    Sample::OpenSampleBuffer(true);
    EXPECT_FALSE(Sample::HasSampleImage(1));
    EXPECT_TRUE(FromBool16(Sample::gSamples[1].HasImage));
}

TEST_F(SampleBufferTest, OddWidthImagesAreStoredWholeRowByRow) {
    ScriptedUi ui;
    StartPipeline();
    UseSmallImage(3, true, 641, 10);
    // The samples count from 1 to 6440, padding included, and none repeats, so a lost, shifted or
    // swapped row would show in the comparison.
    std::iota(pixels_.begin(), pixels_.end(), uint16_t(1));
    const std::vector<uint16_t> stored(pixels_.begin(), pixels_.end());
    Image::CurrentImage.FrameTag = 41;
    Sample::StoreSample(Image::CurrentImage);
    // The image is wiped first, so that matching pixels can only have come from the store.
    std::fill(pixels_.begin(), pixels_.end(), uint16_t(0));
    ASSERT_EQ(Sample::ShowSample(1), 1);
    EXPECT_TRUE(std::equal(pixels_.begin(), pixels_.end(), stored.begin())) << "every row, the last one included";
    EXPECT_EQ(Services.Titles.back(), "");
}

TEST_F(SampleBufferTest, ShowingASampleSetsTheImageFromItsRecord) {
    ScriptedUi ui;
    StartPipeline();
    ImageRecord& r = Image::CurrentImage;
    Globals::StringToBytes(r.Text, "  image one  ", 256);
    Globals::StringToBytes(r.Date, "Jan. 2, 2026", 16);
    Globals::StringToBytes(r.Time, "01:02:03 AM", 16);
    r.FrameTag = 51;
    r.BitsPerPixel = 16;
    Sample::StoreSample(r);
    // Cut at the text's end, blanks kept; trimmed when shown.
    EXPECT_EQ(Sample::SampleText(Sample::gSamples[1].Text, 32), "  image one");
    EXPECT_EQ(Sample::gSamples[1].Date[12], u' ') << "blank-padded";
    // This test keeps the pipeline's own image and stores through StoreSample directly, as pixels_
    // is not set up here.
    EXPECT_EQ(Sample::gSamples[1].CameraType, 170);
    std::memset(r.Text, 'x', sizeof r.Text);
    r.SampleNumber = 0;
    // The text, the sample number and this width are spoiled on purpose, so the checks below pass
    // only if ShowSample writes them back from the stored record.
    r.PixelWidth = 99;
    ASSERT_EQ(Sample::ShowSample(1), 1);
    EXPECT_STREQ(r.Text, "image one");
    // The date is 12 characters long and comes back with four blanks to fill its 16. The text,
    // unlike it, is trimmed and ends in a null.
    EXPECT_EQ(std::string(r.Date, 16), "Jan. 2, 2026    ");
    EXPECT_EQ(r.SampleNumber, 1);
    EXPECT_EQ(r.FrameTag, 51);
    EXPECT_FLOAT_EQ(r.PixelWidth, 6.7f);
    EXPECT_EQ(Services.Titles.back(), "");
    EXPECT_EQ(OverlaysShown(), 1) << "the overlays are drawn over the sample's image";

    // Neither the store nor the camera library has the frame.
    Sample::gSamples[1].ImageId = 999999;
    // The result is still 1 although the frame is not found: it answers for the sample's record,
    // not for its image. The title and the zeroed pixels tell the difference.
    ASSERT_EQ(Sample::ShowSample(1), 1);
    EXPECT_EQ(Services.Titles.back(), "No Image in Capture Buffer for this Sample.");
    EXPECT_EQ(OverlaysShown(), 0) << "the message stands alone";
    EXPECT_EQ(std::count(r.Pixels, r.Pixels + r.BufferSamples, 0), r.BufferSamples);
}

TEST_F(SampleBufferTest, TheSpillFileIsNamedFromTheSerialAndDeletedOnClose) {
    ScriptedUi ui;
    StartPipeline();
    EXPECT_EQ(Sample::gBuffer.BufferFileName, "DEMO0001.$$$");
    EXPECT_EQ(Sample::SpillFilePath(), DataFolder() + "DEMO0001.$$$");
    EXPECT_TRUE(fs::exists(Sample::SpillFilePath()));
    EXPECT_TRUE(Sample::IsBufferFolderWritable());
    Sample::CloseSampleBuffer();
    EXPECT_FALSE(fs::exists(Sample::SpillFilePath()));

    // A serial that would name another folder stays inside this one.
    std::memcpy(Capture::CurrentCaptureConfig.Serial, "../x/\\\x01y", 8);
    int16_t size = 8;
    bool wrap = true;
    Sample::InitSampleBuffer(size, wrap);
    // Of the 8 serial bytes, the leading dot, the slashes, the backslash and the control character
    // each become an underscore, while the second dot, the x and the y stay.
    EXPECT_EQ(Sample::gBuffer.BufferFileName, "_._x___y.$$$");
    EXPECT_EQ(fs::path(Sample::SpillFilePath()).parent_path(), fs::path(DataFolder()).parent_path());
    EXPECT_TRUE(fs::exists(Sample::SpillFilePath()));

    // A data folder that cannot take the file: no store.
    Sample::CloseSampleBuffer();
    Sample::ResetSampleState();
    // This folder is not created, so the spill file cannot be opened in it. The state is reset
    // beforehand so that nothing from the last store carries over.
    Brixel::gsDataFolder = DataFolder() + "missing/";
    Sample::InitSampleBuffer(size, wrap);
    EXPECT_FALSE(Sample::IsBufferFolderWritable());
    EXPECT_FALSE(Sample::gBuffer.StoreOpen);
}

}  // namespace
}  // namespace test
