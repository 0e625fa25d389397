/*
 * Collects a background map from camera frames, keeps it in map files and subtracts it from
 * captured images. CollectBackgroundMap sums frames into BackgroundImage and counts them, and
 * FinishBackgroundMap has to follow to turn the sums into an average. SetBackgroundMap looks up
 * the file named after the camera's current map, loads it and switches the subtraction on when
 * that worked. GetCaptureMode and SubtractBackground read the same two flags, gbSubtractionOn and
 * gbMapInvalid, so that camera and subtraction agree on who handles the levels. gsLoadedFrom ties
 * the map in memory to its file and decides whether that file may be rewritten whole.
 */
#include "capture/backgnd.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture/BackgroundMapFile.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/StatusMessages.h"
#include "core/Version.h"
#include "core/ViewRecords.h"
#include "durable.h"
#include "ksfg32.h"
#include "ksfile32.h"
#include "ksimg32.h"
#include "ksview32.h"

namespace backgnd {

ImageRecord BackgroundImage{};
FrameTransfer BackgroundTransfer{};
BackgroundMapHeader gMapHeader{32, 0, 0, {}, MapNone, {}, 1, {}};

// The switch as it was asked for: it stays true when SetBackgroundMap finds no usable file, while
// gbSubtractionOn then goes false.
bool gbBackgroundMapOn = false;
bool gbSubtractionOn = false;
// Raised by InvalidateBackgroundMap while subtraction is on, lowered when FinishBackgroundMap has
// averaged a new map.
bool gbMapInvalid = false;
bool gbLevelMonitor = true;
int16_t gnNoiseCode = 0;

namespace {

namespace fs = std::filesystem;

constexpr int16_t kBaseGroup = 256;
constexpr const char* kCollectionProblem =
    "Kestrova has encountered a problem. Please exit background map collection and try again.";

// Frames summed by the last collection; a map nobody collected counts 16.
int16_t gnCollected = kCollectedFrames;
// The file the map in memory was last read from whole; empty when the
// memory holds anything else (a collection, a part of a file).
std::string gsLoadedFrom;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Strips blanks only, not tabs or line ends; a text of nothing but blanks comes back empty.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A map name from the camera as part of a file name: nothing that leaves
// the data folder or ends the name early.
std::string SafeName(const std::string& name) {
    // Characters are replaced one for one after the trimming: a camera name "A/B  " becomes A_B,
    // and its file BGA_B.map.
    std::string out = Trim(name);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') c = '_';
    }
    return out;
}

bool IsMapFileName(const std::string& name) {
    // BG and .map make six characters, the shortest name GetBackgroundMapPath can build. The check
    // also keeps l.size() - 4 below from wrapping round on very short names.
    if (name.size() < 6) return false;
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    std::string l(name.size(), ' ');
    std::transform(name.begin(), name.end(), l.begin(), lower);
    return l.compare(0, 2, "bg") == 0 && l.compare(l.size() - 4, 4, ".map") == 0;
}

std::vector<fs::path> MapFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the walk
    // with the files found so far. The entry test has its own error code, so one unreadable entry
    // does not stop the loop.
    for (fs::directory_iterator it(Brixel::gsDataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_regular_file(sec) && IsMapFileName(it->path().filename().string())) files.push_back(it->path());
    }
    return files;
}

// Bit 0 is set either way, as GetCaptureMode sets it while subtracting, so the map is collected in
// the same mode as the images it is later subtracted from.
int16_t CaptureModeOfCollection() { return FrameGrabber::gnInvertY != 0 ? 3 : 1; }

// Takes a frame, trying again while none is ready; at most kFrameTries
// tries, pausing pauseMs after each unready one. Returns the last status.
int16_t TakeFrame(int16_t mode, uint32_t& tag, int pauseMs) {
    int16_t status = FG_NOT_READY;
    for (int tries = 0; tries <= kFrameTries; ++tries) {
        status = int16_t(fgCapture(FGM_GRAB, mode, &tag));
        // Any other status, an error included, ends the tries at once and goes back to the caller.
        if (status != FG_NOT_READY) break;
        if (pauseMs > 0) Pause(pauseMs);
    }
    return status;
}

