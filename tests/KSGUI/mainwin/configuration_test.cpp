/*
 * Saves and loads configuration files and checks both the files on disk and the program's global
 * state. For saving, the shared table of section writers is replaced by simple ones, so the order
 * of sections, the stop at a failure and the treatment of an existing file can be read back. For
 * loading, the real settings modules run, and a recording object counts what is sent to the views.
 * Tests that use a dialog or complete a load first point the global main ini path into their own
 * temporary folder and clear it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../core/TestFiles.h"
#include "../units/ScriptedUi.h"
#include "core/IniFiles.h"
#include "core/Units.h"
#include "mainwin/Configuration.h"
#include "mainwin/File.h"
#include "program/BrixelMain.h"

namespace {

using testing_support::ScriptedUi;

// Writers that each leave one section, so the order and the stop can be read
// back from the file.
class ScriptedWriters {
public:
    // Only the Write function of each entry is replaced; names and order stay the program's own,
    // which is what makes the order tests meaningful. The original table is copied before the loop
    // changes it. With the default empty name no writer fails.
    explicit ScriptedWriters(const std::string& failing = "") : saved_(File::ConfigurationWriters()) {
        for (auto& w : File::ConfigurationWriters()) {
            const std::string name = w.Name;
            // The name and the failing name are captured by value because the function stays in
            // the table after this constructor has returned.
            w.Write = [name, failing](const std::string& p) -> int16_t {
                // Returning before the write means a failing module leaves no section of its own,
                // so the file shows exactly which writers finished before it.
                if (name == failing) return 5;
                IniFiles::WriteString(name, "Written", "yes", p);
                return 0;
            };
        }
    }
    // The table is shared by the whole program, so leaving the scripted writers in it would affect
    // later tests.
    ~ScriptedWriters() { File::ConfigurationWriters() = saved_; }

private:
    std::vector<File::ConfigurationWriter> saved_;
};

// Returns the names between brackets in file order, so "[A]\r\nx=1\r\n[B]" gives A and B. It does
// no ini parsing: a '[' inside a value would count as a section too. A bracket that is never
// closed yields the rest of the text and ends the loop.
std::vector<std::string> Sections(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find('[', at)) != std::string::npos) {
        const size_t end = text.find(']', at);
        out.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return out;
}

// The flag only decides whether Camera is written, and it comes first when it is. The other seven
// sections keep the same order either way.
TEST(WriteConfiguration, OrderWithAndWithoutCameraPart) {
    testfiles::TempDir dir;
    ScriptedWriters writers;
    EXPECT_EQ(File::WriteConfiguration(dir / "a.ATC", true), 0);
    EXPECT_EQ(Sections(testfiles::Get(dir / "a.ATC")),
              (std::vector<std::string>{"Camera", "Library", "Capture", "Units", "FaultAction", "Calcs", "View", "Power"}));
    EXPECT_EQ(File::WriteConfiguration(dir / "b.ATC", false), 0);
    EXPECT_EQ(Sections(testfiles::Get(dir / "b.ATC")),
              (std::vector<std::string>{"Library", "Capture", "Units", "FaultAction", "Calcs", "View", "Power"}));
}

// FaultAction is fifth in the order, so the four sections before it are in the file, while Calcs,
// View and Power are not run. The writer's status 5 comes back unchanged.
TEST(WriteConfiguration, FailingModuleStopsWithItsStatus) {
    testfiles::TempDir dir;
    ScriptedWriters writers("FaultAction");
    EXPECT_EQ(File::WriteConfiguration(dir / "a.ATC", true), 5);
    EXPECT_EQ(Sections(testfiles::Get(dir / "a.ATC")), (std::vector<std::string>{"Camera", "Library", "Capture", "Units"}));
}

class ConfigDialogUi : public ScriptedUi {
public:
    // Keeps a copy of every request, so the title and extension can be checked after the dialog
    // function has returned, and answers with the path the test prepared.
    std::string FileDialog(const Ports::FileDialogRequest& r) override {
        Requests.push_back(r);
        return Answer;
    }
    std::string Answer;
    std::vector<Ports::FileDialogRequest> Requests;
};

// The user agrees to replace the file, then the sixth writer fails after five sections have been
// written. The old contents must still be there, so a partial result must not reach the chosen
// file.
TEST(SaveConfigurationDialog, FailureKeepsTheReplacedFile) {
    testfiles::TempDir dir;
    Brixel::gsMainIniPath = dir / "ovtwin.ini";
    const std::string target = dir / "old.ATC";
    testfiles::Put(target, "[Plot]\nColorStyle=3\n");
    ScriptedWriters writers("Calcs");
    ConfigDialogUi ui;
    ui.Answer = target;
    // The boxes are scripted before the call in the order they must appear: the replace question
    // first, then the write error.
    ui.ExpectBox(target +
                     "\r\nThis file already exists. Saving this file will destroy the file's current contents. "
                     "\r\n\r\nChoose OK to replace file, Cancel to stop.",
                 "File Message", Ports::vbOK);
    ui.ExpectBox(target + "\r\nError writting to file. File will be deleted.", "File Error");
    File::SaveConfigurationDialog();
    EXPECT_EQ(testfiles::Get(target), "[Plot]\nColorStyle=3\n");
    // A leftover from the failed save would show up as another name in the folder. The ini file is
    // allowed, because the dialog stores its file settings there.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "old.ATC" || e.path().filename() == "ovtwin.ini") << e.path();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Title, "Save Current Configuration");
    EXPECT_EQ(ui.Requests[0].DefaultExt, "ATC");
    // The global names a file in this test's own folder, so it must not stay set for the tests
    // that follow.
    Brixel::gsMainIniPath.clear();
}

// Cancelling at the replace question protects the file, but the folder of the chosen path is still
// remembered as ConfigPath in the main ini.
TEST(SaveConfigurationDialog, CancelWritesNothingButStoresFileSettings) {
    testfiles::TempDir dir;
    Brixel::gsMainIniPath = dir / "ovtwin.ini";
    const std::string target = dir / "old.ATC";
    testfiles::Put(target, "keep");
    ScriptedWriters writers;
    ConfigDialogUi ui;
    ui.Answer = target;
    ui.ExpectBox(target +
                     "\r\nThis file already exists. Saving this file will destroy the file's current contents. "
                     "\r\n\r\nChoose OK to replace file, Cancel to stop.",
                 "File Message", Ports::vbCancel);
    File::SaveConfigurationDialog();
    EXPECT_EQ(testfiles::Get(target), "keep");
    // Appending an empty component gives the folder a trailing separator, which is the form the
    // stored path must have.
    EXPECT_NE(testfiles::Get(dir / "ovtwin.ini").find("ConfigPath=" + (dir.path() / "").string()),
              std::string::npos);
    Brixel::gsMainIniPath.clear();
}

// No box is scripted because the target does not exist yet, so there is nothing to confirm.
TEST(SaveConfigurationDialog, WritesTheNewFile) {
    testfiles::TempDir dir;
    Brixel::gsMainIniPath = dir / "ovtwin.ini";
    ScriptedWriters writers;
    ConfigDialogUi ui;
    ui.Answer = dir / "new.ATC";
    File::SaveConfigurationDialog();
    // Eight sections means the dialog saves with the camera part; without it there would be seven.
    EXPECT_EQ(Sections(testfiles::Get(dir / "new.ATC")).size(), 8u);
    EXPECT_EQ(File::gsConfigTitle, "new.ATC");
    Brixel::gsMainIniPath.clear();
}

TEST(ReadConfiguration, UnreadableFileAppliesNothing) {
    testfiles::TempDir dir;
    EXPECT_EQ(File::ReadConfiguration(dir / "none.ATC", true), File::kConfigurationNotOpened);
    // A directory exists but cannot be read as a settings file, and must give the same status as a
    // missing one.
    EXPECT_EQ(File::ReadConfiguration(dir.path().string(), true), File::kConfigurationNotOpened);
}

// A file larger than a settings file can be: the settings layer would read it
// as empty, so loading it would set every module to its defaults.
std::string OversizedConfiguration(const testfiles::TempDir& dir) {
    // Binary mode keeps the line ends and the offset below exact on every platform.
    const std::string path = dir / "big.ATC";
    std::ofstream out(path, std::ios::binary);
    // A usable setting stands at the start, so code that read only the beginning of the file could
    // apply it.
    out << "[GlobalUnits]\r\nSpatial=101\r\n";
    // Writing after a seek past the end extends the file without filling it by hand. The size
    // becomes 16 * 1048576 + 16 + 2 = 16777234 bytes, just over 16 MiB.
    out.seekp((std::streamoff(16) << 20) + 16);
    out << "\r\n";
    return path;
}

// The refusal has its own status, different from a file that cannot be opened. The unit is
// compared after the direct call and again after the dialog, since neither may apply anything.
TEST(ReadConfiguration, OversizedFileIsRefusedAndTheDialogShowsItsFileError) {
    testfiles::TempDir dir;
    Brixel::gsMainIniPath = dir / "ovtwin.ini";
    const std::string big = OversizedConfiguration(dir);
    const int16_t spatial = Units::GlobalUnits[Units::Spatial].UnitId;
    EXPECT_EQ(File::ReadConfiguration(big, true), File::kConfigurationNotRead);
    EXPECT_EQ(Units::GlobalUnits[Units::Spatial].UnitId, spatial);

    ConfigDialogUi ui;
    ui.Answer = big;
    ui.ExpectBox(big + "\r\nError reading from file. Operation aborted.", "File Error");
    File::LoadConfigurationDialog();
    EXPECT_EQ(Units::GlobalUnits[Units::Spatial].UnitId, spatial);
    // After the error the dialog function ends; it does not ask for another file.
    EXPECT_EQ(ui.Requests.size(), 1u);
    Brixel::gsMainIniPath.clear();
}

}  // namespace

#include "camsetup/Camera.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/Units.h"
#include "core/ViewRecords.h"

namespace {

// Registers itself as the program's capture links for its lifetime. The destructor sets the links
// to null instead of restoring earlier ones, so two of these must not overlap: the end of one
// would also disconnect the other.
class RecordingCaptureLinks : public Capture::CaptureLinks {
public:
    RecordingCaptureLinks() { Capture::SetLinks(this); }
    ~RecordingCaptureLinks() override { Capture::SetLinks(nullptr); }
    int16_t SetPlotConfig() override {
        ++PlotSends;
        return 0;
    }
    void SetFitProfileConfig() override { ++FitSends; }
    int16_t InitViewPlot(ImageRecord&) override {
        ++ViewInits;
        return 0;
    }
    int PlotSends = 0;
    int FitSends = 0;
    int ViewInits = 0;
};

// The file also holds Power and Camera sections. Loading without the camera part must apply the
// unit, send the views again and leave both of those sections unused.
TEST(ReadConfiguration, OnlyUnitsChangeViewsReSentPowerAndCameraLeft) {
    testfiles::TempDir dir;
    Brixel::gsMainIniPath = dir / "ovtwin.ini";
    // The main ini holds a different PowerCal from the configuration, 2 against 7, so finding 7
    // afterwards would point to the configuration file as the source.
    testfiles::Put(Brixel::gsMainIniPath, "[Power]\nPowerCal=2\n");
    const std::string config = dir / "units.ATC";
    testfiles::Put(config, "[GlobalUnits]\nSpatial=101\n[Power]\nPowerCal=7\n[Camera]\nUserID=Someone\n");
    const std::string cameraName = Camera::CameraDescription.Name.UpToNul();
    // No camera library is open here: its complaints go to the headless
    // default box, which answers them.
    RecordingCaptureLinks services;
    EXPECT_EQ(File::ReadConfiguration(config, false), 0);
    EXPECT_EQ(Units::GlobalUnits[Units::Spatial].UnitId, 101);
    EXPECT_EQ(services.PlotSends, 1);
    EXPECT_EQ(services.FitSends, 1);
    // Only a minimum is checked, so the test does not depend on how many views are set up.
    EXPECT_GE(services.ViewInits, 1);
    EXPECT_NE(Image::CurrentImage.PowerCal, 7.0f);
    EXPECT_EQ(Camera::CameraDescription.Name.UpToNul(), cameraName);
    Brixel::gsMainIniPath.clear();
}

// A view section in the file reaches the view record that the re-sends use;
// a file without it leaves the record as it was.
TEST(ReadConfiguration, ViewSectionsAreReadBeforeTheViewsAreSentAgain) {
    testfiles::TempDir dir;
    Brixel::gsMainIniPath = dir / "ovtwin.ini";
    testfiles::Put(Brixel::gsMainIniPath, "");
    RecordingCaptureLinks services;
    const int16_t before = View::Plot.ColorStyle;
    // Always differs from the current value: 2 becomes 1, and anything else becomes 2. Otherwise
    // the final comparison could pass without the file being read.
    const int16_t wanted = before == 2 ? 1 : 2;
    testfiles::Put(dir / "units.ATC", "[GlobalUnits]\nSpatial=101\n");
    EXPECT_EQ(File::ReadConfiguration(dir / "units.ATC", false), 0);
    EXPECT_EQ(View::Plot.ColorStyle, before);
    testfiles::Put(dir / "plot.ATC", "[Plot]\nColorStyle=" + std::to_string(wanted) + "\n");
    EXPECT_EQ(File::ReadConfiguration(dir / "plot.ATC", false), 0);
    EXPECT_EQ(View::Plot.ColorStyle, wanted);
    // One send for each of the two loads, including the first, which had no view section.
    EXPECT_EQ(services.PlotSends, 2);
    // The view record is global, so the changed value is put back for later tests.
    View::Plot.ColorStyle = before;
    Brixel::gsMainIniPath.clear();
}

}  // namespace
