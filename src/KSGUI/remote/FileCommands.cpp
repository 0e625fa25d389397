/*
 * Runs the host's file commands: configurations, tests, image export and import, and calculation
 * results. Storing images with FLST or FLEI takes two steps: that command checks the path, lists
 * the samples and leaves path and flag in RemoteMode's Files; FLSI then marks samples in the list
 * and writes them. SAVE_IMAGES does both steps in one line. Host paths are placed below the
 * remote-files folder before they are used, and the files a host names for output are written to a
 * temporary path first and put in place by Commit.
 */
#include "remote/FileCommands.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Tools.h"
#include "durable.h"
#include "ksfile32.h"
#include "ksfg32.h"
#include "ksview32.h"
#include "mainwin/Configuration.h"
#include "mainwin/File.h"
#include "mainwin/FileChecks.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/Import.h"
#include "mainwin/MainWindow.h"
#include "remote/CaptureModeCommands.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteFiles.h"
#include "remote/RemoteMode.h"

namespace Remote {
namespace {

// While this is empty, StoreImages fails with 1, and an FLSI after FLST is answered with
// kWriteFailed.
SessionWriter gSessionWriter;

constexpr const char* kNotSelected = ErrorText(Err::InvalidImage);
constexpr const char* kWriteFailed = ErrorText(Err::StoreImagesFailed);
constexpr const char* kNoFolder = ErrorText(Err::NoDirectory);
constexpr const char* kRefused = ErrorText(Err::UnableToOpenFile);
// Nonzero, so Finish does not answer "OK". Each return of it comes after the refusal text has gone
// out through Line.
constexpr int16_t kRefusedResult = 1;
constexpr int kLockSeconds = 60;

// Takes off blanks only, not tabs or line ends; a text of nothing but blanks becomes empty.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Changes the letters a to z and leaves other characters as they are, whatever the locale.
std::string Upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return text;
}

// The host's path below the remote-files folder, none when it is refused
// (it then counts as a missing folder).
std::optional<std::string> Place(const std::string& hostPath) {
    return RemoteFiles::Resolve(RemoteFiles::RemoteFilesFolder(Brixel::gsEnvIniPath, Brixel::gsDataFolder),
                                hostPath);
}

// Title (after the last "\") and host folder (up to the title) of a path.
struct HostName {
    std::string Title;
    std::string Folder;
};
// "D:\DATA\RUN.ATC" gives the title "RUN.ATC" and the folder "D:\DATA\", with its last backslash.
// A path without a backslash is all title and has an empty folder; one that ends in a backslash
// has an empty title and is all folder.
HostName Split(const std::string& path) {
    const size_t slash = path.rfind('\\');
    HostName n;
    n.Title = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t at = n.Title.empty() ? std::string::npos : path.find(n.Title);
    n.Folder = at == std::string::npos ? path : path.substr(0, at);
    return n;
}

// Split cuts at the backslash only, so a path sent with forward slashes has to pass through here
// before its title can be found.
std::string Slashes(std::string path) {
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

// Every handler names its file first: the caption's test name and the
// folder the File dialogs open next.
void NameTheTest(const HostName& name, const std::optional<std::string>& placed) {
    // The name changes even when the command is refused afterwards; the folder stays as it was
    // when the path could not be placed. Placed paths are cut at "/", the host's at the backslash.
    File::gsTestName = name.Title;
    if (placed) File::SessionPath = placed->substr(0, placed->rfind('/') + 1);
}

void Status(const std::string& text) { StatusBar::SetStatusPanel(StatusBar::Message, text); }

// Goes through CaptureModeLinks, so tests can stand in for the pipeline. The state is set only
// when it is not 0 already, which spares the state machine a needless switch.
void StopCapture() {
    CaptureModeLinks& s = CaptureModeProgram();
    if (s.CaptureState() != 0) s.SetCaptureState(0);
}

bool OverwriteAllowed(const std::string& path) {
    int16_t mode = File::ModeReplaced;
    return File::ConfirmFileAction(path, mode) != 0;
}

// Draws whatever CurrentImage holds and names no sample itself, so the callers call Show first.
// The record's address travels as an integer argument.
int16_t Redraw() { return int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0)); }

// Shows a sample; true when it could be.
bool Show(int16_t n) { return n > 0 && Sample::ShowSample(n) != 0; }

