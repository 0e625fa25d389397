/*
 * Writes stored samples, the results table and the crosshair profiles to files. In ExportImages
 * the selection dialog names the samples, Sample::ShowSample makes each one the current image, and
 * its pixels go into one shared binary file or into a file per sample. Image::CurrentImage is thus
 * shared state, and the sample shown before is put back at the end. Images and profiles are
 * written to an Output's temporary file, which Commit puts in place; the results table is left to
 * Results::ExportResults.
 */
#include "mainwin/Export.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "capture/Image.h"
#include "capture/ImageSelection.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "durable.h"
#include "ksfg32.h"
#include "ksfile32.h"
#include "ksview32.h"
#include "mainwin/File.h"
#include "mainwin/FileChecks.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/Imaging.h"
#include "capture/Options.h"
#include "mainwin/SuppressibleMessage.h"
#include "core/ViewRecords.h"

namespace File {
namespace {

constexpr int16_t kBinType = 0;
constexpr int16_t kImgType = 1;
constexpr int16_t kPngType = 6;
constexpr int16_t kAllFilesType = 12;
constexpr int16_t kFileWriteFailed = 2;

// Takes the last four characters of the filter, so one ending in *.TXT gives .TXT; a shorter
// filter comes back whole.
std::string TypeExtension(int16_t type) {
    const std::string filter = ExportFileTypes[type].Filter;
    return filter.size() >= 4 ? filter.substr(filter.size() - 4) : filter;
}

// Cuts at the camera tag if it stands right before a dot, so that ExportImageName can add the tag
// without doubling it: with tag _c, run7_c.png gives run7. Otherwise the first dot ends the stem,
// so a.b.png gives a.
std::string Stem(const std::string& title, const std::string& tag) {
    if (!tag.empty())
        if (const size_t at = title.find(tag + "."); at != std::string::npos) return title.substr(0, at);
    if (const size_t dot = title.find('.'); dot != std::string::npos) return title.substr(0, dot);
    return title;
}

// An empty folder stays empty, which keeps the name relative instead of pointing it at the root.
std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void Redraw() { ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0); }

// The frame count in a binary file's header, once the frames are written.
bool PatchFrameCount(const std::string& path, int16_t frames) {
    // Opening for both reading and writing keeps the existing contents; output mode alone would
    // truncate the file and lose the frames. The header stands at the start of the file, so the
    // field's offset is also its file position. The flush makes a failed buffered write show in
    // the result.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return false;
    f.seekp(offsetof(ImageFileHeader, FrameCount));
    f.write(reinterpret_cast<const char*>(&frames), sizeof frames);
    return bool(f.flush());
}

// One output file: written to its temporary file, put in place at Commit.
struct Output {
    explicit Output(const std::string& target) : Path(target), File(target) {}
    // 0 or the write status 2 when the file could not be put in place.
    int16_t Commit() { return File.Commit() == 0 ? int16_t(0) : kFileWriteFailed; }
    std::string Path;
    durable::Replacement File;
};

}  // namespace

// Folder /data, title run.img, tag _c, sample 3 and extension .png give /data/run3_c.png; sample 0
// leaves the number out.
std::string ExportImageName(const std::string& folder, const std::string& title, int16_t type,
                            const std::string& cameraTag, int16_t sample) {
    std::string name = WithSlash(folder) + Stem(title, cameraTag);
    if (sample > 0) name += std::to_string(sample);
    return name + cameraTag + TypeExtension(type);
}

