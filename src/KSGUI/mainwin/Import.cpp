/*
 * Brings image files into the program as samples. ImportDataDialog splits the user's choice into
 * paths and hands them one by one to ImportImageFile, which settles the type and camera model,
 * prepares the shared Image::CurrentImage and picks one of three loaders. The loader fills that
 * image and calls AddFrame, which buffers it, marks it with the model kept in gImportModel and has
 * it stored and shown. The current image and gImportModel therefore have to be set before a loader
 * runs. Status 0 lets a run of several files go on; another value ends it.
 */
#include "mainwin/Import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraTypeDialog.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "ksfg32.h"
#include "ksimg32.h"
#include "ksview32.h"
#include "mainwin/File.h"
#include "mainwin/FileChecks.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/Imaging.h"
#include "capture/Options.h"
#include "mainwin/SuppressibleMessage.h"

namespace File {
namespace {

constexpr int16_t kPngImportType = 7;
constexpr int16_t kAllFilesImportType = 13;
// Highest type index the dialog starts with and an extension can select; the all-files entry lies
// just above it.
constexpr int16_t kLastKeptImportType = 12;
constexpr int32_t kPng16Width = 1280;
constexpr int32_t kPng16Height = 1024;
constexpr int kRunTimeErrorCode = 9;

// The cast matters: std::tolower is undefined for most negative values, which a plain char can
// have.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A longer ending is cut, so photo.jpeg gives "peg"; a string under three characters comes back
// whole.
std::string LastThree(const std::string& s) { return s.size() >= 3 ? s.substr(s.size() - 3) : s; }

void Busy(bool busy) { Ports::Ui().SetBusyCursor(busy); }

void ShowRefusal(const std::string& text) {
    Ports::MsgBox(text, Ports::vbOKOnly | Ports::vbExclamation, "File Error");
}

// Copies the part both images have, each row of the source into the row of
// the target, never past either buffer.
void CopyImageOverlap(ImageRecord& target, const uint16_t* source, int32_t sourceStride, int32_t sourceHeight) {
    // Strides count 16-bit pixels, not bytes. From a 1280 by 1024 source, a 640 by 512 target
    // takes 512 rows of 640 pixels, the top left part.
    const int32_t rows = std::min<int32_t>(target.Height, sourceHeight);
    const int32_t n = std::min<int32_t>(target.Stride, sourceStride);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(target.Pixels + size_t(y) * size_t(target.Stride), source + size_t(y) * size_t(sourceStride),
                    size_t(n) * sizeof(uint16_t));
}

// Adds the frame now in the current image as a sample; the first failing
// step's status.
int32_t gImportModel = 0;

int16_t AddFrame(const std::string& path) {
    ImageRecord& image = Image::CurrentImage;
    int16_t status = Image::AddImageToBuffer(path, Image::CurrentTransfer, image);
    // The frame is the file's, not the active camera's.
    image.CameraType = gImportModel;
    image.CameraIndex = -1;
    // The sample is stored inside this call, so the model and index have to be set before it.
    if (status == 0) status = ShowImportedImage(image);
    return status;
}

// Loads the program's own formats straight into the current image. An ASCII file gives one frame;
// a binary file is read frame by frame, each one added before the next load reuses the pixel
// buffer. The header starts zeroed, so one left unfilled has width 0 and fails the size check.
int16_t ImportOwnFile(const std::string& path) {
    ImageRecord& image = Image::CurrentImage;
    ImageFileHeader header{};
    ReadImageFileHeader(path, header);
    image.BitsPerPixel = IsTenBitImageFile(header) ? 10 : 16;
    if (!CheckImageFitsCapture(path, header)) return kImportRefused;
    const int16_t destination[2] = {image.Stride, image.Height};
    auto takePitch = [&] {
        // A file that does not know its pitch keeps the camera model's.
        if (std::isfinite(header.PixelWidth) && header.PixelWidth > 0 && std::isfinite(header.PixelHeight) &&
            header.PixelHeight > 0) {
            image.PixelWidth = header.PixelWidth;
            image.PixelHeight = header.PixelHeight;
        }
    };
    if (header.FileType == kImageFileAscii) {
        int16_t status = fileImgLoad(path.c_str(), &header, image.Pixels, destination, 0);
        if (status == 0) status = AddFrame(path);
        return status;
    }
    // A file without the program's header holds one frame.
    const int16_t frames = std::max<int16_t>(header.FrameCount, 1);
    for (int16_t i = 0; i < frames; ++i) {
        int16_t status = fileImgLoad(path.c_str(), &header, image.Pixels, destination, i);
        // Done before AddFrame, so that the sample is stored with the file's own pitch.
        takePitch();
        // A positive status ends the file, while a negative one skips this frame and the loop goes
        // on.
        if (status > 0) return status;
        if (status == 0) {
            status = AddFrame(path);
            if (status != 0) return status;
        }
    }
    return 0;
}

// Reads into a frame of its own and copies what fits, because fileImgLoadPng16 is not told the
// size of its target.
int16_t ImportPng16(const std::string& path) {
    ImageRecord& image = Image::CurrentImage;
    image.BitsPerPixel = 16;
    // The file is always a whole frame; the current geometry may be smaller.
    std::vector<uint16_t> frame;
    try {
        frame.assign(size_t(kPng16Width) * kPng16Height, 0);
    } catch (const std::bad_alloc&) {
        // The same number as Imaging::kTooLarge; ImportImageFile shows it as a file error.
        return 5;
    }
    int16_t status = int16_t(fileImgLoadPng16(path.c_str(), frame.data(), 0));
    if (status != 0) return status;
    CopyImageOverlap(image, frame.data(), kPng16Width, kPng16Height);
    return AddFrame(path);
}

int16_t ImportGraphic(const std::string& path) {
    std::vector<uint8_t> dib;
    // A refused picture is shown as the file error of its status.
    const Imaging::LoadResult loaded = Imaging::Control().LoadFile(path, dib);
    if (loaded.FileError != 0) {
        View::DebugTrace(path + ": " + loaded.Why);
        return loaded.FileError;
    }
    // The handle points into dib without owning it, so dib has to stay unchanged until ImportDib
    // returns.
    ImgHandleRecord handle{dib.data(), dib.size()};
    Image::ImportDib(Image::CurrentImage, handle, Options::VGAPixels != 0);
    return AddFrame(path);
}

}  // namespace

// A file fits in one of two ways: its size equals the current image's stride and height, or its
// resolution code and video format equal the current settings, whatever its size. A width or
// height below 1 is refused before either test.
bool CheckImageFitsCapture(const std::string& path, const ImageFileHeader& header) {
    int16_t resolution = 1;
    fgConfig(FGM_RESOLUTION, FG_GET, &resolution);
    if (header.Width < 1 || header.Height < 1) {
        ShowRefusal(path + "\r\n" +
                    (header.FileType == kImageFileAscii ? " is not a valid ascii image file and cannot be loaded."
                                                        : " is not a valid binary image file and cannot be loaded."));
        return false;
    }
    const ImageRecord& image = Image::CurrentImage;
    if ((header.Width == image.Stride && header.Height == image.Height) ||
        (header.Resolution == resolution && header.VideoFormat == Camera::CameraDescription.VideoType))
        return true;
    ShowRefusal("The file size does not match the current capture resolution. ");
    return false;
}

// With statistics on, ShowStatistics gives the status and the image is not sent to the view
// library here; otherwise the status is that of the drawing.
int16_t ShowImportedImage(ImageRecord& image) {
    Sample::StoreSample(image);
    Results::ShowSampleResults();
    Results::AccumulateStatistics();
    Results::UpdatePolarStatistics();
    if (calcs::gbStatsOn) return Results::ShowStatistics();
    Globals::SetViewTitle("", 0, 0, true);
    const int16_t drawn = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&image), 0, 0));
    if (drawn != 0) Globals::ShowViewError(drawn);
    return drawn;
}

