// Kestrova-USB: the program. The wx application only brings the window
// system up; the program's own road (start-up, power-up, the control loop on
// the active event loop, power-down) is Brixel::Main.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "camsetup/CameraLinks.h"
#include "core/Trace.h"
#include "mainwin/Menus.h"
#include "mainwin/forms/EditControls.h"
#include "program/BrixelMain.h"
#include "program/CaptureLinks.h"
#include "program/ProgramLinks.h"
#include "program/forms/WxPorts.h"
#include "reports/PdfJobPrinter.h"
#include "reports/forms/frmPrint.h"
#include "reports/forms/frmSystemStatus.h"
#include "session/forms/frmTestInfo.h"
#include "view/forms/frmView.h"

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
        // KS_PRINT_FOLDER names a folder that receives each print job as a
        // PDF file in place of the print system's printers.
        if (const char* folder = std::getenv("KS_PRINT_FOLDER"); folder && *folder) {
            pdfPrinter_ = std::make_unique<Reports::PdfJobPrinter>(folder);
            Ports::SetPrinter(pdfPrinter_.get());
        }
        // Pictures drawn on screen (the report's icon and the like).
        wxInitAllImageHandlers();
        forms::EditControls::Install();
        // The capture pipeline's port, and the program's one links object,
        // which extends the pipeline's answers.
        Capture::InstallProgramLinks();
        Camera::InstallCameraLinks();
        Links::InstallProgramLinks();
        // Windows of the subsystems above the main window.
        Menus::SetDialogOpener(Menus::Dialog::SystemStatus, [] { forms::frmSystemStatus::ShowDialog(); });
        Menus::SetDialogOpener(Menus::Dialog::ReportSetup, [] { forms::frmPrint::ShowDialog(); });
        Menus::SetDialogOpener(Menus::Dialog::View, [] { forms::frmView::ShowDialog(); });
        forms::InstallSessionCommands();
        return true;
    }

    int OnRun() override {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        exitCode_ = Brixel::Main();
        return exitCode_;
    }

    int OnExit() override {
        forms::EditControls::Uninstall();
        WxPorts::Uninstall();
        View::SetTraceSink(nullptr);
        return exitCode_;
    }

private:
    int exitCode_ = 0;
    std::unique_ptr<Reports::PdfJobPrinter> pdfPrinter_;
};

}  // namespace

wxIMPLEMENT_APP(KestrovaApp);
