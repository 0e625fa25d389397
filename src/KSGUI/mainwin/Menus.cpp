#include "mainwin/Menus.h"

#include <map>

#include "analysis/calcs.h"
#include "capture/Averaging.h"
#include "capture/Capture.h"
#include "capture/CaptureServices.h"
#include "core/Tools.h"
#include "core/FrontEndDialog.h"
#include "core/Neighbours.h"
#include "core/PasswordDialog.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "mainwin/Configuration.h"
#include "ksview32.h"
#include "mainwin/MouseEditing.h"
#include "mainwin/ToolBar.h"
#include "view/View.h"
#include "view/ViewDialog.h"
#include "view/ViewRecords.h"
#include "mainwin/Edit.h"
#include "mainwin/File.h"
#include "mainwin/Import.h"
#include "mainwin/MainWindow.h"

namespace Menus {
namespace {

DialogPort* gPort = nullptr;
std::map<Dialog, std::function<void()>> gOpeners;

constexpr int16_t kFileExportResults = 10;
constexpr int16_t kFileExit = 19;
constexpr int16_t kSetupRemoteMode = 12;

struct Preamble {
    const char* Array;
    const char* RemoteText;  // null: no remote check
    bool StopsCapture;
    int16_t AllowedInRemote;  // the one item that acts while the link is on; -1 none
};

const Preamble kPreambles[] = {
    {"mnuFileItem",
     "Remote Communication is currently active and controlling Kestrova. In order to use the File Pull Down Menu, "
     "the remote communication must be turned off.",
     true, kFileExit},
    // Only the items that open a dialog stop a running capture.
    {"mnuEditItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the Edit Pull Down Menu, "
     "the remote communication must be turned off.",
     false, -1},
    {"mnuViewItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the View Pull Down Menu, "
     "remote communication must be turned off.",
     false, -1},
    // Run and Stop set the capture state themselves.
    {"mnuCaptureItem",
     "Remote Communication Port is currently active and controlling Kestrova. In order to use the Capture Pull "
     "Down Menu, remote Communication  must be turned off.",
     false, -1},
    {"mnuBackMapItem",
     "Remote Communication Port is currently active and controlling Kestrova. In order to use the Capture Pull "
     "Down Menu, remote Communication  must be turned off.",
     false, -1},
    {"mnuAnalysisItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the Analysis Pull Down "
     "Menu, the remote communication must be turned off.",
     true, -1},
    {"mnuSetupItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the Setup Pull Down Menu, "
     "remote communication must be turned off.",
     true, kSetupRemoteMode},
    // The A/D Adjust submenu asks nothing of the remote link.
    {"mnuSetupA2D", nullptr, true, -1},
    {"mnuHelpItem", nullptr, true, -1},
};

const Preamble* PreambleOf(const std::string& array) {
    for (const Preamble& p : kPreambles)
        if (array == p.Array) return &p;
    return nullptr;
}

void Open(Dialog dialog) {
    if (auto it = gOpeners.find(dialog); it != gOpeners.end()) {
        if (it->second) it->second();
        return;
    }
    if (gPort) gPort->Open(dialog);
}

void ZoomClick(int16_t index) {
    if (index < 0 || index >= View::kZoomSteps) return;
    View::gnZoomIndex = index;
    View::Zoom.Zoom = View::gnZoomTable[index];
    if (index == 0)
        View::SetZoomConfig(View::Zoom);
    else if (View::Plot.Type == kPlotPolar)
        ToolBar::CenterZoomOnPlotCenter();
    else
        ToolBar::CenterZoomOnCrosshair();
}

void StopCapture() {
    if (Capture::gnCaptureState != Capture::Stop) Neighbours().SetCaptureState(Capture::Stop);
}

// The View dialog opens at a tab; the View menu leaves a running capture
// as it is.
void ShowViewDialog(int16_t tab) {
    View::ViewDialogTab = tab;
    Open(Dialog::View);
}

void ShowFrontEnd(int16_t item) {
    gnFrontEndItem = item;
    Open(Dialog::FrontEnd);
}

}  // namespace

void SetDialogPort(DialogPort* port) { gPort = port; }

void OpenDialog(Dialog dialog) { Open(dialog); }

void SetDialogOpener(Dialog dialog, std::function<void()> open) {
    if (open)
        gOpeners[dialog] = std::move(open);
    else
        gOpeners.erase(dialog);
}

std::string RemoteRefusalText(const std::string& array) {
    const Preamble* p = PreambleOf(array);
    return p && p->RemoteText ? p->RemoteText : "";
}

void Click(const std::string& array, int16_t index) {
    // The zoom submenu works even while the remote link is on.
    if (array == "mnuViewZoom") {
        ZoomClick(index);
        return;
    }
    const Preamble* preamble = PreambleOf(array);
    if (!preamble) return;
    NeighbourServices& neighbours = Neighbours();
    if (preamble->RemoteText && index != preamble->AllowedInRemote && neighbours.InRemoteMode()) {
        Ports::MsgBox(preamble->RemoteText, Ports::vbOKOnly, Version::kProgramTitle);
        return;
    }
    if (preamble->StopsCapture && Capture::gnCaptureState != Capture::Stop) neighbours.SetCaptureState(Capture::Stop);
    MouseEdit::dragDisable();

    if (array == "mnuFileItem") {
        switch (index) {
            case 1: Open(Dialog::OpenTest); break;
            case 2: Open(Dialog::SaveTest); break;
            case 3: Open(Dialog::SaveTestAs); break;
            case 13: Open(Dialog::TestInformation); break;
            case 5:
                if (Tools::AuthorizeProtectedAction()) File::LoadConfigurationDialog();
                break;
            case 6:
                if (Tools::AuthorizeProtectedAction()) File::SaveConfigurationDialog();
                break;
            case 8: File::ImportDataDialog(); break;
            case 9: File::ExportDataDialog(File::ExportImagesKind); break;
            case kFileExportResults: File::ExportDataDialog(File::ExportResultsKind); break;
            case 11: File::ExportDataDialog(File::ExportProfilesKind); break;
            case 16: File::ShowPrintDialog(0); break;
            case 17: File::ShowPrintDialog(1); break;
            case kFileExit: MainWindow::Exit(); break;
            default: break;
        }
    } else if (array == "mnuEditItem") {
        switch (index) {
            case 0:
                StopCapture();
                Open(Dialog::SampleNumber);
                break;
            // The capture keeps running.
            case 2: Edit::CopyToClipboard(); break;
            case 5:
                StopCapture();
                Open(Dialog::ClearBuffer);
                break;
            default: break;
        }
    } else if (array == "mnuViewItem") {
        switch (index) {
            case 0: View::ToggleLiveVideo(); break;
            case 4: calcs::SetCalcsOn(!calcs::gbCalcsOn); break;
            case 5: calcs::SetStatsOn(!calcs::gbStatsOn); break;
            case 7: ShowViewDialog(View::PlotTab); break;
            case 10: ShowViewDialog(View::CrosshairTab); break;
            case 11: ShowViewDialog(View::ProfileTab); break;
            case 12: ShowViewDialog(View::RefProfileTab); break;
            case 13: ShowViewDialog(View::FitProfileTab); break;
            default: break;
        }
    } else if (array == "mnuCaptureItem") {
        switch (index) {
            case 0:
                neighbours.SetCaptureState(Capture::gnCaptureState == Capture::Run ? Capture::Stop : Capture::Run);
                break;
            case 1: neighbours.SetCaptureState(Capture::Stop); break;
            case 7:
                neighbours.SetCaptureState(Capture::Stop);
                Open(Dialog::Trigger);
                break;
            case 9:
                neighbours.SetCaptureState(Capture::Stop);
                Open(Dialog::Resolution);
                break;
            case 4:
            case 5:
                if (Tools::AuthorizeProtectedAction()) Capture::SetCWMode(index == 4);
                break;
            case 11:
                StopCapture();
                Open(Dialog::CaptureBuffer);
                break;
            default: break;
        }
    } else if (array == "mnuBackMapItem") {
        if (index == 0) Capture::Services().RunBackgroundWizard();
    } else if (array == "mnuAnalysisItem") {
        switch (index) {
            case 0: Open(Dialog::Calculations); break;
            case 1: Open(Dialog::FaultActions); break;
            case 3: ShowViewDialog(View::ApertureTab); break;
            case 4: ShowViewDialog(View::RefPositionTab); break;
            case 5: ShowViewDialog(View::InclusionTab); break;
            case 7: Open(Dialog::Units); break;
            case 9: Image::AverageImages(false); break;
            default: break;
        }
    } else if (array == "mnuSetupItem") {
        switch (index) {
            case 0:
            case 1: Open(Dialog::Cameras); break;
            case 5: Open(Dialog::CalibratePower); break;
            case 6: ShowFrontEnd(FrontEndDialog::ScaleFactorItem); break;
            case 7: ShowFrontEnd(FrontEndDialog::FocalLengthItem); break;
            case 9: frmPassword::ShowProtect(); break;
            case 13: Open(Dialog::CameraType); break;
            case kSetupRemoteMode: Open(Dialog::RemoteSettings); break;
            default: break;
        }
    } else if (array == "mnuSetupA2D") {
        if (index == 0) Open(Dialog::AutoAdjust);
        if (index == 1) Open(Dialog::ManualAdjust);
    } else if (array == "mnuHelpItem") {
        switch (index) {
            case 0:
            case 1: Ports::Ui().ShowHelp(kContentsTopic); break;
            case 2: Ports::Ui().ShowHelp(kKeyboardShortcutsTopic); break;
            case 3: Ports::Ui().ShowHelp(kBackgroundWarningTopic); break;
            case 5: Open(Dialog::SystemStatus); break;
            case 6: Open(Dialog::About); break;
            default: break;
        }
    }
}

}  // namespace Menus