void CollectionProblem() {
    Ports::MsgBox(kCollectionProblem, Ports::vbOKOnly, "Background Map Collection Error");
}

// Rewrites only the InUse word of an existing map file.
void RewriteInUse(const std::string& path) {
    const int16_t h = fileOpen(path.c_str(), "r+b");
    if (h < 0) return;
    // The header comes from the file rather than from gMapHeader, which may describe another map;
    // the file's own bias and state survive that way.
    BackgroundMapHeader header{};
    if (fileReadByteData(h, &header, int16_t(sizeof header), 1) == 1) {
        header.InUse = gMapHeader.InUse;
        fileClose(h);
        // Opened afresh so that the header is written at the start of the file again, after the
        // read has moved past it. The mode r+b leaves the pixels behind it in place.
        const int16_t w = fileOpen(path.c_str(), "r+b");
        if (w < 0) return;
        fileWriteByteData(w, &header, int16_t(sizeof header), 1);
        fileClose(w);
        return;
    }
    fileClose(h);
}

}  // namespace

// ---- map files ---------------------------------------------------------------

std::string GetBackgroundMapPath(const std::string& mapName) {
    // The name is appended directly, so gsDataFolder has to end with its separator.
    return Brixel::gsDataFolder + "BG" + SafeName(mapName) + ".map";
}

bool BackgroundMapExists(const std::string& mapName) {
    // FileExists is not a bool here: 0 stands for a file that is there.
    return Globals::FileExists(GetBackgroundMapPath(mapName)) == 0;
}

std::string CurrentMapName() {
    char name[11];
    // Filled with blanks first, so that a call that writes nothing gives an empty name after the
    // trimming. The end mark is set again after the call in case the camera text used all ten
    // characters.
    std::memset(name, ' ', 10);
    name[10] = 0;
    fgConfig(FGM_CAMERA_TEXT, 10, name);
    name[10] = 0;
    return Trim(std::string(name, strnlen(name, 10)));
}

int16_t LoadBackgroundMap(const std::string& mapName) {
    if (!BackgroundMapExists(mapName)) return LoadNoFile;
    const std::string path = GetBackgroundMapPath(mapName);
    if (path.empty()) return LoadEmptyName;
    // The file is read and checked whole before the map in memory is
    // touched, so that a file that is refused leaves the current map as it
    // was.
    CaptureRoi roi{};
    FrameGrabber::GetCaptureGeometry(roi);
    int32_t stride = 0, height = 0;
    FrameGrabber::ImageBufferSize(roi, stride, height);
    if (stride <= 0 || height <= 0) return LoadNoBuffer;
    BackgroundMapHeader header{};
    std::vector<uint16_t> pixels;
    const int16_t result = ReadBackgroundMapFile(path, stride, height, header, pixels);
    if (result != LoadOk) return result;

    if (InitBackgroundImage() > 0 || !BackgroundImage.Pixels) return LoadNoBuffer;
    // The pixels were read for the stride and height computed above. A buffer of another shape
    // must be refused here, or the copy below would run past its end or put rows in the wrong
    // place.
    if (int32_t(BackgroundImage.Stride) != stride || int32_t(BackgroundImage.Height) != height) return LoadOtherSize;
    std::memcpy(BackgroundImage.Pixels, pixels.data(), pixels.size() * sizeof(uint16_t));
    // This replaces InUse and Bias as well, which is why SetBackgroundMap sets InUse again after
    // loading. State becomes MapLoaded whatever the file carried.
    gMapHeader = header;
    gMapHeader.State = MapLoaded;
    // Set only after the whole copy, since SetBackgroundMap takes it as proof that memory and file
    // hold the same map.
    gsLoadedFrom = path;
    Capture::Links().SetStatusPanel(StatusBar::Bias, std::monostate{});
    Capture::Links().RunCalculations(kBaseGroup, false, BackgroundImage);
    return LoadOk;
}

