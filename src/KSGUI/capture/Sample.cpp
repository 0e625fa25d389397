#include "capture/Sample.h"

#include <algorithm>
#include <array>
#include <set>

namespace Sample {
namespace {

struct SampleBufferState {
    int16_t BufferSize = kTableSize;
    int16_t Count = 0;
    int16_t WriteSlot = 1;
    int16_t FirstSlot = 1;
    int16_t CurrentSample = 1;
    int16_t LastWritten = 0;
    int16_t SavedCount = 0;
    bool BufferWrap = true;
    bool BufferFull = false;
};

std::array<SampleRecord, kTableSize + 1> gTable{};  // 1-based
SampleBufferState gState;
std::set<int32_t> gStoredImages;

bool InCount(int16_t n) { return n >= 1 && n <= gState.Count; }
bool InBuffer(int16_t n) { return n >= 1 && n <= gState.BufferSize; }

int16_t SavedLimit() { return int16_t(gState.BufferSize - 1); }

// Text fields: cut at the first NUL (or trimmed when there is none), then
// padded with blanks.
template <size_t N>
void PutText(char16_t (&field)[N], const char* bytes, size_t size) {
    size_t n = 0;
    while (n < size && bytes[n] != '\0') ++n;
    size_t begin = 0;
    if (n == size) {
        while (begin < n && bytes[begin] == ' ') ++begin;
        while (n > begin && bytes[n - 1] == ' ') --n;
    }
    size_t out = 0;
    for (size_t i = begin; i < n && out < N; ++i) field[out++] = char16_t(static_cast<unsigned char>(bytes[i]));
    while (out < N) field[out++] = u' ';
}

}  // namespace

void InitSampleBuffer(int16_t& size, bool& wrap) {
    size = std::clamp<int16_t>(size, 0, kTableSize);
    gTable = {};
    gState = SampleBufferState{};
    gState.BufferSize = size;
    gState.BufferWrap = wrap;
    OpenSampleBuffer(true);
}

void OpenSampleBuffer(bool /*silent*/) {
    for (int16_t n = 1; n <= gState.BufferSize; ++n) {
        SampleRecord& r = gTable[size_t(n)];
        r.ImageId = 0;
        r.Analysed = r.Saved = r.Failed = kFalse16;
    }
    gState.Count = 0;
    gState.LastWritten = 0;
    gState.WriteSlot = 1;
    gState.FirstSlot = 1;
    gState.CurrentSample = 1;
    gState.SavedCount = 0;
    gState.BufferFull = false;
    gStoredImages.clear();
}

int16_t StoreSample(ImageRecord& image) {
    if (gState.BufferSize < 1) return 0;
    SampleRecord& r = gTable[size_t(gState.WriteSlot)];
    // The slot's previous image is overwritten.
    if (r.ImageId > 0) gStoredImages.erase(r.ImageId);
    r.ImageId = image.FrameTag;
    r.Analysed = kFalse16;
    r.HasImage = kTrue16;
    PutText(r.Date, image.Date, sizeof image.Date);
    PutText(r.Time, image.Time, sizeof image.Time);
    PutText(r.Text, image.Text, 32);
    r.Failed = kFalse16;
    r.CameraIndex = image.CameraIndex;
    r.CameraType = image.CameraType;

    image.SampleNumber = gState.WriteSlot;
    gState.LastWritten = gState.WriteSlot;
    gState.CurrentSample = gState.WriteSlot;
    if (gState.Count < gState.BufferSize) ++gState.Count;
    int16_t result = 1;
    if (!gState.BufferWrap && gState.Count >= gState.BufferSize) {
        gState.BufferFull = true;
        result = 2;
    }
    do {
        gState.WriteSlot = gState.WriteSlot >= gState.BufferSize ? int16_t(1) : int16_t(gState.WriteSlot + 1);
    } while (gState.WriteSlot != gState.CurrentSample && FromBool16(gTable[size_t(gState.WriteSlot)].Saved));
    gState.FirstSlot = gState.Count < gState.BufferSize ? int16_t(1) : gState.WriteSlot;
    if (image.FrameTag > 0) gStoredImages.insert(image.FrameTag);
    return result;
}

int16_t GetSampleCount() { return gState.Count; }

int16_t GetCurrentSample() { return gState.Count > 0 ? gState.CurrentSample : int16_t(0); }

int16_t GetBufferSize() { return gState.BufferSize; }

bool GetBufferWrap() { return gState.BufferWrap; }

std::string GetBufferLimitText() { return std::to_string(gState.BufferSize); }

int16_t GetSampleRecord(int16_t n, SampleRecord& out) {
    if (!InCount(n)) return 0;
    out = gTable[size_t(n)];
    return n;
}

int32_t GetSampleImageId(int16_t n) { return InCount(n) ? gTable[size_t(n)].ImageId : 0; }

bool HasSampleImage(int16_t n) { return InCount(n) && FromBool16(gTable[size_t(n)].HasImage); }

bool IsSampleFailed(int16_t n) { return InBuffer(n) && FromBool16(gTable[size_t(n)].Failed); }

void SetSampleFailed(int16_t n, bool failed) {
    if (InBuffer(n)) gTable[size_t(n)].Failed = ToBool16(failed);
}

bool IsSampleSaved(int16_t n) { return InBuffer(n) && gTable[size_t(n)].Saved == kTrue16; }

int16_t SetSampleSaved(int16_t n, bool saved) {
    if (!InBuffer(n)) return 0;
    SampleRecord& r = gTable[size_t(n)];
    if (saved) {
        if (r.Saved != kTrue16 && gState.SavedCount < SavedLimit()) {
            r.Saved = kTrue16;
            ++gState.SavedCount;
        }
    } else if (FromBool16(r.Saved)) {
        r.Saved = kFalse16;
        --gState.SavedCount;
    }
    return 0;
}

int16_t SetSampleAnalysed(int16_t n, bool analysed) {
    if (!InCount(n)) return 0;
    gTable[size_t(n)].Analysed = ToBool16(analysed);
    return n;
}

int16_t DiscardNewestSample() {
    const int16_t n = gState.LastWritten;
    if (n < 1) return 0;
    if (IsSampleSaved(n)) SetSampleSaved(n, false);
    SampleRecord& r = gTable[size_t(n)];
    DiscardStoredImage(r.ImageId);
    r.Analysed = r.Failed = kFalse16;
    r.ImageId = 0;
    if (gState.Count < gState.BufferSize) --gState.Count;
    gState.WriteSlot = gState.LastWritten;
    return 0;
}

bool ImageExists(int32_t imageId) { return imageId > 0 && gStoredImages.count(imageId) > 0; }

void DiscardStoredImage(int32_t imageId) { gStoredImages.erase(imageId); }

}  // namespace Sample
