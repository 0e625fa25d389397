#include "capture/Sample.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "ksfg32.h"
#include "ksfile32.h"

namespace Sample {

SampleBufferState gBuffer;
SampleRecord gSamples[kTableSize + 1]{};

namespace {

constexpr Bool16 kSavedMark = -1;

bool InCount(int16_t n) { return n >= 1 && n <= gBuffer.Count; }
bool InSize(int16_t n) { return n >= 1 && n <= gBuffer.BufferSize && n <= kTableSize; }

int16_t ClampSize(int32_t n) { return int16_t(std::clamp<int32_t>(n, 0, kTableSize)); }

// Text into a record field: cut before the first NUL (or, without one,
// trimmed of blanks at both ends), then blank-padded.
void PutText(char16_t* field, size_t n, std::string_view bytes) {
    std::string text = Globals::TrimAtNull(bytes);
    for (size_t i = 0; i < n; ++i) field[i] = i < text.size() ? char16_t(uint8_t(text[i])) : u' ';
}

// The serial as a file name: one character per byte, with anything that
// could reach outside the buffer folder or end the name early replaced.
std::string SpillFileName(const char (&serial)[8]) {
    std::string name;
    for (char c : serial) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool safe = u >= 0x20 && u < 0x7F && c != '/' && c != '\\';
        name += safe ? c : '_';
    }
    if (!name.empty() && name[0] == '.') name[0] = '_';
    return name + ".$$$";
}

int32_t ActiveModelCode() { return Capture::Links().CameraDescription().ModelCode; }

}  // namespace

std::string SampleText(const char16_t* field, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += char(field[i] & 0xFF);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// ---- accessors -------------------------------------------------------------

int16_t GetSampleCount() { return gBuffer.Count; }

int16_t GetCurrentSample() { return gBuffer.Count <= 0 ? 0 : gBuffer.CurrentSample; }

int16_t SetCurrentSample(int16_t n) {
    if (InCount(n) && gSamples[n].ImageId > 0) gBuffer.CurrentSample = n;
    return gBuffer.CurrentSample;
}

int16_t GetWriteSlot() { return gBuffer.WriteSlot; }

int32_t GetSampleImageId(int16_t n) { return InCount(n) ? gSamples[n].ImageId : 0; }

bool HasSampleImage(int16_t n) { return InCount(n) && FromBool16(gSamples[n].HasImage); }

bool IsSampleFailed(int16_t n) { return InSize(n) && FromBool16(gSamples[n].Failed); }

void SetSampleFailed(int16_t n, bool failed) {
    if (InSize(n)) gSamples[n].Failed = ToBool16(failed);
}

bool IsSampleSaved(int16_t n) { return InSize(n) && gSamples[n].Saved == kSavedMark; }

int16_t SetSampleAnalysed(int16_t n, bool analysed) {
    if (!InCount(n)) return 0;
    gSamples[n].Analysed = ToBool16(analysed);
    return n;
}

int16_t GetSampleRecord(int16_t n, SampleRecord& out) {
    if (!InCount(n)) return 0;
    out = gSamples[n];
    return n;
}

void DeleteSavedSamples() {
    for (int16_t n = 1; n <= gBuffer.Count; ++n)
        if (gSamples[n].Saved == kSavedMark) gSamples[n].HasImage = kFalse16;
}

void KeepSavedSamples() {
    for (int16_t n = 1; n <= gBuffer.Count; ++n)
        if (gSamples[n].Saved != kSavedMark) gSamples[n].HasImage = kFalse16;
}

int16_t GetBufferSize() { return gBuffer.BufferSize; }
bool GetBufferWrap() { return gBuffer.BufferWrap; }
int16_t GetCalcSequence() { return gBuffer.CalcSequence; }
std::string GetBufferPath() { return gBuffer.BufferPath; }
bool GetBufferToDisk() { return gBuffer.BufferToDisk; }
bool IsBufferFolderWritable() { return gBuffer.FolderWritable; }

std::string GetBufferLimitText() { return std::to_string(gBuffer.DiskLimit); }
std::string GetDiskBufferLimitText() { return std::to_string(gBuffer.DiskLimit); }

std::string SpillFilePath() { return Globals::JoinPath(gBuffer.BufferPath, gBuffer.BufferFileName); }

// ---- ring and store ----------------------------------------------------------

void InitSampleBuffer(int16_t& tableSize, bool& wrap) {
    gBuffer.BufferFileName = SpillFileName(Capture::CurrentCaptureConfig.Serial);
    gBuffer.DiskLimit = gBuffer.BufferSize = ClampSize(tableSize);
    gBuffer.BufferWrap = wrap;
    gBuffer.CalcSequence = 0;
    gBuffer.BufferToDisk = true;
    gBuffer.StoreOpen = false;
    gBuffer.BufferPath = Brixel::gsDataFolder;
    gBuffer.FolderWritable = true;

    const std::string probe = SpillFilePath();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::close(fd) != 0) {
        gBuffer.FolderWritable = false;
        return;
    }
    LoadBufferSettings(Brixel::gsMainIniPath);
    OpenSampleBuffer(false);
}