int16_t SaveBackgroundMap(const std::string& mapName) {
    const std::string path = GetBackgroundMapPath(mapName);
    if (path.empty() || !BackgroundImage.Pixels) return 1;
    // Written whole under a private name, then put in place.
    durable::Replacement file(path);
    if (file.Error()) return 1;
    bool ok = false;
    const int16_t h = fileOpen(file.TempPath().c_str(), "w+b");
    if (h >= 0) {
        const int16_t rows = BackgroundImage.Height;
        ok = fileWriteByteData(h, &gMapHeader, int16_t(sizeof gMapHeader), 1) == 1;
        // Written as one item per row of two bytes a sample: a stride of 1024 gives items of 2048
        // bytes, and the result must equal the number of rows. The item size has to fit an
        // int16_t.
        ok = ok && fileWriteByteData(h, BackgroundImage.Pixels, int16_t(BackgroundImage.Stride * 2), rows) == rows;
        // The close stands before ok so that it runs after a failed write too; a failed close
        // counts as a failed save.
        ok = fileClose(h) == 0 && ok;
    }
    // Commit is reached only when every write and the close succeeded; otherwise the map file
    // already in place stays as it was.
    return ok && file.Commit() == 0 ? 0 : 1;
}

int16_t SetBackgroundMap(bool on) {
    gbBackgroundMapOn = on;
    gMapHeader.InUse = ToBool16(on);
    const std::string name = CurrentMapName();
    if (gbBackgroundMapOn) {
        if (LoadBackgroundMap(name) == LoadOk) {
            gbSubtractionOn = true;
            // Loading has overwritten the header with the file's, so the InUse set above must be
            // set once more.
            gMapHeader.InUse = kTrue16;
        } else {
            gMapHeader.InUse = kFalse16;
            gbSubtractionOn = false;
        }
    }
    if (!on) gbSubtractionOn = false;
    if (BackgroundMapExists(name)) {
        const std::string path = GetBackgroundMapPath(name);
        // The whole file is rewritten only while memory still holds the map read from it. After a
        // collection, or with another map loaded, that would put foreign pixels under this name,
        // so only InUse is changed. During remote control a failed write opens no message box,
        // which nobody might answer.
        if (gMapHeader.State == MapLoaded && gsLoadedFrom == path) {
            if (SaveBackgroundMap(name) != 0 && !Capture::Links().RemoteBusy())
                Ports::MsgBox("The background map file " + path + " could not be written.",
                              Ports::vbOKOnly | Ports::vbExclamation, Version::kProgramTitle);
        } else {
            RewriteInUse(path);
        }
    }
    UpdateBackgroundIndicators();
    return 0;
}

void InitBackground(const std::string& settingsFile) {
    gMapHeader.HeaderLength = 32;
    // No map is loaded here; State stays MapNone until SetBackgroundMap or a collection brings
    // one.
    gMapHeader.State = MapNone;
    gMapHeader.Bias = 1;
    LoadLevelMonitorSetting(settingsFile);
    bgmHandler(kBgmLoadSettings, reinterpret_cast<intptr_t>(settingsFile.c_str()), 0);
    UpdateBackgroundIndicators();
}

int16_t InitBackgroundImage() {
    Image::AttachImageBuffer(BackgroundImage, BackgroundTransfer);
    return Image::InitImageRecord(BackgroundImage, &BackgroundTransfer);
}

int16_t ReleaseBackgroundBuffer() { return Image::ReleaseImageBuffer(BackgroundImage); }

int16_t CollectedFrameCount() { return gnCollected; }

// ---- collection ----------------------------------------------------------------