int16_t ExportImages(const std::string& folder, const std::string& title, int16_t type, std::string* failedPath) {
    // Keeps the type within 0 to 11 for the table lookups below; anything else, All Files
    // included, is written as binary.
    if (type < 0 || type >= kAllFilesType) type = kBinType;
    const std::string tag = Image::GetCameraTypePrefix();
    StatusBar::ShowMessage("Exporting " + WithSlash(folder) + title);

    ImageSelection& selection = frmImage();
    selection.DefaultSelect(Sample::GetCurrentSample());
    // Loading in save mode keeps this choice.
    selection.SetPngFrameVisible(type == kPngType);
    selection.ShowSave(1);
    // The loop below still reads the dialog's list, so the dialog is unloaded only here, when
    // nothing is selected, or at the very end.
    const int16_t count = selection.SelectCount();
    if (count == 0) {
        selection.Unload();
        return 0;
    }
    if (type == kPngType) PNGType = selection.PngChoice() == ImageSelection::kPng16Bit ? 16 : 8;
    Ports::Ui().SetBusyCursor(true);
    StatusBar::ShowMessage("Exporting " + WithSlash(folder) + title);
    const int16_t remembered = Sample::GetCurrentSample();

    int16_t status = 0;
    // A failure does not end the loop: types with one file per sample still write the remaining
    // ones, and only the first status and path are kept.
    auto fail = [&](int16_t s, const std::string& path) {
        if (status != 0) return;
        status = s;
        if (failedPath) *failedPath = path;
    };
    // The binary file collects all its frames, so it outlives the loop body. It is created at the
    // first sample that can be shown; if none can, no file is made.
    std::unique_ptr<Output> bin;
    bool binFailed = false;
    int16_t written = 0;
    for (int16_t i = 1; i <= selection.ListCount(); ++i) {
        if (!selection.Selected(i)) continue;
        const int16_t n = selection.Value(i);
        bool found = false;
        // A sample that cannot be shown is passed over without a failure status, which leaves
        // written below count.
        if (Sample::ShowSample(n, &found) <= 0 || !found) continue;
        Redraw();
        ImageRecord& image = Image::CurrentImage;
        if (type == kBinType) {
            if (!bin) bin = std::make_unique<Output>(ExportImageName(folder, title, type, tag, 0));
            if (!binFailed) {
                ImageFileHeader header{};
                // The header states the selected count in advance, while written passes the number
                // of frames already in the file, 0 for the first.
                BuildImageFileHeader(image, kImageFileBinary, count, header);
                const int16_t s = bin->File.Error() ? int16_t(1)
                                                     : fileImgSave(bin->File.TempPath().c_str(), &header, image.Pixels, written);
                if (s != 0) {
                    // From here on no frame is added and the file is not committed, so an existing
                    // target stays as it was.
                    binFailed = true;
                    fail(s, bin->File.TempPath());
                }
            }
        } else {
            Output out(ExportImageName(folder, title, type, tag, count > 1 ? n : int16_t(0)));
            // Each writer below runs only while s is 0, so when no temporary file could be made
            // the code goes straight to fail.
            int16_t s = out.File.Error() ? int16_t(1) : int16_t(0);
            if (s == 0 && type == kPngType && PNGType == 16) {
                s = int16_t(fileImgSavePng16(out.File.TempPath().c_str(), image.Pixels, 0));
            } else if (s == 0 && type == kImgType) {
                ImageFileHeader header{};
                BuildImageFileHeader(image, kImageFileAscii, 1, header);
                s = fileImgSave(out.File.TempPath().c_str(), &header, image.Pixels, 0);
            } else if (s == 0) {
                // VGAPixels selects both how the picture is made and which bit depth SaveFile is
                // given; the two choices must stay in step.
                ImgHandleRecord dib = Image::ImageToDib(image, Options::VGAPixels != 0);
                const ExportFormatEntry& format = ExportFormatTable[type];
                // An empty text means success. The picture is freed before the text is examined,
                // so it is released on failure too.
                const std::string error =
                    dib.Handle ? Imaging::Control().SaveFile(out.File.TempPath(), dib, format.FormatCode,
                                                             Options::VGAPixels != 0 ? format.GraphicBits : format.RawBits)
                               : std::string("The picture of the image could not be made.");
                Image::FreeDib(dib);
                if (!error.empty()) {
                    Ports::MsgBox(out.Path + "\r\nError: " + error, Ports::vbOKOnly | Ports::vbExclamation, "File Error");
                    s = kFileWriteFailed;
                }
            }
            if (s == 0) s = out.Commit();
            if (s != 0) fail(s, out.File.TempPath());
        }
        ++written;
    }
    // With 5 samples selected and 1 not shown, the header says 5 but written is 4, so the count is
    // patched to 4 in the temporary file before Commit.
    if (bin && !binFailed) {
        // Samples that could not be shown are not in the file.
        int16_t s = bin->File.Error() == 0 && (written == count || PatchFrameCount(bin->File.TempPath(), written))
                        ? bin->Commit()
                        : kFileWriteFailed;
        if (s != 0) fail(s, bin->File.TempPath());
    }
    bin.reset();
    if (remembered > 0) Sample::ShowSample(remembered);
    Redraw();
    Ports::Ui().SetBusyCursor(false);
    selection.Unload();
    return status;
}

int16_t ExportResultsText(const std::string& folder, const std::string& title) {
    std::string name = title;
    if (name.find('.') == std::string::npos) name += ".txt";
    const std::string path = WithSlash(folder) + name;
    StatusBar::ShowMessage("Exporting " + path);
    Ports::Ui().SetBusyCursor(true);
    const int16_t status = Results::ExportResults(path);
    Ports::Ui().SetBusyCursor(false);
    return status;
}

int16_t ExportProfilesText(const std::string& folder, const std::string& title, std::string* pathOut) {
    std::string name = title;
    if (name.find('.') == std::string::npos) name += ".txt";
    const std::string path = WithSlash(folder) + name;
    StatusBar::ShowMessage("Exporting " + path);
    const ImageRecord& image = Image::CurrentImage;
    // Checked before the Output exists, so without an image no temporary file is made. It also
    // ensures a count of at least 1, which keeps the upper limit below from going negative.
    if (!image.Pixels || image.Width < 1 || image.Height < 1) return 6;
    auto pixel = [](float position, float size, int16_t count) {
        // A pixel size of zero or less gives index 0, and so does a NaN position, because the test
        // is a negated comparison. At the other end, position 400 with size 0.5 gives about 800,
        // which is capped at 639 for 640 columns.
        const double at = size > 0 ? std::nearbyint(double(position) / size + 0.5) : 0.0;
        // The crosshair may stand outside the image; its profile is the
        // nearest row or column inside.
        if (!(at >= 0)) return int16_t(0);
        return int16_t(std::min<double>(at, count - 1));
    };
    const int16_t center[2] = {pixel(View::Crosshair.X, image.PixelWidth, image.Width),
                               pixel(View::Crosshair.Y, image.PixelHeight, image.Height)};
    const int16_t size[2] = {image.Width, image.Height};
    Output out(path);
    if (out.File.Error()) return 1;
    // Set before the write and whatever its outcome, unlike in ExportImages, so the status alone
    // tells whether it failed. The earlier returns leave it untouched.
    if (pathOut) *pathOut = out.File.TempPath();
    int16_t status = fileProfAsciiWrite(out.File.TempPath().c_str(), image.Pixels, size, image.Stride, center);
    if (status == 0) status = out.Commit();
    return status;
}

}  // namespace File
