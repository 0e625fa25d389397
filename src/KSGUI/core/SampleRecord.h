// The record of one sample of the sample buffer, as test sessions store it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ks_types.h"

// One stored sample, 148 bytes. Its texts hold one 16-bit unit per
// character (each the character's single-byte code), blank-padded.
struct SampleRecord {
    int32_t ImageId;
    Bool16 Analysed;
    Bool16 Saved;
    Bool16 Failed;
    Bool16 HasImage;
    char16_t Date[16];
    char16_t Time[16];
    char16_t Text[32];
    int16_t CameraIndex;
    int16_t Reserved0;
    int32_t CameraType;
};
static_assert(sizeof(SampleRecord) == 148);
static_assert(offsetof(SampleRecord, Date) == 12 && offsetof(SampleRecord, Time) == 44);
static_assert(offsetof(SampleRecord, Text) == 76 && offsetof(SampleRecord, CameraIndex) == 140);
static_assert(offsetof(SampleRecord, CameraType) == 144);