int16_t CollectBackgroundMap() {
    Pause(250);
    uint16_t* row = nullptr;
    // One row buffer serves every line transfer, so it takes the wider of the work frame and the
    // current image, at two bytes a sample.
    const int32_t rowSamples = std::max<int32_t>(kWorkFrameWidth, Image::CurrentImage.Stride);
    const int16_t allocated =
        int16_t(ZerudeHandler(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&row), intptr_t(rowSamples) * 2, 1));
    if (allocated != 0 || !row) return allocated != 0 ? allocated : int16_t(kVBuffNoMemory);

    // Reset only once the row buffer is there, so a failed allocation leaves the earlier map
    // usable. From here on the map in memory no longer matches a file.
    gnCollected = 0;
    gsLoadedFrom.clear();
    // Every exit after the allocation goes through here, or the row buffer would leak. A nonzero r
    // wins over the status of the release.
    auto finish = [&](int16_t r) {
        const int16_t released = int16_t(ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&row), 0, 0));
        Capture::Links().PumpEvents();
        return r != 0 ? r : released;
    };

    const int16_t prepared = InitBackgroundImage();
    if (prepared >= 1 || !BackgroundImage.Pixels) return finish(prepared >= 1 ? prepared : int16_t(LoadNoBuffer));
    BackgroundImage.FrameTag = -1;
    const int16_t mode = CaptureModeOfCollection();
    uint32_t tag = 0;

    // This frame is only taken, never added to the sum. If none gets ready the user is told and
    // the collection still goes on to its loop.
    if (TakeFrame(mode, tag, 20) == FG_NOT_READY) CollectionProblem();
    // The accumulation works with both images, so both are cleared first; the picture in
    // CurrentImage is lost by a collection.
    imgHandler(kImgClear, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0, 0);
    imgHandler(kImgClear, reinterpret_cast<intptr_t>(&BackgroundImage), 0, 0, 0);
    Pause(250);

    int16_t status = 0;
    for (int frame = 0; frame < kCollectedFrames && status <= 0; ++frame) {
        if (TakeFrame(mode, tag, 0) == FG_NOT_READY) {
            CollectionProblem();
            return finish(0);
        }
        for (int16_t y = 0; y < BackgroundImage.Height; ++y) {
            FrameTransfer line{row, uint32_t(rowSamples), 0, 0, y};
            status = int16_t(fgXfr(FGM_XFR_LINE, FG_GET, &line));
            if (status > 0) break;
            status = imgHandler(kImgAccumulateRow, reinterpret_cast<intptr_t>(&Image::CurrentImage),
                                reinterpret_cast<intptr_t>(&BackgroundImage), reinterpret_cast<intptr_t>(row), y);
            if (status > 0) break;
        }
        // Counted only when all its rows went through, because FinishBackgroundMap uses this
        // number as the divisor. An abort after the fifth frame leaves 5, not the planned count.
        if (status <= 0) ++gnCollected;
        if (Capture::Links().WizardAborted()) return finish(0);
    }
    // Also 0 after a row error, an abort or a missing frame; how far the collection got is told by
    // CollectedFrameCount.
    return finish(0);
}

int16_t FinishBackgroundMap() {
    // Averaging changes the pixels, so the map must not pass for one read from a file.
    gsLoadedFrom.clear();
    // Only frames that were summed count: an early end divides by fewer.
    if (gnCollected <= 0) {
        gMapHeader.State = MapNone;
        return FG_NOT_READY;
    }
    const int16_t status =
        imgHandler(kImgAverage, reinterpret_cast<intptr_t>(&Image::CurrentImage),
                   reinterpret_cast<intptr_t>(&BackgroundImage), gnCollected, gMapHeader.Bias);
    if (status == 0) {
        // MapCollected, unlike MapLoaded, keeps SetBackgroundMap from writing this map over a
        // file.
        gMapHeader.State = MapCollected;
        gMapHeader.BufferSamples = BackgroundImage.BufferSamples;
        gbMapInvalid = false;
    } else {
        gMapHeader.State = MapNone;
    }
    return status;
}