// ImportDataDialog passes ImportType itself as type, so a type corrected here carries over to the
// next file of the same choice.
int16_t ImportImageFile(const std::string& path, int16_t& type) {
    StatusBar::ShowMessage("Importing " + path);
    View::DebugTrace("Importing " + path);
    const std::string extension = Lower(LastThree(path));
    if (type < 0) type = 0;
    // Both bounds are settled before type indexes ImportFileTypes.
    if (type >= kImportTypeCount) type = 0;
    if (Lower(LastThree(ImportFileTypes[type].Filter)) != extension) {
        // Takes the first type whose filter contains the three letters anywhere, so "peg" is found
        // in a filter that lists jpeg. The all-files entry is left out of the search, and without
        // a match type stays as it was.
        for (int16_t t = 0; t <= kLastKeptImportType; ++t)
            if (Lower(ImportFileTypes[t].Filter).find(extension) != std::string::npos) {
                type = t;
                break;
            }
    }
    int32_t model = CameraTypeFromFileName(path);
    if (model == Camera::kGenericModelCode) model = Camera::ResolveImportCameraType(model);
    int16_t status = 0;
    ImageRecord& image = Image::CurrentImage;
    if (Image::CheckCameraTypeMismatch(model) == 0) {
        StatusBar::SetStatusPanel(StatusBar::Message, std::string("Done importing"));
        // Nothing was loaded, yet 0 lets ImportDataDialog go on with the next file; the
        // confirmation below does the same.
        return 0;
    }
    image.CameraType = model;
    image.CameraIndex = -1;
    gImportModel = model;
    int16_t mode = ModeOpen;
    if (ConfirmFileAction(path, mode) == 0) {
        StatusBar::SetStatusPanel(StatusBar::Message, std::string("Done importing"));
        return 0;
    }
    PixelPitch pitch{};
    // The model's pitch is the starting value; ImportOwnFile replaces it when a binary file's
    // header has a usable one.
    if (fgConfig(FGM_PIXEL_PITCH, model, &pitch) == 0) {
        image.PixelWidth = pitch.PixelWidth;
        image.PixelHeight = pitch.PixelHeight;
    }
    // The loaders write through image.Pixels, so a missing buffer is caught before one is chosen.
    if (!image.Pixels) {
        status = 6;
    } else if (type >= 2) {
        // Types 0 and 1 are the program's own formats. A PNG the library knows as 16-bit goes to
        // ImportPng16, and other pictures go to the imaging control.
        if (type == kPngImportType && isFileImgPng16(path.c_str()) == 1)
            status = ImportPng16(path);
        else
            status = ImportGraphic(path);
    } else {
        status = ImportOwnFile(path);
    }
    View::DebugTrace(path + ": import status " + std::to_string(status));
    // A refused file has already had its box from CheckImageFitsCapture.
    if (status != 0 && status != kImportRefused) ShowFileError(status, path);
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Done importing"));
    return status;
}