void OpenSampleBuffer(bool silent) {
    gBuffer.BufferSize = ClampSize(gBuffer.BufferSize);
    for (int16_t n = 1; n <= gBuffer.BufferSize; ++n) {
        SampleRecord& r = gSamples[n];
        r.ImageId = 0;
        r.Analysed = r.Saved = r.Failed = kFalse16;
    }
    gBuffer.Count = 0;
    gBuffer.LastWritten = 0;
    gBuffer.WriteSlot = 1;
    gBuffer.FirstSlot = 1;
    gBuffer.CurrentSample = 1;
    gBuffer.SavedCount = 0;
    if (gBuffer.StoreOpen) {
        fileBufClose();
        gBuffer.StoreOpen = false;
    }
    const ImageRecord& image = Image::CurrentImage;
    if (image.Height != 0) {
        // A frame is stored as the buffer holds it: Stride samples a row.
        const int16_t factors[2] = {int16_t(image.Stride * 2), image.Height};
        const std::string path = SpillFilePath();
        int16_t reported = silent ? gBuffer.DiskLimit : gBuffer.BufferSize;
        int16_t attempt = gBuffer.BufferSize;
        bool reduced = false;
        while (!gBuffer.StoreOpen && attempt > 0) {
            if (fileBufOpen(path.c_str(), factors, attempt) == kFileOk) {
                gBuffer.StoreOpen = true;
            } else {
                reduced = true;
                reported = int16_t(std::max(reported - 5, 0));
                attempt = std::min(reported, gBuffer.BufferSize);
            }
        }
        if (reduced) {
            if (!silent)
                Ports::MsgBox("Insufficient memory available, RAM buffer size has been reduced to " +
                                  Globals::Str(int32_t(reported)),
                              Ports::vbOKOnly, Version::kProgramTitle);
            gBuffer.BufferSize = std::min(gBuffer.BufferSize, reported);
        }
    }
    gBuffer.BufferFull = false;
    fgCapture(FGM_LOCK_BUFFER_QUIET, 0, nullptr);
}

void CloseSampleBuffer() {
    fileBufClose();
    gBuffer.StoreOpen = false;
    if (!Brixel::gsMainIniPath.empty()) SaveBufferSettings(Brixel::gsMainIniPath);
}

int16_t StoreSample(ImageRecord& image) {
    // A sample saved after the ring last advanced may sit at the write slot:
    // it is passed over like any other Saved sample.
    const int16_t size = std::clamp<int16_t>(gBuffer.BufferSize, 1, kTableSize);
    gBuffer.WriteSlot = std::clamp<int16_t>(gBuffer.WriteSlot, 1, size);
    for (int16_t tries = 1; tries < size && gSamples[gBuffer.WriteSlot].Saved == kSavedMark; ++tries)
        gBuffer.WriteSlot = int16_t(gBuffer.WriteSlot >= size ? 1 : gBuffer.WriteSlot + 1);
    const int16_t slot = gBuffer.WriteSlot;
    SampleRecord& r = gSamples[slot];
    r.ImageId = image.FrameTag;
    r.Analysed = kFalse16;
    r.HasImage = kTrue16;
    PutText(r.Date, 16, std::string_view(image.Date, sizeof image.Date));
    PutText(r.Time, 16, std::string_view(image.Time, sizeof image.Time));
    PutText(r.Text, 32, std::string_view(image.Text, 32));
    r.Failed = kFalse16;
    if (image.CameraIndex < 0) {
        r.CameraIndex = image.CameraIndex;
        r.CameraType = image.CameraType;
    } else {
        r.CameraIndex = Camera::gnActiveCamera;
        r.CameraType = ActiveModelCode();
        image.CameraType = r.CameraType;
    }
    image.SampleNumber = slot;
    gBuffer.LastWritten = slot;
    gBuffer.CurrentSample = slot;
    if (gBuffer.Count < gBuffer.BufferSize) ++gBuffer.Count;

    int16_t result = 1;
    if (!gBuffer.BufferWrap && gBuffer.Count >= gBuffer.BufferSize) {
        if (gBuffer.CalcSequence == 1)
            Capture::SetCaptureState(Capture::CalcAll);
        else if (Capture::gnCaptureState != Capture::Stop)
            Capture::SetCaptureState(Capture::Stop);
        gBuffer.BufferFull = true;
        result = 2;
    }
    do {
        gBuffer.WriteSlot = int16_t(gBuffer.WriteSlot >= size ? 1 : gBuffer.WriteSlot + 1);
    } while (gBuffer.WriteSlot != gBuffer.CurrentSample && gSamples[gBuffer.WriteSlot].Saved == kSavedMark);
    gBuffer.FirstSlot = gBuffer.Count < gBuffer.BufferSize ? 1 : gBuffer.WriteSlot;

    const int16_t put = fileBufPut(image.Pixels, image.FrameTag, int16_t(image.BitsPerPixel));
    if (put != kFileOk) {
        // The sample is kept, but without its image: capture stops so that
        // the failure is not repeated frame after frame.
        if (Capture::gnCaptureState != Capture::Stop && Capture::gnCaptureState != Capture::Exit)
            Capture::SetCaptureState(Capture::Stop);
        Ports::MsgBox("The image of sample " + std::to_string(slot) +
                          " could not be written to the capture buffer file " + SpillFilePath() + ".",
                      Ports::vbOKOnly | Ports::vbExclamation, Version::kProgramTitle);
    }
    return result;
}

