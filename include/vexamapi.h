// The camera API of the maker's USB cameras: the flat calls the camera
// library makes, and the settings record of the fast-frame stream. Every
// call answers non-zero for success unless its comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ks_types.h"

// The fast-frame and snapshot settings, 92 bytes, little-endian.
struct SnapshotSettings {
    float ExposureMs;        // exposure in whole milliseconds
    float Gain;
    float Reserved8[4];
    uint32_t Reserved24;
    float Reserved28;
    uint32_t HardwareTrigger;  // 1: one frame per pulse on the trigger input
    float Reserved36;
    uint32_t Reserved40[2];
    uint32_t Width;        // frame width asked of the camera (before binning)
    uint32_t Height;
    uint32_t PixelFormat;  // 0 8 bits, 1 16 bits
    uint16_t XFactor;      // binning
    uint16_t Reserved62;
    uint16_t YFactor;
    uint16_t Reserved66;
    uint32_t Reserved68;
    float TriggerDelayMs;
    uint32_t Reserved76[4];
};
static_assert(sizeof(SnapshotSettings) == 92);
static_assert(offsetof(SnapshotSettings, HardwareTrigger) == 32);
static_assert(offsetof(SnapshotSettings, Width) == 48);
static_assert(offsetof(SnapshotSettings, PixelFormat) == 56);
static_assert(offsetof(SnapshotSettings, XFactor) == 60);
static_assert(offsetof(SnapshotSettings, YFactor) == 64);
static_assert(offsetof(SnapshotSettings, TriggerDelayMs) == 72);

// The version record of VexamQueryVersion.
struct VexamVersion {
    uint32_t Words[6];
};

// The number of cameras attached now.
KS_EXPORT int32_t VexamNumCameras();
// Opens camera `index` (from 1); 0 on failure.
KS_EXPORT uint32_t VexamCameraOpen(int32_t index);
KS_EXPORT int32_t VexamCameraClose(uint32_t handle);
KS_EXPORT int32_t VexamPermanentBufferRead(uint32_t handle, void* buffer, uint32_t offset, uint32_t length);
KS_EXPORT int32_t VexamPermanentBufferWrite(uint32_t handle, const void* data, uint32_t offset, uint32_t length);
KS_EXPORT int32_t VexamEnableFastFrames(uint32_t handle, const SnapshotSettings* settings);
KS_EXPORT int32_t VexamDisableFastFrames(uint32_t handle);
// Fills `buffer` with exactly one frame of the enabled settings (width /
// x factor by height / y factor samples of 1 or 2 bytes).
KS_EXPORT int32_t VexamTakeFastFrame(uint32_t handle, void* buffer);
KS_EXPORT int32_t VexamTakeSnapshot(uint32_t handle, const SnapshotSettings* settings, void* buffer);
KS_EXPORT int32_t VexamCameraReset(uint32_t handle);
KS_EXPORT int32_t VexamGetCameraId(uint32_t handle, uint32_t* id);
KS_EXPORT int32_t VexamQueryVersion(uint32_t handle, VexamVersion* version);
KS_EXPORT int32_t VexamGetProperty(uint32_t handle, int32_t id, float* value, uint32_t* flags);
KS_EXPORT int32_t VexamSetProperty(uint32_t handle, int32_t id, float value, uint32_t flags);
KS_EXPORT int32_t VexamWriteRegister(uint32_t handle, uint32_t reg, uint32_t count, const uint32_t* values);
KS_EXPORT int32_t VexamGpoSelect(uint32_t handle, uint32_t output);
KS_EXPORT int32_t VexamGpioWrite(uint32_t handle, uint32_t value);

// Why cameras that are there could not be counted or opened since the last
// VexamNumCameras, one cause a line ("\n" between them); copies at most
// size - 1 characters and a NUL, and answers the whole text's length.
KS_EXPORT int32_t VexamGetProblem(char* text, uint32_t size);