int32_t MeasureBackgroundNoise() {
    if (Brixel::gnSystemMode != 0) return 0;
    int32_t sum = 0;
    for (int i = 0; i < kNoiseFrames; ++i) {
        const int16_t mode = CaptureModeOfCollection();
        uint32_t tag = 0;
        if (TakeFrame(mode, tag, 20) != 0) continue;
        // The transfer record must carry the tag of the frame just grabbed before fgXfr is called
        // with it.
        Image::CurrentTransfer.FrameTag = int32_t(tag);
        const int16_t x = int16_t(fgXfr(FGM_XFR_FRAME, FG_GET, &Image::CurrentTransfer));
        if (x != 0) FrameGrabber::ShowFrameGrabberError(x);
        imgHandler(kImgSubtract, reinterpret_cast<intptr_t>(&Image::CurrentImage),
                   reinterpret_cast<intptr_t>(&BackgroundImage), 1, 0);
        Capture::Links().RunCalculations(kBaseGroup, false, Image::CurrentImage);
        uint16_t level = 0;
        imgHandler(kImgAutoBias, reinterpret_cast<intptr_t>(&Image::CurrentImage), reinterpret_cast<intptr_t>(&level),
                   0, 0);
        sum += level;
    }
    // Rounded to the nearest whole level, halves to the even one in the default rounding mode: a
    // mean of 12.5 gives 12.
    return int32_t(std::nearbyint(float(sum) / float(kNoiseFrames)));
}

void DeleteBackgroundMaps() {
    std::error_code ec;
    // Errors are passed over, so a file that cannot be removed does not keep the others from
    // going.
    for (const fs::path& p : MapFiles()) fs::remove(p, ec);
}

int16_t ConfirmKeepBackgroundMaps() {
    // The buffer is released whatever the answer, and the status returned is that of the release,
    // not of the deletion. With no map files there is no question.
    const int16_t status = ReleaseBackgroundBuffer();
    if (!MapFiles().empty() && Ports::MsgBox("Do you wish to save your background maps?", Ports::vbYesNo,
                                             Version::kProgramTitle) == Ports::vbNo)
        DeleteBackgroundMaps();
    return status;
}

// ---- subtraction, bias and monitor ------------------------------------------------

bool IsSubtractionOn() { return gbSubtractionOn; }
void SetSubtractionOn(bool on) { gbSubtractionOn = on; }
bool IsBackgroundMapOn() { return gbBackgroundMapOn; }

int16_t GetCaptureMode() {
    // Bit 0 tells the camera to leave the level table to the subtraction;
    // with the map invalid no subtraction runs, so the camera applies it.
    const bool subtracting = gbSubtractionOn && !gbMapInvalid;
    // With InvertY set this gives 3 while subtracting and 2 otherwise; without it, 1 and 0.
    return int16_t((subtracting ? 1 : 0) | (FrameGrabber::gnInvertY != 0 ? 2 : 0));
}

int16_t SubtractBackground() {
    // Stays 1 when no subtraction ran; otherwise the library's status takes its place.
    int16_t result = 1;
    if (gbSubtractionOn && !gbMapInvalid)
        result = imgHandler(kImgSubtract, reinterpret_cast<intptr_t>(&Image::CurrentImage),
                            reinterpret_cast<intptr_t>(&BackgroundImage), 0, 0);
    // Depends on the map switch, not on the subtraction, and comes after it so that a subtracted
    // image is measured in its final state.
    if (gbLevelMonitor && gbBackgroundMapOn) {
        gnNoiseCode = bgmHandler(kBgmMeasure, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0);
        Capture::Links().SetStatusPanel(StatusBar::BackgroundWarning, double(gnNoiseCode));
    }
    return result;
}

int16_t GetBias() { return gMapHeader.Bias; }

int32_t SetBias(int32_t bias) {
    gMapHeader.Bias = int16_t(bias);
    return bias;
}

int16_t ApplyBias(int32_t bias) {
    // The library takes the bias by address as a 16-bit value. It is applied to the map in memory;
    // gMapHeader.Bias is not touched.
    const int16_t b = int16_t(bias);
    return imgHandler(kImgAddBias, reinterpret_cast<intptr_t>(&BackgroundImage), reinterpret_cast<intptr_t>(&b), 0, 0);
}

