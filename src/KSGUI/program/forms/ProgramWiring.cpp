#include "program/forms/ProgramWiring.h"

#include <wx/image.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "camsetup/CameraLinks.h"
#include "core/Trace.h"
#include "core/forms/FormHelpers.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "mainwin/forms/EditControls.h"
#include "program/CaptureAnswers.h"
#include "program/ProgramAnswers.h"
#include "program/forms/WxPorts.h"
#include "remote/FileCommands.h"
#include "reports/PdfJobPrinter.h"
#include "reports/forms/frmPrint.h"
#include "reports/forms/frmSystemStatus.h"
#include "session/TestSession.h"
#include "session/forms/frmTestInfo.h"
#include "view/forms/frmView.h"

namespace ProgramWiring {
namespace {

std::unique_ptr<Reports::PdfJobPrinter> gPdfPrinter;

// KS_TRACE_FILE names a file that receives the trace lines.
void WireTrace() {
    if (const char* path = std::getenv("KS_TRACE_FILE"); path && *path) {
        auto file = std::make_shared<std::ofstream>(path, std::ios::app);
        if (*file) View::SetTraceSink([file](std::string_view line) { *file << line << '\n' << std::flush; });
    }
}

// KS_PRINT_FOLDER names a folder that receives each print job as a PDF file
// in place of the print system's printers.
void WirePrinter() {
    if (const char* folder = std::getenv("KS_PRINT_FOLDER"); folder && *folder) {
        gPdfPrinter = std::make_unique<Reports::PdfJobPrinter>(folder);
        Ports::SetPrinter(gPdfPrinter.get());
    }
}

// The capture pipeline's port, and the program's one links object, which
// extends the pipeline's answers.
void WireLinks() {
    Capture::InstallProgramAnswers();
    Camera::InstallCameraLinks();
    Links::InstallProgramAnswers();
}

// Windows of the subsystems above the main window.
void WireDialogOpeners() {
    Menus::SetDialogOpener(Menus::Dialog::SystemStatus, [] { forms::frmSystemStatus::ShowDialog(); });
    Menus::SetDialogOpener(Menus::Dialog::ReportSetup, [] { forms::frmPrint::ShowDialog(); });
    Menus::SetDialogOpener(Menus::Dialog::View, [] { forms::frmView::ShowDialog(); });
}

// The File menu's test session commands and the Test Information dialog.
void WireSessionCommands() {
    // FLST then FLSI: the host's session goes through the same streams.
    Remote::SetSessionWriter(Storage::StoreSessionSamples);
    Menus::SetDialogOpener(Menus::Dialog::OpenTest, [] { File::OpenTestSessionDialog(); });
    Menus::SetDialogOpener(Menus::Dialog::SaveTest, [] { File::SaveTestSessionCommand(); });
    Menus::SetDialogOpener(Menus::Dialog::SaveTestAs, [] { File::SaveTestSessionAsDialog(); });
    Menus::SetDialogOpener(Menus::Dialog::TestInformation, [] {
        forms::frmTestInfo::ShowDialog();
        // The main window's test-information box takes the new lines.
        ::MainWindow::OnResizeSession();
        if (wxWindow* main = forms::MainWindow()) main->Layout();
    });
}

}  // namespace

void Wire() {
    WireTrace();
    WxPorts::Install();
    WirePrinter();
    // Pictures drawn on screen (the report's icon and the like).
    wxInitAllImageHandlers();
    forms::EditControls::Install();
    WireLinks();
    WireDialogOpeners();
    WireSessionCommands();
}

void Unwire() {
    forms::EditControls::Uninstall();
    WxPorts::Uninstall();
    View::SetTraceSink(nullptr);
}

}  // namespace ProgramWiring
