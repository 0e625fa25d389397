// The layer between the test session roads and the compound file: the file,
// storage and stream helpers with their fixed statuses, and every writer and
// reader of the session file's streams. Each writer and reader is a step of
// its own with its own status, since the remote link also calls them one by
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ks_records.h"
#include "storage.h"

struct SampleRecord;

// Results of every operation of the layer.
enum SessionStatus : int16_t {
    kSessionOpened = 1,
    kSessionCreated = 2,
    kSessionDone = 0,
    kSessionMissingFile = -1,
    kSessionMissingStream = -2,
    kSessionWriteFailed = -3,
    kSessionReadFailed = -4,
    kSessionOpenFailed = -5,
    kSessionTemporaryFailed = -6,
};

// The record of a "Sample" n stream, as it lies in the file.
struct SampleStreamRecord {
    char Date[16];
    char Time[16];
    char Text[32];
    int16_t ImageWidth;
    int16_t ImageHeight;
    int16_t Compressed;
    int16_t DataKind;
    int32_t PairWidth;
};
static_assert(sizeof(SampleStreamRecord) == 76);
static_assert(offsetof(SampleStreamRecord, Time) == 16 && offsetof(SampleStreamRecord, Text) == 32);
static_assert(offsetof(SampleStreamRecord, ImageWidth) == 64 && offsetof(SampleStreamRecord, Compressed) == 68);
static_assert(offsetof(SampleStreamRecord, DataKind) == 70 && offsetof(SampleStreamRecord, PairWidth) == 72);

namespace Storage {

using StoragePtr = std::unique_ptr<storage::Storage>;
using DocumentPtr = std::unique_ptr<storage::Document>;
using StreamPtr = std::unique_ptr<storage::Stream>;

// The record the last ReadSampleStream filled.
extern SampleStreamRecord CurrentSampleStream;

// ---- file, storage and stream helpers
int16_t OpenStorageFile(const std::string& path, int mode, DocumentPtr& root);
int16_t OpenSubStorage(storage::Storage& parent, const std::string& name, int mode, StoragePtr& child);
int16_t OpenStream(storage::Storage& parent, const std::string& name, int mode, StreamPtr& stream);
bool StreamExists(storage::Storage& parent, const std::string& name);
int16_t CountStreams(const storage::Storage& parent);
// Text file lines into records of a little over 1024 characters, and back.
int16_t CopyFileToStream(const std::string& path, storage::Stream& stream);
int16_t CopyStreamToFile(storage::Stream& stream, const std::string& path);

// ---- sample records and images
int16_t WriteSampleStream(storage::Storage& camera, int16_t index, SampleStreamRecord& record,
                          const SampleRecord& sample);
int16_t ReadSampleStream(storage::Storage& camera, int16_t index);
// The record an absent or short "Sample" stream leaves: no dimensions, raw
// 8-bit data, pairs of bytes.
void ClearSampleStream();
int16_t ReadImageStream(storage::Storage& camera, int16_t index, ImageRecord& target);
int16_t ReadCompressedImageStream(storage::Storage& camera, int16_t index, ImageRecord& target);
int16_t ReadByteImageStream(storage::Storage& camera, int16_t index, ImageRecord& target);
void SetSampleTexts(SampleRecord& sample);
int16_t CopyImageOverlap(ImageRecord& target, const ImageRecord& source);

// The pixel depth of loaded images by the writer's version: 16 from 4.4 on,
// else 10 (an empty version gives 10).
int32_t PixelDepthOfVersion(const std::string& appVersion);

// A temporary file of the data folder with a unique name, removed when the
// object goes, whatever happened in between (only a killed process leaves
// one behind, for the next start to sweep away).
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace Storage

namespace Development {

// The format version this program writes.
constexpr const char* kSessionVersion = "1.3";
constexpr const char* kApplicationName = "Ovantis";

int16_t SaveVersion(storage::Storage& root, const std::string& version);
int16_t SaveSummaryInfo(storage::Document& root, int16_t revisionFlag);
int16_t SaveAdditionalSummary(storage::Storage& root);
int16_t SaveSystemSettings(storage::Storage& root);
int16_t SaveCameraInfo(storage::Storage& camera);
int16_t WriteImageStream(storage::Storage& camera, int16_t index, const void* data, size_t bytes);

// An absent "Version" gives kSessionMissingStream and leaves the text.
int16_t LoadVersion(storage::Storage& root, std::string& version);
int16_t LoadSummaryInfo(storage::Document& root);
int16_t LoadAdditionalSummary(storage::Storage& root);
int16_t LoadSystemSettings(storage::Storage& root);
int16_t LoadCameraInfo(storage::Storage& camera);

}  // namespace Development