// Built anew for each command and holds only references. What has to last from FLST or FLEI until
// FLSI (the image list, the path, the pending flags) therefore lives in RemoteMode's Files, not
// here.
class FileCommands {
public:
    explicit FileCommands(RemoteMode& r) : r_(r), f_(r.Files) {}

    // Sends at once, while the command's own reply goes out only after the handler has returned.
    // This is how a refusal text reaches the host before Finish gives its empty answer.
    void Line(const std::string& text) {
        r_.link.EnsureLoaded();
        r_.link.WriteDataToComm(text);
    }

    // ---- the image list

    void ListImages(bool silent, RemoteCommand* c) {
        // The list is built afresh, so marks from an earlier list are gone. Sample numbers start
        // at 1, and a table entry without an existing image is left out.
        f_.Count = 0;
        f_.SelectedCount = 0;
        std::string text = "Available Images: ";
        for (int16_t i = 1; i <= Sample::kTableSize; ++i) {
            const int32_t id = Sample::gSamples[i].ImageId;
            if (!Sample::ImageExists(id)) continue;
            text += " " + std::to_string(i) + " ";
            // A sample beyond the list's size is still named in the text but gets no entry, so
            // Mark cannot find it.
            if (f_.Count < RemoteFileState::kListSize) f_.RemoteImageList[size_t(f_.Count++)] = {id, i, false};
        }
        // SAVE_IMAGES needs the entries but must not send the text, so it asks for a silent run.
        if (silent) return;
        Line(text);
        if (c) c->SetReply(text);
    }

    void MarkAll() {
        for (int16_t i = 0; i < f_.Count; ++i) f_.RemoteImageList[size_t(i)].Selected = true;
    }
    // The first entry of sample n; false when there is none.
    bool Mark(int16_t n) {
        for (int16_t i = 0; i < f_.Count; ++i) {
            RemoteImageEntry& e = f_.RemoteImageList[size_t(i)];
            if (e.SampleNumber == n) {
                e.Selected = true;
                return true;
            }
        }
        return false;
    }
    // Counts the marks, not the requests: a host that sends "3,3" has chosen one image.
    int16_t CountMarked() const {
        int16_t k = 0;
        for (int16_t i = 0; i < f_.Count; ++i) k = int16_t(k + (f_.RemoteImageList[size_t(i)].Selected ? 1 : 0));
        return k;
    }

    // ---- writers; 0 when the whole file is in place

    int16_t ExportFromImageList(const std::string& path) {
        // The number of marked entries goes into each BIN or IMG header, so it is taken before the
        // first image is written.
        const int16_t frames = CountMarked();
        durable::Replacement out(path, 0644);
        if (out.Error() != 0) return 1;
        int16_t written = 0;
        int16_t status = 0;
        for (int16_t i = 0; i < f_.Count; ++i) {
            const RemoteImageEntry& e = f_.RemoteImageList[size_t(i)];
            if (!e.Selected || !Show(e.SampleNumber)) continue;
            Redraw();
            // The pixels come from CurrentImage, not from the entry's image id; that is why Show
            // has to succeed before this point.
            const ImageRecord& image = Image::CurrentImage;
            int16_t s = 0;
            if (f_.ExportKind == kExportBin || f_.ExportKind == kExportImg) {
                ImageFileHeader header{};
                File::InitImageFileHeader(header);
                File::BuildImageFileHeader(image, f_.ExportKind, frames, header);
                // The last argument is 0 for the first image written, 1 for the next and so on,
                // all into the same temporary file.
                s = fileImgSave(out.TempPath().c_str(), &header, image.Pixels, written);
            } else {
                s = int16_t(fileImgSavePng16(out.TempPath().c_str(), image.Pixels, 0));
            }
            // The first failure is the one reported. The loop still goes through the remaining
            // entries, but Commit is then not reached.
            if (s != 0 && status == 0) status = s;
            ++written;
        }
        if (status != 0) return status;
        return out.Commit() == 0 ? 0 : 1;
    }

