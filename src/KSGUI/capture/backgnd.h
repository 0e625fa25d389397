// The background map: collected by averaging 16 frames with the beam
// blocked, kept in memory as an image record of its own, stored in one file
// per camera, subtracted from every captured frame (through the camera's
// level table, with a bias), and the noise that remains watched in the
// corners of each frame.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"

// The 32-byte header at the start of every map file.
struct BackgroundMapHeader {
    int32_t HeaderLength;
    int32_t BufferSamples;
    int16_t InUse;
    uint8_t Reserved0[10];
    int16_t State;
    uint8_t Reserved1[6];
    int16_t Bias;
    uint8_t Reserved2[2];
};
static_assert(sizeof(BackgroundMapHeader) == 32);
static_assert(offsetof(BackgroundMapHeader, InUse) == 8 && offsetof(BackgroundMapHeader, State) == 20);
static_assert(offsetof(BackgroundMapHeader, Bias) == 28);

namespace backgnd {

enum BackgroundMapState : int16_t { MapNone = 0, MapLoaded = 1, MapCollected = 2 };

// Results of loading a map.
enum LoadResult : int16_t {
    LoadOk = 0,
    LoadNoFile = 1,
    LoadNoBuffer = 2,
    LoadNotRead = 3,
    LoadEmptyName = 4,
    LoadShort = -1,
    // The file's header names another map size than the current geometry.
    LoadOtherSize = 5,
};

constexpr int kCollectedFrames = 16;
constexpr int kNoiseFrames = 5;
constexpr int kFrameTries = 20;

extern ImageRecord BackgroundImage;
extern FrameTransfer BackgroundTransfer;
extern BackgroundMapHeader gMapHeader;

extern bool gbBackgroundMapOn;
extern bool gbSubtractionOn;
extern bool gbMapInvalid;
extern bool gbLevelMonitor;
extern int16_t gnNoiseCode;

// ---- map files and collection ----
std::string GetBackgroundMapPath(const std::string& mapName);
bool BackgroundMapExists(const std::string& mapName);
int16_t LoadBackgroundMap(const std::string& mapName);
// 0 written; 1 not written (no name, no buffer, or the file could not be
// written whole).
int16_t SaveBackgroundMap(const std::string& mapName);
int16_t SetBackgroundMap(bool on);
void InitBackground(const std::string& settingsFile);
int16_t InitBackgroundImage();
int16_t ReleaseBackgroundBuffer();
int16_t CollectBackgroundMap();
int16_t FinishBackgroundMap();
int32_t MeasureBackgroundNoise();
void DeleteBackgroundMaps();
int16_t ConfirmKeepBackgroundMaps();
// The camera's map name (fgConfig 117), trimmed.
std::string CurrentMapName();
// Frames summed by the last collection.
int16_t CollectedFrameCount();

// ---- subtraction, bias and monitor ----
bool IsSubtractionOn();
void SetSubtractionOn(bool on);
bool IsBackgroundMapOn();
int16_t GetCaptureMode();
int16_t SubtractBackground();
int16_t GetBias();
int32_t SetBias(int32_t bias);
int16_t ApplyBias(int32_t bias);
void LoadLevelMonitorSetting(const std::string& settingsFile);
void SetLevelMonitor(bool on);
void UpdateBackgroundIndicators();
void InvalidateBackgroundMap(int16_t unused = 0);
bool IsMapInvalid();
int16_t AskBackgroundMapInvalid(int16_t kind);
void ShowBackgroundMap();
void ShowNoiseLevelHelp();
void UpdateMapRegion();

// Flags, header and map record back to their start (tests).
void ResetBackgroundState();

}  // namespace backgnd
