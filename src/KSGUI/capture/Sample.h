// The sample buffer: one record per sample in a table of fixed size, the
// ring counters and buffer settings, and the images of the samples in the
// frame store of ksfile32 (memory slots with a spill file), found by the
// frame tag the camera library gave each frame.
#pragma once

#include <cstdint>
#include <string>

#include "core/SampleRecord.h"
#include "ks_records.h"
#include "ks_types.h"

// The ring counters and settings of the sample buffer.
struct SampleBufferState {
    int16_t BufferSize = 0;
    int16_t Count = 0;
    int16_t WriteSlot = 1;
    int16_t FirstSlot = 1;
    int16_t CurrentSample = 1;
    int16_t LastWritten = 0;
    int16_t SavedCount = 0;
    bool BufferWrap = true;
    int16_t CalcSequence = 0;
    bool FolderWritable = true;
    bool BufferToDisk = true;
    bool StoreOpen = false;
    int16_t DiskLimit = 0;
    std::string BufferPath;
    std::string BufferFileName;
    bool BufferFull = false;
};

namespace Sample {

constexpr int16_t kTableSize = 1024;

extern SampleBufferState gBuffer;
// Records 1 to kTableSize; entry 0 is not used.
extern SampleRecord gSamples[kTableSize + 1];

// The text of a record's field (one byte per unit), blanks on the right
// trimmed.
std::string SampleText(const char16_t* field, size_t n);

// ---- accessors ----
int16_t GetSampleCount();
int16_t GetCurrentSample();
int16_t SetCurrentSample(int16_t n);
int16_t GetWriteSlot();
int32_t GetSampleImageId(int16_t n);
bool HasSampleImage(int16_t n);
bool IsSampleFailed(int16_t n);
void SetSampleFailed(int16_t n, bool failed);
bool IsSampleSaved(int16_t n);
int16_t SetSampleAnalysed(int16_t n, bool analysed);
int16_t GetSampleRecord(int16_t n, SampleRecord& out);
void DeleteSavedSamples();
void KeepSavedSamples();
int16_t GetBufferSize();
bool GetBufferWrap();
int16_t GetCalcSequence();
std::string GetBufferPath();
bool GetBufferToDisk();
bool IsBufferFolderWritable();
// The limit of the active buffer medium (the disk limit) as decimal text.
std::string GetBufferLimitText();
std::string GetDiskBufferLimitText();

// ---- settings and limits ----
// [Capture] BufferSize, BufferWrap and CalcSequence of the file; BufferPath
// of the environment file. BufferToDisk goes on. 0.
int16_t LoadBufferSettings(const std::string& path);
// The keys in the order BufferSize, BufferWrap, BufferToDisk, CalcSequence
// (BufferPath into the environment file); 0, or 1 when a write failed.
int16_t SaveBufferSettings(const std::string& path);
// Frames of the current capture geometry that fit into the free space of
// the spill file's file system, at most kDiskLimitCap; stored as DiskLimit.
// 0 when the spill file's name is taken by a symbolic link.
int16_t ComputeDiskBufferLimit();
// DiskLimit recomputed, the store's memory share set, BufferSize held
// within it; with reopen the buffer is emptied and re-opened silently.
int16_t ComputeBufferLimits(bool reopen = true);
int16_t SetDiskBufferLimit(int32_t n);
// BufferSize = n held within 1 and the active limit (and the table).
int16_t SetBufferSize(int32_t n);
// Wrap stays off while the calculations wait for the whole buffer.
bool SetBufferWrap(bool wrap);
// 0 after each sample, 1 after all; other values are ignored. 1 turns wrap
// off and recomputes the limits, emptying the buffer when reopen is set.
int16_t SetCalcSequence(int16_t n, bool reopen = true);
int16_t UseDiskBuffer(int16_t unused = 0);
int16_t SetBufferPath(const std::string& folder);

// Why a folder cannot take the spill file.
enum class FolderRefusal { None, NotFixedDisk, NoRoom };
// A folder on a network file system is not a fixed disk; one whose free
// space holds no frame, or whose spill file name is a link, has no room.
FolderRefusal CheckBufferFolder(const std::string& folder);

// How the frames that fit on a file system are counted (the frame store's
// own count by default). Tests put in a count of their own; null restores.
using FrameCountOnDisk = int16_t (*)(const char* path, const int16_t* factors, int16_t wanted);
void SetFrameCountOnDisk(FrameCountOnDisk count);
// How a folder's file system is told to be a network one (statfs by
// default). Tests put in their own; null restores.
using NetworkFolderTest = bool (*)(const std::string& folder);
void SetNetworkFolderTest(NetworkFolderTest test);
bool IsNetworkFolder(const std::string& folder);

constexpr int16_t kDiskLimitCap = 800;

// ---- ring and store ----
void InitSampleBuffer(int16_t& tableSize, bool& wrap);
void OpenSampleBuffer(bool silent);
void CloseSampleBuffer();
// 1 stored; 2 stored and the ring is now full with wrap off.
int16_t StoreSample(ImageRecord& image);
// n when 1 <= n <= Count, else 0; found tells whether the image was had
// (from the frame store or the camera library's ring).
int16_t ShowSample(int16_t n, bool* found = nullptr);
int16_t DiscardNewestSample();
int16_t SetSampleSaved(int16_t n, bool saved);
bool ImageExists(int32_t frameTag);
// The frame store lets go of the image with this frame tag.
void DiscardStoredImage(int32_t frameTag);
int16_t FindOldestUnsavedImage();
void KeepSamplesWithImages();

// The spill file of the frame store: the buffer folder and file name.
std::string SpillFilePath();

// ---- navigation ----
enum NavigateDirection : int16_t { NavigateFirst = 1, NavigatePrevious = 2, NavigateNext = 3, NavigateLast = 4 };
// Steps to the first, previous, next or last sample that holds an image,
// shows it with its results and redraws; 0 when no sample was shown, else
// the display library's status of the redraw.
int16_t NavigateSample(int16_t direction);
// Shows sample s as navigation does: the crosshair and the aperture moved
// to the position and angle stored for it by the tracked calculations, its
// image loaded, its profiles and results computed and the view redrawn.
// 0 when no sample was shown, else the display library's redraw status.
int16_t ShowSampleWithResults(int16_t s);

// Table, counters and settings back to their start; the store closed
// (tests).
void ResetSampleState();

}  // namespace Sample
