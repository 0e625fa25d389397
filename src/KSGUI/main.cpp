// Kestrova-USB: the program. The wx application only brings the window
// system up; the program's own road (start-up, power-up, the control loop on
// the active event loop, power-down) is Brixel::Main.
#include <wx/app.h>
#include <wx/evtloop.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "camsetup/CameraLinks.h"
#include "core/Trace.h"
#include "mainwin/Menus.h"
#include "program/BrixelMain.h"
#include "program/CaptureLinks.h"
#include "program/ProgramLinks.h"
#include "program/forms/WxPorts.h"
#include "reports/forms/frmSystemStatus.h"

namespace {

class KestrovaApp : public wxApp {
public:
    bool OnInit() override {
        SetAppName("Kestrova-USB");
        // The main window closes through power-down, not by wx's rule.
        SetExitOnFrameDelete(false);
        // KS_TRACE_FILE names a file that receives the trace lines.
        if (const char* path = std::getenv("KS_TRACE_FILE"); path && *path) {
            auto file = std::make_shared<std::ofstream>(path, std::ios::app);
            if (*file) View::SetTraceSink([file](std::string_view line) { *file << line << '\n' << std::flush; });
        }
        WxPorts::Install();
        // The capture pipeline's port, and the program's one links object,
        // which extends the pipeline's answers.
        Capture::InstallProgramLinks();
        Camera::InstallCameraLinks();
        Links::InstallProgramLinks();
        // Windows of the subsystems above the main window.
        Menus::SetDialogOpener(Menus::Dialog::SystemStatus, [] { forms::frmSystemStatus::ShowDialog(); });
        return true;
    }

    int OnRun() override {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        exitCode_ = Brixel::Main();
        return exitCode_;
    }

    int OnExit() override {
        WxPorts::Uninstall();
        View::SetTraceSink(nullptr);
        return exitCode_;
    }

private:
    int exitCode_ = 0;
};

}  // namespace

wxIMPLEMENT_APP(KestrovaApp);