int16_t ShowSample(int16_t n, bool* foundImage) {
    if (foundImage) *foundImage = false;
    if (!InCount(n)) return 0;
    const SampleRecord& r = gSamples[n];
    ImageRecord& image = Image::CurrentImage;
    FrameTransfer& transfer = Image::CurrentTransfer;
    transfer.FrameTag = r.ImageId;
    bool found = fileBufGet(image.Pixels, r.ImageId) == kFileOk;
    if (!found) found = fgXfr(FGM_XFR_FRAME, FG_GET, &transfer) == 0;
    if (foundImage) *foundImage = found;
    // With no image the message stands alone: the overlays would be drawn
    // over a frame that is not the sample's.
    if (found)
        Capture::Links().SetViewTitle("", 0, 0, true);
    else
        Capture::Links().SetViewTitle("No Image in Capture Buffer for this Sample.", 0, 0, false);

    image.FrameTag = r.ImageId;
    image.CameraIndex = r.CameraIndex;
    image.SampleNumber = n;
    image.CameraType = r.CameraType;
    PixelPitch pitch{};
    if (fgConfig(FGM_PIXEL_PITCH, r.CameraType, &pitch) == 0) {
        image.PixelWidth = pitch.PixelWidth;
        image.PixelHeight = pitch.PixelHeight;
    }
    std::string text = SampleText(r.Text, 32);
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    std::memset(image.Text, 0, sizeof image.Text);
    std::memcpy(image.Text, text.data(), std::min(text.size(), sizeof image.Text));
    for (size_t i = 0; i < 16; ++i) {
        image.Date[i] = char(r.Date[i] & 0xFF);
        image.Time[i] = char(r.Time[i] & 0xFF);
    }
    return n;
}

int16_t DiscardNewestSample() {
    const int16_t n = gBuffer.LastWritten;
    if (IsSampleSaved(n)) SetSampleSaved(n, false);
    SampleRecord& r = gSamples[std::clamp<int16_t>(n, 0, kTableSize)];
    fgCapture(FGM_STEP_BACK, 0, nullptr);
    fileBufDiscard(r.ImageId);
    r.Analysed = r.Failed = kFalse16;
    r.ImageId = 0;
    if (gBuffer.Count < gBuffer.BufferSize && gBuffer.Count > 0) --gBuffer.Count;
    gBuffer.WriteSlot = gBuffer.LastWritten;
    return 0;
}

int16_t SetSampleSaved(int16_t n, bool saved) {
    if (!InSize(n)) return 0;
    SampleRecord& r = gSamples[n];
    const int32_t id = GetSampleImageId(n);
    if (saved) {
        const int16_t limit = int16_t(std::min(gBuffer.DiskLimit, gBuffer.BufferSize) - 1);
        if (r.Saved != kSavedMark && gBuffer.SavedCount < limit) {
            r.Saved = kSavedMark;
            ++gBuffer.SavedCount;
            fileBufLock(id, 1);
        }
    } else if (r.Saved != 0) {
        r.Saved = kFalse16;
        --gBuffer.SavedCount;
        fileBufLock(id, 0);
    }
    return 0;
}

bool ImageExists(int32_t frameTag) { return frameTag > 0 && fileBufIDExist(frameTag) == 1; }

void DiscardStoredImage(int32_t frameTag) { fileBufDiscard(frameTag); }

int16_t FindOldestUnsavedImage() {
    if (gBuffer.Count <= 0) return -1;
    const bool full = gBuffer.Count >= gBuffer.BufferSize;
    int16_t n = std::clamp<int16_t>(gBuffer.FirstSlot, 1, kTableSize);
    const int16_t first = n;
    for (;;) {
        if (ImageExists(gSamples[n].ImageId) && gSamples[n].Saved != kSavedMark) return n;
        ++n;
        if (!full) {
            if (n > gBuffer.Count) return -1;
        } else if (n > gBuffer.BufferSize) {
            n = 1;
        }
        if (n == first) return -1;
    }
}

void KeepSamplesWithImages() {
    for (int16_t n = 1; n <= gBuffer.Count; ++n)
        if (fileBufIDExist(gSamples[n].ImageId) == 0) gSamples[n].HasImage = kFalse16;
}

void ResetSampleState() {
    if (gBuffer.StoreOpen) fileBufClose();
    gBuffer = SampleBufferState{};
    std::memset(gSamples, 0, sizeof gSamples);
}

}  // namespace Sample
