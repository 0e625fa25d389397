#include "mainwin/Configuration.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "camsetup/Camera.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Setup.h"
#include "core/ViewRecords.h"
#include "durable.h"
#include "ksfg32.h"
#include "mainwin/File.h"
#include "mainwin/FileChecks.h"
#include "mainwin/MainWindow.h"
#include "profile.h"
#include "view/PrintScreen.h"
#include "view/View.h"

namespace File {
namespace {

int16_t WriteLibrarySections(const std::string& path) {
    return int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(path.c_str())));
}

std::vector<ConfigurationWriter> DefaultWriters() {
    return {
        {"Camera", [](const std::string& p) { return Camera::SaveCameraSettings(p); }},
        {"Library", WriteLibrarySections},
        {"Capture", [](const std::string& p) { return Sample::SaveBufferSettings(p); }},
        {"Units", [](const std::string& p) { return Setup::SaveUnitSettings(p); }},
        {"FaultAction", [](const std::string& p) { return int16_t(calcs::SaveFaultActions(p) ? 1 : 0); }},
        {"Calcs", [](const std::string& p) { return calcs::SaveCalcSettings(p); }},
        {"View", [](const std::string& p) { return PrintScreen::SaveViewSettings(p); }},
        {"Power", [](const std::string& p) { return Image::SavePowerSettings(p); }},
    };
}

// Lets window events run while the camera library settles.
void SettlePause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        EventPump::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ReattachImage() {
    Image::AttachImageBuffer(Image::CurrentImage, Image::CurrentTransfer);
    Image::InitImageRecord(Image::CurrentImage, &Image::CurrentTransfer);
}

void EndDialog() {
    if (!Brixel::gsProgramFolder.empty() && ::chdir(Brixel::gsProgramFolder.c_str()) != 0) {
        // The program folder is where the program started; a failure leaves
        // the current folder, which no file command relies on.
    }
    SaveFileSettings(Brixel::gsMainIniPath);
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
    Ports::Ui().SetBusyCursor(false);
}

// The chosen path split into the configuration's folder and title.
bool TakeChosenPath(const std::string& chosen) {
    if (chosen.empty()) return false;
    const std::string title = Globals::GetFileTitle(chosen);
    gsConfigTitle = std::filesystem::path(chosen).filename().string();
    ConfigPath = std::filesystem::path(chosen).parent_path().string();
    if (!ConfigPath.empty() && ConfigPath.back() != '/') ConfigPath += '/';
    (void)title;
    return true;
}

Ports::FileDialogRequest ConfigRequest(const char* title, bool save) {
    Ports::FileDialogRequest r;
    r.Title = title;
    r.Filter = "Test Config (*.ATC)|*.ATC;*.atc";
    r.InitialDir = ConfigPath;
    r.InitialFile = gsConfigTitle;
    r.DefaultExt = "ATC";
    r.Save = save;
    // Replacing is asked by the file check, once.
    r.OverwritePrompt = false;
    return r;
}

}  // namespace

std::vector<ConfigurationWriter>& ConfigurationWriters() {
    static std::vector<ConfigurationWriter> writers = DefaultWriters();
    return writers;
}

int16_t WriteConfiguration(const std::string& path, bool cameraPart) {
    int16_t status = 0;
    for (const ConfigurationWriter& w : ConfigurationWriters()) {
        if (w.Name == "Camera" && !cameraPart) continue;
        status = w.Write(path);
        if (status != 0) break;
    }
    IniFiles::FlushIniFile();
    return status;
}

