// The sample buffer: one SampleRecord per stored sample in a table of 1024
// slots, the ring counters, and the accessors through which the results,
// statistics, fault actions and the other subsystems read and change
// samples.
//
// The images of the samples are kept in memory here, one copy per stored
// sample, with the frame store's find-by-tag and discard.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"
#include "ks_types.h"

// One stored sample. Its layout is fixed: the test session files carry it
// whole. Text characters are 16 bits wide and padded with blanks.
struct SampleRecord {
    int32_t ImageId;  // frame tag of the sample's image; 0 = none
    Bool16 Analysed;
    Bool16 Saved;
    Bool16 Failed;
    Bool16 HasImage;
    char16_t Date[16];
    char16_t Time[16];
    char16_t Text[32];
    int16_t CameraIndex;  // 0-based; negative for an imported image
    int16_t Reserved0;
    int32_t CameraType;
};
static_assert(sizeof(SampleRecord) == 148);
static_assert(offsetof(SampleRecord, Date) == 12 && offsetof(SampleRecord, Time) == 44 &&
              offsetof(SampleRecord, Text) == 76 && offsetof(SampleRecord, CameraIndex) == 140 &&
              offsetof(SampleRecord, CameraType) == 144);

namespace Sample {

constexpr int16_t kTableSize = 1024;

// Sizes the ring to n slots (at most the table) with the wrap switch and
// empties it.
void InitSampleBuffer(int16_t& size, bool& wrap);
// Empties the ring: every record's image id and flags cleared, counters
// back to the start, every kept image dropped.
void OpenSampleBuffer(bool silent);

// Stores the image record as the next sample and advances the ring, skipping
// Saved slots. 1 stored; 2 stored and the ring is now full with wrap off.
int16_t StoreSample(ImageRecord& image);

int16_t GetSampleCount();
int16_t GetCurrentSample();  // 0 while the buffer is empty
int16_t GetBufferSize();
bool GetBufferWrap();
// The number of images the buffer can hold, as text.
std::string GetBufferLimitText();

// n, or 0 (nothing copied) when n lies outside 1..count.
int16_t GetSampleRecord(int16_t n, SampleRecord& out);
int32_t GetSampleImageId(int16_t n);
bool HasSampleImage(int16_t n);
// Failed and Saved take sample numbers up to the buffer size; the other
// accessors only up to the count.
bool IsSampleFailed(int16_t n);
void SetSampleFailed(int16_t n, bool failed);
bool IsSampleSaved(int16_t n);
// Save keeps the sample's image from being overwritten (at most buffer
// size - 1 samples at a time); release gives it back. Returns 0.
int16_t SetSampleSaved(int16_t n, bool saved);
int16_t SetSampleAnalysed(int16_t n, bool analysed);

// Takes the newest sample back after a failed test: released, its image
// dropped, its id and flags cleared; the next sample takes its slot.
int16_t DiscardNewestSample();

// The image with this frame tag is still kept.
bool ImageExists(int32_t imageId);
// The store lets go of the image with this frame tag.
void DiscardStoredImage(int32_t imageId);

}  // namespace Sample