    int16_t StoreImages(const std::string& path) {
        if (!gSessionWriter) return 1;
        // The numbers go out in the order of the list, which ListImages fills upwards, not in the
        // order the host named them: "5,2" is stored as 2, 5.
        std::vector<int16_t> samples;
        for (int16_t i = 0; i < f_.Count; ++i)
            if (f_.RemoteImageList[size_t(i)].Selected) samples.push_back(f_.RemoteImageList[size_t(i)].SampleNumber);
        durable::Replacement out(path, 0644);
        if (out.Error() != 0) return 1;
        // The writer is given the temporary path, never the final one; a nonzero status returns
        // before Commit.
        const int16_t status = gSessionWriter(out.TempPath(), samples);
        if (status != 0) return status;
        return out.Commit() == 0 ? 0 : 1;
    }

    // ---- the handlers; 0 gives "OK"

    int16_t LoadConfig(const std::string& path, const std::string& placed) {
        const HostName name = Split(path);
        NameTheTest(name, placed);
        // The comma operator sends the text first and then yields the result to return. The
        // comparison is exact, which suits lines that arrive upper-cased.
        if (RemoteGetType(name.Title) != "ATC") return Line(ErrorText(Err::ConfigFileTypeOnLoad)), kRefusedResult;
        Status("Loading " + name.Title);
        if (!OverwriteAllowed(placed)) return Line(kRefused), kRefusedResult;
        MainWindow::SetMainCaption(name.Title);
        const int16_t status = File::ReadConfiguration(placed, true);
        // The settings are saved and the status line is reset whatever ReadConfiguration returned;
        // its status alone decides the reply.
        File::SaveFileSettings(Brixel::gsMainIniPath);
        Status("Stopped.");
        return status;
    }

    int16_t SaveConfig(const std::string& path) {
        const HostName name = Split(path);
        const auto placed = Place(path);
        NameTheTest(name, placed);
        // The folder is checked before the type, so a path wrong in both is answered with
        // kNoFolder. The test of placed has to stay first, as the second one dereferences it.
        if (!placed || !RemoteFiles::ParentExists(*placed)) return Line(kNoFolder), kRefusedResult;
        if (RemoteGetType(name.Title) != "ATC") return Line(ErrorText(Err::ConfigFileType)), kRefusedResult;
        Status("Storing " + name.Title);
        if (!OverwriteAllowed(*placed)) return Line(kRefused), kRefusedResult;
        MainWindow::SetMainCaption(name.Title);
        // The writers write their sections into the file as it is: the
        // temporary file starts as a copy of it.
        durable::Replacement out(*placed, 0644);
        if (out.Error() != 0) return 2;
        {
            // The block closes both streams, and so flushes the copy, before WriteConfiguration
            // works on the same temporary file. When there is no old file, nothing is copied.
            std::ifstream old(*placed, std::ios::binary);
            if (old) {
                std::ofstream copy(out.TempPath(), std::ios::binary | std::ios::trunc);
                copy << old.rdbuf();
                if (!copy) return 2;
            }
        }
        if (File::WriteConfiguration(out.TempPath(), true) != 0) return 2;
        return out.Commit() == 0 ? 0 : 2;
    }

    int16_t SaveTest(const std::string& path, RemoteCommand& c) {
        const HostName name = Split(path);
        const auto placed = Place(path);
        NameTheTest(name, placed);
        if (!placed || !RemoteFiles::ParentExists(*placed)) return Line(kNoFolder), kRefusedResult;
        if (RemoteGetType(name.Title) != "ATS") return Line(ErrorText(Err::TestFileType)), kRefusedResult;
        if (!OverwriteAllowed(*placed)) return Line(kRefused), kRefusedResult;
        MainWindow::SetMainCaption(name.Title);
        Status("Saving " + name.Title + "...");
        ListImages(false, &c);
        // No image is written yet. The path waits here for FLSI, which chooses from the list just
        // sent.
        Record(*placed, name);
        // Set last, so each refusal above returns without arming FLSI.
        f_.PendingSession = true;
        return 0;
    }

    int16_t ExportImage(const std::string& hostPath, RemoteCommand& c) {
        // An empty name is not an error: the command does nothing and 0 gives "OK".
        if (hostPath.empty()) return 0;
        const std::string path = Slashes(hostPath);
        const HostName name = Split(path);
        const auto placed = Place(path);
        NameTheTest(name, placed);
        if (!placed || !RemoteFiles::ParentExists(*placed)) return Line(kNoFolder), kRefusedResult;
        const std::string kind = RemoteGetType(name.Title);
        const int16_t exportKind = ExportKindOf(kind);
        if (exportKind == 0) return Line(ErrorText(Err::InvalidImageType)), kRefusedResult;
        // Kept for FLSI, whose own line names samples but no kind of file.
        f_.ExportKind = exportKind;
        // The host gets the extension, "PNG" for example, before the overwrite question and before
        // the image list.
        Line(kind);
        if (!OverwriteAllowed(*placed)) return Line(kRefused), kRefusedResult;
        MainWindow::SetMainCaption(name.Title);
        Status("Exporting " + name.Title + "...");
        ListImages(false, &c);
        Record(*placed, name);
        f_.PendingExport = true;
        return 0;
    }