int16_t ReadConfiguration(const std::string& path, bool cameraPart) {
    {
        std::ifstream probe(path);
        if (!probe.is_open() || !std::filesystem::is_regular_file(path)) return kConfigurationNotOpened;
    }
    // The settings layer would read such a file as empty and every module
    // would fall back to its defaults; the load is refused instead.
    if (!profile::Readable(path)) return kConfigurationNotRead;
    if (cameraPart) Camera::LoadCameraSettings(path, true);
    fgConfig(FGM_SETTINGS_FILE, FG_GET, const_cast<char*>(path.c_str()));
    SettlePause(500);
    Camera::ApplyCameraSettings();
    ReattachImage();
    Sample::LoadBufferSettings(path);
    Setup::LoadUnitSettings(path);
    calcs::LoadFaultActions(path);
    calcs::LoadCalcSettings(path);
    PrintScreen::LoadViewSettings(path);
    Results::InitResults(1024);
    // Every view object goes to the view library again, whether or not the
    // file held its section.
    Capture::Links().SetPlotConfig();
    View::SetCrosshairConfig(View::Crosshair);
    View::SetProfileConfig(View::Profile);
    View::SetRefProfileConfig(View::RefProfile);
    Capture::Links().SetFitProfileConfig();
    View::SetApertureConfig(View::Aperture);
    View::SetRefPositionConfig(View::RefPoint);
    View::SetInclusionConfig(View::Inclusion);
    ReattachImage();
    Capture::Links().InitViewPlot(Image::CurrentImage);
    backgnd::UpdateMapRegion();
    Camera::ApplyCameraChange();
    Setup::UpdateConversionFactors();
    calcs::ApplyCalcCatalogue();
    Capture::ClearAllSamples();
    const int16_t s = Capture::GetCaptureConfig();
    if (s != 0) FrameGrabber::ShowFrameGrabberError(s);
    StatusBar::SetStatusPanel(StatusBar::TriggerMode, double(Capture::gnTriggerSource));
    StatusBar::SetStatusPanel(StatusBar::CaptureMethod, double(Capture::gnIntervalKind));
    Capture::SetCWMode(Analysis::IsCWMode());
    StatusBar::SetStatusPanel(StatusBar::BackgroundMap, backgnd::IsBackgroundMapOn());
    StatusBar::SetStatusPanel(StatusBar::PassFail, false);
    StatusBar::SetStatusPanel(StatusBar::BackgroundWarning, false);
    return 0;
}

void LoadConfigurationDialog() {
    const std::string chosen = Ports::Ui().FileDialog(ConfigRequest("Load New Configuration", false));
    if (!TakeChosenPath(chosen)) return;
    Ports::Ui().SetBusyCursor(true);
    StatusBar::ShowMessage("Loading " + gsConfigTitle);
    int16_t mode = ModeOpen;
    if (ConfirmFileAction(chosen, mode) != 0) {
        MainWindow::SetMainCaption(gsConfigTitle);
        const int16_t status = ReadConfiguration(chosen, true);
        if (status != 0) ShowFileError(status, chosen, "");
    }
    EndDialog();
}

void SaveConfigurationDialog() {
    std::string chosen = Ports::Ui().FileDialog(ConfigRequest("Save Current Configuration", true));
    // A name typed without an extension takes the dialog's default one.
    if (!chosen.empty() && std::filesystem::path(chosen).extension().empty()) chosen += ".ATC";
    if (!TakeChosenPath(chosen)) return;
    Ports::Ui().SetBusyCursor(true);
    StatusBar::ShowMessage("Storing " + gsConfigTitle);
    int16_t mode = ModeSave;
    if (ConfirmFileAction(chosen, mode) != 0) {
        MainWindow::SetMainCaption(gsConfigTitle);
        // The sections go to a file beside the target, which replaces it
        // only once every module has written: a failure never costs the
        // configuration being replaced.
        durable::Replacement out(chosen);
        const int16_t status = out.Error() == 0 ? WriteConfiguration(out.TempPath(), true) : int16_t(2);
        if (status != 0 || out.Commit() != 0)
            // The partly written file is the temporary one; when none could
            // be made, the name given names nothing (never the target).
            ShowFileError(2, chosen, out.TempPath().empty() ? chosen + "/" : out.TempPath());
    }
    EndDialog();
}

}  // namespace File