void LoadLevelMonitorSetting(const std::string& settingsFile) {
    gbLevelMonitor = IniFiles::ReadOnOff("Background", "LevelMonitor", true, settingsFile);
}

void SetLevelMonitor(bool on) {
    gbLevelMonitor = on;
    // Switching off clears the old warning at once; after switching on, the panel waits for the
    // next SubtractBackground.
    if (!on) Capture::Links().SetStatusPanel(StatusBar::BackgroundWarning, false);
}

void UpdateBackgroundIndicators() {
    Capture::CaptureLinks& s = Capture::Links();
    s.SetMenuChecked("mnuCaptureBackground", 1, gbBackgroundMapOn);
    s.SetMenuChecked("mnuCaptureBackground", 2, !gbBackgroundMapOn);
    s.SetStatusPanel(StatusBar::BackgroundMap, gbBackgroundMapOn);
    s.SetStatusPanel(StatusBar::Bias, std::monostate{});
}

void InvalidateBackgroundMap(int16_t) {
    // With subtraction off no map is in use, so there is nothing to mark.
    if (gbSubtractionOn) gbMapInvalid = true;
}

bool IsMapInvalid() { return gbSubtractionOn && gbMapInvalid; }

int16_t AskBackgroundMapInvalid(int16_t) {
    // 0 means that nobody was asked; a message box would hold up a remote command.
    if (Capture::Links().RemoteBusy()) return 0;
    return int16_t(Ports::MsgBox("The existing Background Map is no longer valid. "
                                 "You will need to collect a new background map."
                                 "Collect a new map now?",
                                 Ports::vbYesNo | Ports::vbQuestion, "No Map Available"));
}

void ShowBackgroundMap() {
    if (gbSubtractionOn && !gbMapInvalid) {
        Image::ClearProfileArrays();
        if (FromBool16(View::FitProfile.On)) Capture::Links().ClearFitProfile();
        const int16_t v = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&BackgroundImage), 0, 0));
        if (v != 0) Globals::ShowViewError(v);
        Capture::Links().ClearResultsGrid(BackgroundImage, "Background Map");
    } else {
        Ports::MsgBox("There is no background map to show", Ports::vbOKOnly, "Show Map");
    }
}

void ShowNoiseLevelHelp() { Ports::Ui().ShowHelp("Background_Noise_Level_Monitoring.htm"); }

void UpdateMapRegion() {
    int16_t resolution = 1;
    const int16_t r = int16_t(fgConfig(FGM_RESOLUTION, FG_GET, &resolution));
    if (r != 0) {
        FrameGrabber::ShowFrameGrabberError(r);
        // A failed query may have left anything in the variable, so the start value is put back
        // before the region is asked for.
        resolution = 1;
    }
    CaptureRoi roi{};
    roi.RecordSize = int32_t(sizeof roi);
    roi.Resolution = uint16_t(resolution);
    fgConfig(FGM_ROI_CONFIG, FG_GET, &roi);
    BgmRegion region{};
    if (roi.FullArray) {
        region = {roi.MinX, roi.MinY, roi.MaxX, roi.MaxY};
    } else {
        // The corners are inclusive: an image 640 wide and 480 high gives 0, 0, 639, 479.
        region = {0, 0, Image::CurrentImage.Width - 1, Image::CurrentImage.Height - 1};
    }
    bgmHandler(kBgmSetRegion, reinterpret_cast<intptr_t>(&region), 0);
}

void ResetBackgroundState() {
    BackgroundImage = ImageRecord{};
    BackgroundTransfer = FrameTransfer{};
    gMapHeader = BackgroundMapHeader{32, 0, 0, {}, MapNone, {}, 1, {}};
    gbBackgroundMapOn = gbSubtractionOn = gbMapInvalid = false;
    gbLevelMonitor = true;
    gnNoiseCode = 0;
    // Back to the full count, since 0 would make FinishBackgroundMap report that no frame was
    // collected.
    gnCollected = kCollectedFrames;
    gsLoadedFrom.clear();
}

}  // namespace backgnd
