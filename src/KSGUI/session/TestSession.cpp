/*
 * Saves and loads test sessions as streams of one compound file, and holds the File commands that
 * start this. Saving goes through SaveTestSession, which asks for the samples, to
 * WriteSessionFile, which writes the header streams and then an image and a record per sample.
 * Loading opens the file twice, first to count streams for the progress bar and then to read them,
 * and the version picks one of two sample loops. Both directions work through the shared
 * Image::CurrentImage, and a negative status makes the later header steps fall through.
 */
#include "session/TestSession.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraTypeDialog.h"
#include "capture/Image.h"
#include "capture/ImageSelection.h"
#include "capture/ProgressWindow.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "ksimg32.h"
#include "ksview32.h"
#include "mainwin/File.h"
#include "mainwin/FileChecks.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/MainWindow.h"
#include "capture/Options.h"
#include "core/TestInfo.h"
#include "session/SessionStorage.h"

namespace Storage {
namespace {

constexpr int16_t kMostListedSamples = 255;

intptr_t Arg(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The sum is not held to 100: six steps of 17 end at 102.
void Advance(int16_t& percent, int16_t step) {
    percent = int16_t(percent + step);
    frmProgress().Update(percent);
}

int16_t Redraw(ImageRecord& image) { return int16_t(ZerudeHandler(gnVM_VIEW_SHOW, Arg(&image), 0, 0)); }

// The run-length coding buffer of a save, when the options ask for one.
class Coder {
public:
    explicit Coder(const ImageRecord& current) {
        if (Options::Compress == 0) return;
        // A negative stride or height counts as 0 here; cast straight to size_t it would become a
        // huge size.
        const size_t words = size_t(std::max<int16_t>(current.Stride, 0)) * size_t(std::max<int16_t>(current.Height, 0));
        try {
            buffer_.resize(words);
            // Set only after the resize has succeeded, so a failed allocation leaves coding off
            // and WriteImage falls back to raw pixels.
            on_ = words > 0;
        } catch (const std::bad_alloc&) {
            Ports::MsgBox("Unable to allocate memory to perform data compression. Images will be saved uncompressed.",
                          Ports::vbOKOnly | Ports::vbInformation, "Compression Error");
        }
    }

    // Writes the image as "Image" n, coded when that is shorter, and sets
    // the record's Compressed.
    int16_t WriteImage(storage::Storage& camera, int16_t index, const ImageRecord& image, SampleStreamRecord& record) {
        // A null pixel pointer or an empty size gives 0 pixels, which skips the coder and writes a
        // stream of 0 bytes.
        const size_t pixels = image.Pixels && image.Stride > 0 && image.Height > 0
                                  ? size_t(image.Stride) * size_t(image.Height)
                                  : 0;
        record.Compressed = 0;
        if (on_ && pixels > 0) {
            // The capacity is counted in 16-bit words: it goes in as the room available and comes
            // back as the coded length, hence the doubling to bytes below. Limiting it to the raw
            // pixel count keeps a coded image from being longer than the raw one. A 640 by 480
            // image gives at most 307200 words, or 614400 bytes.
            uint32_t capacity = uint32_t(std::min(buffer_.size(), pixels));
            if (imgHandler(kImgRleEncode, Arg(&image), Arg(buffer_.data()), Arg(&capacity), 0) == 1) {
                record.Compressed = 1;
                return Development::WriteImageStream(camera, index, buffer_.data(), size_t(capacity) * 2);
            }
        }
        return Development::WriteImageStream(camera, index, image.Pixels, pixels * 2);
    }

private:
    std::vector<uint16_t> buffer_;
    bool on_ = false;
};

// The version text as a number, "." or "," as the decimal point.
bool SessionVersionNumber(const std::string& text, double& value) { return Globals::ParseNumber(text, value); }

// Everything a road holds, let go in the right order whatever happens.
struct RoadEnd {
    bool progress = true;
    // Runs on each way out of the block that holds the object. Objects declared after it are
    // destroyed first, so a load has let go of its storages before the progress window is
    // unloaded.
    ~RoadEnd() {
        Ports::Ui().SetBusyCursor(false);
        if (progress) frmProgress().Unload();
        EventPump::Pump();
    }
};

}  // namespace

int16_t ProgressStep(int count) {
    // Guards the division. Under the default rounding mode a count of 8 gives 12.5 and so 12, a
    // count of 6 gives 17, and from 200 on the step is 0 and the bar stands still.
    if (count <= 0) return 0;
    return int16_t(std::nearbyint(100.0 / count));
}

std::string SessionFileErrorText(int16_t status) {
    switch (status) {
        case kSessionMissingFile:
        case kSessionMissingStream:
        case kSessionOpenFailed:
            return "The requested file does not exist, or is not a valid Ovantis Test Session data file.";
        case kSessionWriteFailed:
            return "An error occured while writing data to the file. Verify there is sufficient disk space, and the "
                   "file is not write protected.";
        case kSessionReadFailed:
            return "An error occured while reading data from the file. The data file may be corrupt, try running "
                   "ScanDisk on the file to fix it.";
        case kSessionTemporaryFailed:
            return "An error occured creating a temporary file. Verify there is sufficient disk space available.";
        default: return "An unknown error occured.";
    }
}

void ShowSessionFileError(int16_t status) {
    // Statuses from 0 up, such as kSessionOpened and kSessionCreated, are successes and show no
    // box.
    if (status >= 0) return;
    Ports::MsgBox(SessionFileErrorText(status), Ports::vbOKOnly, "File Error");
}

// ---------------------------------------------------------------- save

namespace {

// One item of the list a save goes through: the sample and whether it is
// written.
struct SaveItem {
    int16_t Sample;
    bool Selected;
};

// The session file's streams with the selected samples that can be shown,
// numbered in list order; `advance` runs after each step of the progress.
// The sample `current` is shown again at the end (none for 0). The road's
// last status.
int16_t WriteSessionFile(const std::string& path, const std::vector<SaveItem>& items, int16_t current,
                         const std::function<void()>& advance) {
    // The buffer is sized once, from the image current before any sample is shown. WriteImage
    // takes the smaller of this size and the image's own, so a larger image cannot overrun it.
    Coder coder(Image::CurrentImage);
    // The root is declared before its sub-storages so that they are destroyed before it.
    DocumentPtr root;
    StoragePtr grabber, camera;
    int16_t status = OpenStorageFile(path, 2, root);
    if (status >= 0) status = Development::SaveVersion(*root, Development::kSessionVersion);
    if (status >= 0) advance();
    // The status handed over is the one SaveVersion has just returned, so a step put between the
    // two would change the revision flag.
    if (status >= 0) status = Development::SaveSummaryInfo(*root, status);
    if (status >= 0) advance();
    if (status >= 0) status = Development::SaveAdditionalSummary(*root);
    if (status >= 0) advance();
    if (status >= 0) status = Development::SaveSystemSettings(*root);
    if (status >= 0) advance();
    if (status >= 0) status = OpenSubStorage(*root, "FrameGrabber0", 2, grabber);
    if (status >= 0) status = OpenSubStorage(*grabber, "Camera0", 2, camera);
    if (status >= 0) status = Development::SaveCameraInfo(*camera);
    if (status >= 0) advance();

    // One record serves the background and the samples. WriteImage sets its Compressed field, so
    // the image has to be written before the record that describes it.
    SampleStreamRecord record{};
    record.ImageWidth = Image::CurrentImage.Stride;
    record.ImageHeight = Image::CurrentImage.Height;
    // Index 0 belongs to the background and samples start at 1. That is how the load can tell from
    // "Image0" alone whether a background was saved.
    if (status >= 0 && backgnd::IsBackgroundMapOn()) {
        const SampleRecord blank{};
        status = coder.WriteImage(*camera, 0, backgnd::BackgroundImage, record);
        // The record is written even when the image failed, but the image's failure is the status
        // that stays.
        const int16_t written = WriteSampleStream(*camera, 0, record, blank);
        if (status >= 0) status = written;
    }
    if (status >= 0) {
        // A failed write is kept: a later write that succeeds does not
        // hide it.
        int16_t n = 1;
        for (const SaveItem& item : items) {
            // A sample that is not selected or cannot be shown takes no number, so the numbers
            // have no gaps. If samples 3, 5 and 7 are selected and 5 cannot be shown, 3 becomes 1
            // and 7 becomes 2. LoadNumberedSamples depends on this, since it stops at the first
            // missing image.
            if (item.Selected && Sample::ShowSample(item.Sample) != 0) {
                Redraw(Image::CurrentImage);
                const int16_t image = coder.WriteImage(*camera, n, Image::CurrentImage, record);
                const int16_t written = WriteSampleStream(*camera, n, record, Sample::gSamples[item.Sample]);
                // An image failure goes before a record failure. Once the status is negative it no
                // longer changes, though the loop still tries the remaining samples.
                if (status >= 0) status = image < 0 ? image : written;
                ++n;
            }
            advance();
        }
    }
    // The loop leaves the last shown sample in the current image, so the earlier one is brought
    // back, also after a failure.
    if (current > 0 && Sample::ShowSample(current) != 0) Redraw(Image::CurrentImage);
    // The commit is reached only when no step has failed; otherwise the first failure is returned
    // without one.
    if (status >= 0 && !root->Commit()) status = kSessionWriteFailed;
    return status;
}

}  // namespace

int16_t SaveTestSession(const std::string& path) {
    // Taken before the writing, which changes the shown sample, so that WriteSessionFile can bring
    // it back at the end.
    const int16_t current = Sample::GetCurrentSample();
    ImageSelection& selection = frmImage();
    selection.DefaultSelect(current);
    selection.ShowSave(1);
    // Nothing chosen ends the save before any file is opened. The 1 is neither an error nor the 0
    // that SaveAndReport takes for a finished save.
    if (selection.SelectCount() == 0) {
        selection.Unload();
        return 1;
    }
    EventPump::Pump();
    Ports::Ui().SetBusyCursor(true);
    int16_t status = 0;
    {
        RoadEnd end;
        // The 5 stands for the progress steps ahead of the samples: version, summary, additional
        // summary, system settings and camera information.
        const int16_t count = int16_t(selection.SelectCount() + 5);
        const int16_t step = ProgressStep(count);
        int16_t percent = 0;
        frmProgress().ShowBar("Saving " + Globals::GetFileTitle(path) + " ...");
        // The choices are copied into a plain list, so WriteSessionFile needs no window and
        // StoreSessionSamples can share it. The selection list counts from 1.
        std::vector<SaveItem> items;
        for (int16_t i = 1; i <= selection.ListCount(); ++i) items.push_back({selection.Value(i), selection.Selected(i)});
        status = WriteSessionFile(path, items, current, [&] { Advance(percent, step); });
        selection.Unload();
    }
    // Shown after the block has ended, when RoadEnd has already restored the cursor and removed
    // the progress window.
    ShowSessionFileError(status);
    return status;
}

int16_t StoreSessionSamples(const std::string& path, const std::vector<int16_t>& samples) {
    std::vector<SaveItem> items;
    for (int16_t sample : samples) items.push_back({sample, true});
    // A current sample of 0 means none is shown again, so the last one written stays in the
    // current image. The empty function stands in for the progress bar.
    const int16_t status = WriteSessionFile(path, items, 0, [] {});
    // Positive successes are folded into 0, so the caller sees either 0 or a failure.
    return status < 0 ? status : 0;
}

// ---------------------------------------------------------------- load

int16_t AddLoadedSample(ImageRecord& image) {
    // Set before StoreSample so that the stored image carries the depth. It depends on the
    // AppVersion of the test information, which therefore has to be settled before samples are
    // added.
    image.BitsPerPixel = PixelDepthOfVersion(TestInfo::TestInformation.AppVersion);
    Sample::StoreSample(image);
    // Relies on StoreSample having made the new sample the current one.
    SampleRecord& stored = Sample::gSamples[Sample::GetCurrentSample()];
    SetSampleTexts(stored);
    // The results header shows the image's date and time: those of the
    // stored sample, not of the loading.
    for (size_t i = 0; i < sizeof image.Date && i < std::size(stored.Date); ++i) image.Date[i] = char(stored.Date[i] & 0xFF);
    // As with the date, the copy stops at the shorter of the two arrays and keeps the low byte of
    // each character.
    for (size_t i = 0; i < sizeof image.Time && i < std::size(stored.Time); ++i) image.Time[i] = char(stored.Time[i] & 0xFF);
    Results::ShowSampleResults();
    Results::AccumulateStatistics();
    Results::UpdatePolarStatistics();
    // With statistics on, the statistics take the place of the image: nothing is drawn and the
    // result is 0.
    if (calcs::gbStatsOn) {
        Results::ShowStatistics();
        return 0;
    }
    Globals::SetViewTitle("", 0, 0, true);
    const int16_t drawn = Redraw(image);
    if (drawn != 0) Globals::ShowViewError(drawn);
    return drawn;
}

namespace {

// Reads "Image" index by the current sample record into the current image.
int16_t ReadSampleImage(storage::Storage& camera, int16_t index, bool listing) {
    // The record steers the choice of reader, so ReadSampleStream or ClearSampleStream has to run
    // first. Compression is tested before the data kind, and the directory listing road does not
    // look at the compression flag at all.
    const SampleStreamRecord& r = CurrentSampleStream;
    if (!listing && r.Compressed != 0) return ReadCompressedImageStream(camera, index, Image::CurrentImage);
    if (r.DataKind == 1) return ReadByteImageStream(camera, index, Image::CurrentImage);
    return ReadImageStream(camera, index, Image::CurrentImage);
}

void AdvanceTwice(LoadProgress& progress) {
    // Each sample has two streams, its record and its image, and the count behind Step includes
    // both. Past 100 the bar starts again: at a step of 1 the 50th sample reaches 100 and the 51st
    // gives 102, which becomes 0.
    progress.Percent = int16_t(progress.Percent + 2 * progress.Step);
    if (progress.Percent > 100) progress.Percent = 0;
    frmProgress().Update(progress.Percent);
}

}  // namespace

int16_t LoadNumberedSamples(const std::string& path, storage::Storage& camera, LoadProgress& progress) {
    // Stopping below INT16_MAX keeps the increment from overflowing. The usual end is the first
    // image that cannot be read.
    for (int16_t n = 1; n < INT16_MAX; ++n) {
        // The result is not tested, because an absent record leaves usable defaults and the image
        // may still be there. The image read decides whether the loop goes on.
        ReadSampleStream(camera, n);
        const int16_t read = ReadSampleImage(camera, n, false);
        if (read == kSessionDone) {
            Image::AddImageToBuffer(path, Image::CurrentTransfer, Image::CurrentImage);
            AddLoadedSample(Image::CurrentImage);
        }
        EventPump::Pump();
        AdvanceTwice(progress);
        // Running out of images is the normal end and gives 0. Only a read failure is passed on;
        // samples added before it stay loaded.
        if (read != kSessionDone) return read == kSessionReadFailed ? read : int16_t(0);
    }
    return 0;
}

int16_t LoadSamplesByDirectory(const std::string& path, storage::Storage& camera, LoadProgress& progress) {
    // The names are gathered in full before the first sample is read. Entries that are not
    // streams, or whose name lacks "Sample", are passed over.
    std::vector<std::string> names;
    for (int16_t index = 0;; ++index) {
        int16_t type = storage::kNoEntry;
        const std::string name = camera.Directory(index, type);
        if (type == storage::kNoEntry) break;
        if (type == storage::kStreamEntry && name.find("Sample") != std::string::npos) {
            // The listing holds 255 sample names; one more ends the load.
            if (int16_t(names.size()) >= kMostListedSamples) return 0;
            names.push_back(name);
        }
    }
    for (size_t k = 1; k <= names.size(); ++k) {
        // A number that no sample index holds names no record: it reads as
        // an absent one.
        const double i = Globals::Val(names[k - 1].size() > 6 ? names[k - 1].substr(6) : std::string());
        // Converting a double outside the range of int16_t is undefined, so the range is tested
        // first. The bounds are open by one because the cast drops the fraction: 32767.5 still
        // becomes 32767.
        if (i > INT16_MIN - 1.0 && i < INT16_MAX + 1.0)
            ReadSampleStream(camera, int16_t(i));
        else
            ClearSampleStream();
        const int16_t read = ReadSampleImage(camera, int16_t(k), true);
        if (read != kSessionDone) return read == kSessionReadFailed ? read : int16_t(0);
        Image::AddImageToBuffer(path, Image::CurrentTransfer, Image::CurrentImage);
        AddLoadedSample(Image::CurrentImage);
        AdvanceTwice(progress);
    }
    return 0;
}

int16_t LoadTestSession(const std::string& path) {
    Ports::Ui().SetBusyCursor(true);
    int16_t status = 0;
    {
        RoadEnd end;
        frmProgress().ShowBar("Loading configuration ...");
        LoadProgress progress;
        {
            // This first opening only counts streams for the step size. Its storages are closed at
            // the end of the block, before the file is opened again for reading.
            DocumentPtr root;
            StoragePtr grabber;
            status = OpenStorageFile(path, 0, root);
            if (status >= 0) {
                int16_t count = CountStreams(*root);
                // A missing "FrameGrabber0" is not an error yet; the count just stays smaller. The
                // reading pass below turns it into a failing status.
                if (OpenSubStorage(*root, "FrameGrabber0", 0, grabber) >= 0) count = int16_t(count + CountStreams(*grabber));
                progress.Count = int16_t(count + 1);
                progress.Step = ProgressStep(progress.Count);
            }
        }
        DocumentPtr root;
        StoragePtr grabber, camera;
        std::string version;
        double versionNumber = 0;
        // Skipped when the counting pass failed, so that pass's status is the one reported.
        if (status >= 0) status = OpenStorageFile(path, 0, root);
        if (status >= 0) {
            status = Development::LoadVersion(*root, version);
            // Without a version no rule tells how the samples lie.
            if (status >= 0 && !SessionVersionNumber(version, versionNumber)) status = kSessionMissingStream;
        }
        if (status >= 0) status = Development::LoadSummaryInfo(*root);
        if (status >= 0) Advance(progress.Percent, progress.Step);
        if (status >= 0) status = Development::LoadAdditionalSummary(*root);
        if (status >= 0) Advance(progress.Percent, progress.Step);
        if (status >= 0) status = Development::LoadSystemSettings(*root);
        if (status >= 0) Advance(progress.Percent, progress.Step);
        if (status >= 0) status = OpenSubStorage(*root, "FrameGrabber0", 0, grabber);
        if (status >= 0) status = OpenSubStorage(*grabber, "Camera0", 0, camera);
        if (status >= 0) status = Development::LoadCameraInfo(*camera);
        if (status >= 0) Advance(progress.Percent, progress.Step);

        // A file the counting pass could not open ends the load there.
        if (root) {
            frmProgress().Unload();
            frmProgress().ShowBar("Loading images ...");
        }
        // The camera storage can be open although LoadCameraInfo failed, so the status is tested
        // again before the background and before the samples.
        if (camera) {
            progress.Count = CountStreams(*camera);
            progress.Percent = 0;
            // Above 100 streams the step is held at 1, since ProgressStep would give 0 from 200 on
            // and the bar would not move.
            progress.Step = progress.Count > 100 ? int16_t(1) : ProgressStep(progress.Count);
            // Version 1.3, which the save writes, takes the numbered road; 1.1 and lower go by the
            // directory.
            const bool numbered = versionNumber > 1.1;
            // The order of the tests matters: the background image is set up only when the file
            // holds one, and before anything is read into it.
            if (status >= 0 && StreamExists(*camera, "Image0") && backgnd::InitBackgroundImage() == 0) {
                if (numbered) {
                    // The record has to come first because it tells whether the image is coded. If
                    // it cannot be read, the status skips the sample loops as well.
                    status = ReadSampleStream(*camera, 0);
                    if (status >= 0) {
                        if (CurrentSampleStream.Compressed != 0)
                            ReadCompressedImageStream(*camera, 0, backgnd::BackgroundImage);
                        else
                            ReadImageStream(*camera, 0, backgnd::BackgroundImage);
                    }
                } else {
                    // This layout reads no record for the background, so the dimensions are set to
                    // -1 rather than left over from an earlier read.
                    CurrentSampleStream.ImageWidth = CurrentSampleStream.ImageHeight = -1;
                    ReadImageStream(*camera, 0, backgnd::BackgroundImage);
                }
                Advance(progress.Percent, progress.Step);
            }
            if (status >= 0)
                status = numbered ? LoadNumberedSamples(path, *camera, progress)
                                  : LoadSamplesByDirectory(path, *camera, progress);
        }
    }
    ShowSessionFileError(status);
    return status;
}

}  // namespace Storage

// ---------------------------------------------------------------- commands

namespace File {
namespace {

Ports::FileDialogRequest SessionRequest(const char* title, bool save, const std::string& name) {
    Ports::FileDialogRequest r;
    r.Title = title;
    r.Filter = "Test Session (*.ATS)|*.ATS|All Files (*.*)|*.*";
    r.InitialDir = SessionPath;
    r.InitialFile = name;
    r.DefaultExt = "ATS";
    r.Save = save;
    // Replacing is asked by the file check, once.
    r.OverwritePrompt = false;
    return r;
}

std::string FolderOf(const std::string& path) {
    // "/data/run.ATS" gives "/data/", "/run.ATS" gives "/" with no second slash, and a bare file
    // name gives an empty folder.
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

void Status(const std::string& text) { StatusBar::ShowMessage(text); }

void SaveAndReport(const std::string& path) {
    const int16_t status = Storage::SaveTestSession(path);
    // The settings are saved whatever the status, because the caller may have changed the test
    // name and folder.
    SaveFileSettings(Brixel::gsMainIniPath);
    // An empty text clears the "Saving" message after a failure or when no sample was chosen.
    Status(status == 0 ? gsTestName + " saved." : std::string());
}

}  // namespace

std::string ProposedSessionName(const std::string& testName, const std::string& tag) {
    // With the tag "_X", "Run_X.ATS" is returned as it is, while "Run.ATS" and "Run.v2.ATS" both
    // become "Run_X.ATS", since the name is cut at its first dot. A name without a dot is kept
    // whole before the tag.
    if (testName.find(tag + ".") != std::string::npos) return testName;
    return testName.substr(0, testName.find('.')) + tag + ".ATS";
}

std::string TaggedSessionPath(const std::string& chosen, const std::string& tag) {
    const std::filesystem::path path(chosen);
    std::string title = path.filename().string();
    // Only the title is searched, so a folder that happens to contain the tag does not count.
    if (title.find(tag + ".") != std::string::npos) return chosen;
    std::string tagged;
    for (char c : title) {
        // With the tag "_X", "a.b.ATS" becomes "a_X.b_X.ATS". A title without a dot would get no
        // tag.
        if (c == '.') tagged += tag;
        tagged += c;
    }
    return (path.parent_path() / tagged).string();
}

void OpenTestSessionDialog() {
    const std::string chosen =
        Ports::Ui().FileDialog(SessionRequest("Open Test Session", false, gsTestName));
    if (chosen.empty()) return;
    int32_t model = CameraTypeFromFileName(chosen);
    // A name that gives just the generic model is resolved further, so the mismatch check below
    // works on the resolved code.
    if (model == Camera::kGenericModelCode) model = Camera::ResolveImportCameraType(model);
    if (Image::CheckCameraTypeMismatch(model) == -1) {
        // Name, folder and camera model change before the load starts, so they stay changed even
        // when it fails.
        gsTestName = std::filesystem::path(chosen).filename().string();
        SessionPath = FolderOf(chosen);
        Image::CurrentImage.CameraType = model;
        Camera::CameraDescription.ModelCode = model;
        Image::CurrentImage.CameraIndex = -1;
        Camera::gnActiveCamera = -1;
        MainWindow::SetMainCaption(gsTestName);
        Status("Loading " + chosen + " ...");
        const int16_t status = Storage::LoadTestSession(chosen);
        Status(status == 0 ? gsTestName + " loaded." : std::string());
    }
    SaveFileSettings(Brixel::gsMainIniPath);
}

void SaveTestSessionCommand() {
    // "Test" is the name of a session that has no file yet, so Save turns into Save As.
    if (gsTestName == "Test") {
        SaveTestSessionAsDialog();
        return;
    }
    Status("Saving " + gsTestName + "....");
    // The path is put together from the folder and name that an open or a Save As left behind, and
    // no replace question is asked.
    SaveAndReport(Globals::JoinPath(SessionPath, gsTestName));
}

void SaveTestSessionAsDialog() {
    const std::string tag = Image::GetCameraTypePrefix();
    std::string chosen = Ports::Ui().FileDialog(
        SessionRequest("Save Test Session As", true, ProposedSessionName(gsTestName, tag)));
    if (chosen.empty()) return;
    // A name typed without an extension takes the dialog's default one.
    if (std::filesystem::path(chosen).extension().empty()) chosen += ".ATS";
    // Comes after the default extension is added, because the tag goes in front of a dot and a
    // name without one would stay untagged.
    const std::string name = TaggedSessionPath(chosen, tag);
    // A file the operator refused to replace must not become the target of
    // the next Save: the name is taken only once the write is agreed.
    int16_t mode = ModeSave;
    if (ConfirmFileAction(name, mode) == 0) return;
    // The test takes the name of the file written, tag and all, so that a
    // later Save updates that file and not a second one without the tag.
    gsTestName = std::filesystem::path(name).filename().string();
    // The chosen path serves here because tagging changes the title and not the folder.
    SessionPath = FolderOf(chosen);
    MainWindow::SetMainCaption(gsTestName);
    Status("Saving " + gsTestName + "...");
    SaveAndReport(name);
}

}  // namespace File