void ImportDataDialog() {
    if (ImportType > kLastKeptImportType || ImportType < 0) ImportType = 0;
    std::string filter;
    for (int i = 0; i < kImportTypeCount; ++i) {
        if (i) filter += "|";
        // Descriptions and patterns alternate, parted by bars, as in "A|*.a|B|*.b".
        filter += std::string(ImportFileTypes[i].Description) + "|" + ImportFileTypes[i].Filter;
    }
    if (ExportPath.empty()) ExportPath = Globals::JoinPath(Brixel::gsDataFolder, "image");
    Ports::FileDialogRequest request;
    request.Title = "Import data";
    request.Filter = filter;
    // The dialog counts filters from 1, the table from 0.
    request.FilterIndex = ImportType + 1;
    request.DefaultExt = LastThree(ImportFileTypes[ImportType].Filter);
    request.InitialDir = ExportPath;
    request.Save = false;
    request.OverwritePrompt = false;
    request.MultiSelect = true;
    const std::string names = Ports::Ui().ChooseFiles(request);
    if (names.empty()) {
        StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
        return;
    }
    int16_t chosen = int16_t(request.FilterIndex - 1);
    // The all-files filter, number 14, gives 13 and so becomes 0; ImportImageFile then looks for
    // the type by each file's extension.
    if (chosen < 0 || chosen >= kAllFilesImportType) chosen = 0;
    ImportType = chosen;
    // Tests the chosen filter, not the files, so the warning comes at most once for a choice.
    if (std::string(ImportFileTypes[ImportType].Filter).find("jpg") != std::string::npos)
        frmMsg::MsgShow(frmMsg::JpegWarning);

    Busy(true);
    // A NUL means several files: the folder first, then the bare names. Without one the string is
    // a single path.
    const size_t zero = names.find('\0');
    if (zero == std::string::npos) {
        const size_t slash = names.find_last_of('/');
        // The slash is kept: "/data/a.img" gives "/data/".
        ExportPath = slash == std::string::npos ? std::string() : names.substr(0, slash + 1);
        gsImportName = names;
        ImportImageFile(names, ImportType);
    } else {
        ExportPath = names.substr(0, zero);
        size_t start = zero + 1;
        // For "/data", "a.img" and "b.img" parted by NULs the size is 17: start 6 gives a.img up
        // to 11, start 12 gives b.img up to 17, and start 18 ends the loop.
        while (start <= names.size()) {
            size_t end = names.find('\0', start);
            if (end == std::string::npos) end = names.size();
            const std::string path = Globals::JoinPath(ExportPath, names.substr(start, end - start));
            gsImportName = path;
            if (ImportImageFile(path, ImportType) != 0) break;
            start = end + 1;
        }
    }
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Ready."));
    // Reached after a failed file too, so the folder and type just chosen are in place when the
    // settings are saved.
    SaveFileSettings(Brixel::gsMainIniPath);
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
    Busy(false);
}

}  // namespace File