    int16_t SelectImages(const std::string& list) {
        // Writing an export shows one sample after the other, so the one shown now is remembered
        // and brought back at the end.
        const int16_t current = Sample::GetCurrentSample();
        for (int16_t i = 0; i < f_.Count; ++i) f_.RemoteImageList[size_t(i)].Selected = false;
        f_.SelectedCount = 0;
        bool all = false;
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Rounds to a whole number; in the default rounding mode halves go to the even
            // neighbour, so 2.5 chooses sample 2 and 3.5 chooses sample 4.
            const double n = std::nearbyint(Globals::Val(item));
            // Checked before the conversion to 16 bits. An item of 40000 ends the whole command
            // through the exception, and RunFileCommands disarms the pending file on the way out.
            if (n < -32768.0 || n > 32767.0) throw CommandFault(kFaultOverflow);
            if (n > 0) {
                // Only a sample that is in the list counts as chosen.
                if (Mark(int16_t(n))) f_.SelectedCount = CountMarked();
            } else if (item == "ALL") {
                // Items after "ALL" are not read, and marks set by items before it are covered by
                // MarkAll.
                all = true;
                break;
            } else {
                // An unusable item is reported at once but does not end the command: "2,0" sends
                // this text for the 0 and still writes sample 2 if it is listed.
                Line(kNotSelected);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (all) {
            MarkAll();
            f_.SelectedCount = CountMarked();
        }
        if (f_.SelectedCount == 0) return Line(kNotSelected), 6;
        int16_t r = 0;
        if (f_.PendingSession) {
            r = StoreImages(f_.PendingFilePath);
            if (r != 0) return Line(kWriteFailed), 6;
            File::SaveFileSettings(Brixel::gsMainIniPath);
            Status(File::gsTestName + " saved.");
        } else if (f_.PendingExport) {
            r = ExportFromImageList(f_.PendingFilePath);
            if (r != 0) return Line(kWriteFailed), 6;
        } else {
            // Entries can be marked in a list left from an earlier command, but without a pending
            // FLST or FLEI there is no file to write them to.
            return Line(kNotSelected), 9;
        }
        // Redraw's status becomes the result, so a failed redraw turns the answer into an error
        // although the file is already in place. When the earlier sample cannot be shown, the
        // result is 0.
        return Show(current) ? Redraw() : 0;
    }

    // A path outside the remote folder, or no file there: kNotPlaced (the
    // import's own statuses, 5 among them, are answered as statuses).
    static constexpr int16_t kNotPlaced = -1;
    int16_t ImportImage(const std::string& hostPath) {
        if (hostPath.empty()) return 0;
        const std::string path = Slashes(hostPath);
        const auto placed = Place(path);
        NameTheTest(Split(path), placed);
        if (!placed || !RemoteFiles::FileExists(*placed)) return kNotPlaced;
        // The kind follows the name's extension.
        int16_t type = -1;
        return File::ImportImageFile(*placed, type);
    }

    int16_t ExportResults(const std::string& path) {
        const auto placed = Place(path);
        if (!placed || !RemoteFiles::ParentExists(*placed)) return 5;
        durable::Replacement out(*placed, 0644);
        // The results are written only if the temporary file could be made. Each failure in this
        // method gives 5, which the caller answers with kRefused.
        if (out.Error() != 0 || Results::ExportResults(out.TempPath()) != 0) return 5;
        return out.Commit() == 0 ? 0 : 5;
    }

    // Gives the reply text itself instead of a result number, and sends nothing through Line.
    std::string SaveImages(const std::string& hostPath, const std::string& list) {
        // Comes before the arguments are checked, so capture stops even when the list or path
        // turns out to be empty.
        StopCapture();
        if (list.empty() || hostPath.empty()) return ErrorText(Err::NoParameterValue);
        const std::string path = Slashes(hostPath);
        const HostName name = Split(path);
        const auto placed = Place(path);
        NameTheTest(name, placed);
        f_.PendingFileTitle = name.Title;
        f_.PendingFileFolder = name.Folder;
        if (!placed || !RemoteFiles::ParentExists(*placed)) return kNoFolder;
        f_.PendingFilePath = *placed;
        const int16_t kind = ExportKindOf(RemoteGetType(name.Title));
        if (kind == 0) return ErrorText(Err::ExportFileType);
        f_.ExportKind = kind;
        const int16_t current = Sample::GetCurrentSample();
        ListImages(true, nullptr);
        if (Upper(list) == "ALL") {
            MarkAll();
        } else {
            size_t start = 0;
            for (;;) {
                const size_t comma = list.find(',', start);
                const double n = std::nearbyint(Globals::Val(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
                // A number outside 1 to 32767 is passed over here, whereas SelectImages ends the
                // command for one that does not fit 16 bits. The upper bound also keeps the
                // conversion in range.
                if (n > 0 && n <= 32767.0) Mark(int16_t(n));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        f_.SelectedCount = CountMarked();
        // Reached with 0 when none of the numbers named a listed sample; the file is then not
        // touched.
        if (f_.SelectedCount == 0) return kNotSelected;
        // The images go out in the kind their name asks for.
        if (ExportFromImageList(*placed) != 0) return kWriteFailed;
        File::SaveFileSettings(Brixel::gsMainIniPath);
        // The status of the redraw is dropped: the images are written by now, so the reply stays
        // "OK".
        if (Show(current)) Redraw();
        return "OK";
    }

private:
    // 0 stands for a type that cannot be exported, and both callers refuse on it. The comparison
    // is exact, so "png" is not taken.
    static int16_t ExportKindOf(const std::string& kind) {
        return kind == "BIN" ? kExportBin : kind == "IMG" ? kExportImg : kind == "PNG" ? kExportPng : int16_t(0);
    }
    void Record(const std::string& placed, const HostName& name) {
        f_.PendingFilePath = placed;
        f_.PendingFileTitle = name.Title;
        f_.PendingFileFolder = name.Folder;
    }

    RemoteMode& r_;
    RemoteFileState& f_;
};

// The number itself is not sent: results 1, 6 and 9 all end in the same empty error reply.
void Finish(RemoteCommand& c, int16_t result) {
    if (result == 0)
        c.Answer("OK", NormalReply);
    else
        c.Answer("", ErrorReply);
}

bool RunImageListCommands(RemoteMode& r, RemoteCommand& c) {
    const std::string& line = c.Line;
    if (Match::Query(line, "IMAGE_LIST?")) {
        std::string text;
        for (int16_t i = 1; i <= Sample::kTableSize; ++i) {
            const int32_t id = Sample::gSamples[i].ImageId;
            // These are image ids, while the list that FLST and FLEI send holds sample numbers,
            // the ones FLSI expects back.
            if (Sample::ImageExists(id)) text += std::to_string(id) + " ";
        }
        c.Answer(text, NormalReply);
        return true;
    }
    // The keyword must stand at the very start of the line. Returning false leaves the line to
    // other commands.
    if (line.rfind("SAVE_IMAGES;", 0) != 0) return false;
    std::string reply = ErrorText(Err::NoParameterValue);
    // 12 is the length of "SAVE_IMAGES;".
    const std::string args = line.substr(12);
    // The first colon parts the list from the path, so a drive's colon stays in the path:
    // "SAVE_IMAGES;1,3:D:\RUN.BIN;" gives the list "1,3" and, once the last ";" is cut off, the
    // path "D:\RUN.BIN".
    const size_t colon = args.find(':');
    if (!args.empty() && colon != std::string::npos) {
        std::string path = Trim(args.substr(colon + 1));
        if (!path.empty() && path.back() == ';') path = Trim(path.substr(0, path.size() - 1));
        reply = FileCommands(r).SaveImages(path, Trim(args.substr(0, colon)));
    }
    // Refusals go out as a normal reply too, since their text is the whole answer.
    c.Answer(reply, NormalReply);
    return true;
}

bool RunFileCommands(RemoteMode& r, RemoteCommand& c) {
    const std::string& line = c.Line;
    static const char* const kKeywords[] = {"FLCL;", "FLCS;", "FLST;", "FLEI;", "FLII;", "FLER;", "FLSI;"};
    const char* keyword = nullptr;
    // The order of the table decides which keyword counts when a line holds more than one.
    for (const char* k : kKeywords)
        if (Match::Contains(line, k)) {
            keyword = k;
            break;
        }
    if (!keyword) return false;
    const std::string k = keyword;
    std::string argument;
    if (Match::SetterArgument(line, k, argument) != Match::Setter::Ok) {
        // A refused line names no file: FLSI has nothing to write.
        if (k != "FLSI;" && line.back() == ';') r.Files.Disarm();
        c.Answer(kInvalidCommand, ErrorReply);
        return true;
    }
    FileCommands files(r);
    if (k == "FLCL;" || k == "FLCS;") {
        const bool load = k == "FLCL;";
        // Only loading places its path here, so that a missing file is answered before anyone is
        // asked for the password. SaveConfig places its own path.
        const auto placed = load ? Place(argument) : std::nullopt;
        if (load && (!placed || !RemoteFiles::FileExists(*placed)))
            return c.Answer(ErrorText(Err::NoConfigFile), ErrorReply), true;
        // Asked at the instrument; a prompt nobody answers ends after a minute.
        if (gbSettingsLocked && !Tools::AuthorizeProtectedAction(kLockSeconds))
            return c.Answer(ErrorText(Err::PasswordRefused), ErrorReply), true;
        Finish(c, load ? files.LoadConfig(argument, *placed) : files.SaveConfig(argument));
    } else if (k == "FLST;" || k == "FLEI;") {
        // Drops an earlier pending file first; if the new command is then refused, a following
        // FLSI has nothing left to write.
        r.Files.Disarm();
        StopCapture();
        Finish(c, k == "FLST;" ? files.SaveTest(argument, c) : files.ExportImage(argument, c));
    } else if (k == "FLII;") {
        r.Files.Disarm();
        StopCapture();
        const int16_t status = files.ImportImage(argument);
        // This one status has a reply text of its own; other nonzero statuses of the import end in
        // the empty error reply.
        if (status == FileCommands::kNotPlaced) return c.Answer(kRefused, ErrorReply), true;
        Finish(c, status);
    } else if (k == "FLER;") {
        r.Files.Disarm();
        StopCapture();
        if (files.ExportResults(argument) != 0) return c.Answer(kRefused, ErrorReply), true;
        c.Answer("OK", NormalReply);
    } else {
        int16_t result = 0;
        // A number out of range leaves SelectImages by exception. The pending file is dropped and
        // the exception passed on, so one FLSI uses up the request whether it succeeds, fails or
        // throws.
        try {
            result = files.SelectImages(argument);
        } catch (...) {
            r.Files.Disarm();
            throw;
        }
        r.Files.Disarm();
        Finish(c, result);
    }
    return true;
}

}  // namespace

// Replaces the writer set before; StoreImages asks for it at each call, so a change holds from the
// next FLSI on.
void SetSessionWriter(SessionWriter writer) { gSessionWriter = std::move(writer); }

// Takes the text after the last dot, in the case it was sent: "RUN.ATC" gives "ATC". Fewer than
// two characters after the dot count as no type, so "RUN.A" and "RUN." give an empty text.
std::string RemoteGetType(const std::string& title) {
    const size_t dot = title.rfind('.');
    if (title.empty() || dot == std::string::npos || title.size() - dot - 1 < 2) return {};
    return title.substr(dot + 1);
}

void RegisterImageListCommands(RemoteMode& remote) {
    // The handler keeps this pointer, so the RemoteMode must live as long as its interpreter can
    // run commands.
    RemoteMode* r = &remote;
    remote.interpreter.Register(Row::ImageList, "IMAGE_LIST/SAVE_IMAGES",
                                [r](RemoteCommand& c) { return RunImageListCommands(*r, c); });
}

// One entry serves all seven file keywords; RunFileCommands tells them apart. The pointer it keeps
// needs the same lifetime as the one above.
void RegisterFileCommands(RemoteMode& remote) {
    RemoteMode* r = &remote;
    remote.interpreter.Register(Row::Files, "FL", [r](RemoteCommand& c) { return RunFileCommands(*r, c); });
}

}  // namespace Remote
