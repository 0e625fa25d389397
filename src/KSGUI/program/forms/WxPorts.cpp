/*
 * Connects the program's toolkit-neutral ports to wxWidgets, covering dialogs, help, clipboard,
 * screen measurements, the program's windows and event dispatch. Install hands one object of each
 * kind to Ports and EventPump, and callers then reach wx through those interfaces. The main window
 * shown through WxWindows becomes the application's top window, which WxUi uses as the parent of
 * its dialogs. WxDispatcher runs the active event loop in short passes, so that code which does
 * not return to the loop can still let the windows work. Install needs the window system up, and
 * Uninstall has to run before it goes down.
 */
#include "program/forms/WxPorts.h"
#include "core/forms/WxPicturePorts.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/mimetype.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>

#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/HelpPages.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "core/Version.h"
#include "core/forms/FormHelpers.h"
#include "core/forms/frmSplash.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "mainwin/forms/frmBrixel.h"
#include "remote/Program.h"
#include "remote/forms/frmRemoteSettings.h"

namespace WxPorts {
namespace {

// Messages, titles, paths and help topics are the system's own text.
wxString Text(const std::string& s) { return forms::FromUtf8(s); }

class WxUi : public Ports::UiPort {
public:
    int MsgBox(const std::string& text, int style, const std::string& title, const std::string& helpTopic) override {
        using namespace Ports;
        long flags = wxCENTRE;
        // The low three bits of the style choose the button set; the bits under 0x70 choose the
        // icon.
        const int buttons = style & 7;
        // wx has no Abort/Retry/Ignore or Retry/Cancel set, so these borrow Yes/No/Cancel and
        // OK/Cancel. The labels are replaced before the box is shown and the result is mapped back
        // after it, so all three places must agree.
        switch (buttons) {
            case vbOKCancel:
            case vbRetryCancel: flags |= wxOK | wxCANCEL; break;
            case vbYesNo: flags |= wxYES_NO; break;
            case vbYesNoCancel:
            case vbAbortRetryIgnore: flags |= wxYES_NO | wxCANCEL; break;
            default: flags |= wxOK; break;
        }
        switch (style & 0x70) {
            case vbCritical: flags |= wxICON_ERROR; break;
            case vbQuestion: flags |= wxICON_QUESTION; break;
            case vbExclamation: flags |= wxICON_WARNING; break;
            case vbInformation: flags |= wxICON_INFORMATION; break;
            default: break;
        }
        if (style & vbDefaultButton2) flags |= (buttons == vbYesNo || buttons == vbYesNoCancel) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
        if (!helpTopic.empty()) flags |= wxHELP;
        std::string caption = title.empty() ? Version::kProgramTitle : title;
        View::DebugTrace("MsgBox [" + caption + "] " + text);
        // Help opens its topic and leaves the box up.
        for (;;) {
            // Built anew on each pass, because the box has closed by the time Help returns its
            // result. Without an application object the box simply has no parent.
            wxMessageDialog box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, Text(text), Text(caption), flags);
            if (buttons == vbAbortRetryIgnore) box.SetYesNoCancelLabels("&Abort", "&Retry", "&Ignore");
            if (buttons == vbRetryCancel) box.SetOKCancelLabels("&Retry", "Cancel");
            int r = box.ShowModal();
            if (r == wxID_HELP) {
                ShowHelp(helpTopic);
                continue;
            }
            // Translates wx's button ids to the vb results callers compare with. For
            // Abort/Retry/Ignore, Yes stands for Abort, No for Retry and anything else for Ignore.
            // A box with a lone OK button returns vbOK however it was closed.
            switch (buttons) {
                case vbAbortRetryIgnore: return r == wxID_YES ? vbAbort : r == wxID_NO ? vbRetry : vbIgnore;
                case vbRetryCancel: return r == wxID_OK ? vbRetry : vbCancel;
                case vbYesNo:
                case vbYesNoCancel: return r == wxID_YES ? vbYes : r == wxID_NO ? vbNo : vbCancel;
                case vbOKCancel: return r == wxID_OK ? vbOK : vbCancel;
                default: return vbOK;
            }
        }
    }

    // Returns the full path in UTF-8, or an empty string when the operator cancels.
    std::string FileDialog(const Ports::FileDialogRequest& request) override {
        long style = request.Save ? (wxFD_SAVE | (request.OverwritePrompt ? wxFD_OVERWRITE_PROMPT : 0))
                                  : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        wxFileDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, Text(request.Title),
                            Text(request.InitialDir), Text(request.InitialFile), Text(request.Filter), style);
        if (dialog.ShowModal() != wxID_OK) return {};
        return dialog.GetPath().utf8_string();
    }

    // The request is both input and output: after OK, its FilterIndex holds the filter the
    // operator chose. A cancelled dialog returns an empty string and leaves the request as it was.
    std::string ChooseFiles(Ports::FileDialogRequest& request) override {
        long style = request.Save ? (wxFD_SAVE | (request.OverwritePrompt ? wxFD_OVERWRITE_PROMPT : 0))
                                  : (wxFD_OPEN | wxFD_FILE_MUST_EXIST | (request.MultiSelect ? wxFD_MULTIPLE : 0));
        wxFileDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, Text(request.Title),
                            Text(request.InitialDir), Text(request.InitialFile), Text(request.Filter), style);
        // Requests count filters from 1 and wx counts from 0. An index of 3 becomes 2, and 0 is
        // held at 0 instead of going to -1; the line after the dialog adds the 1 back.
        dialog.SetFilterIndex(std::max(request.FilterIndex - 1, 0));
        if (dialog.ShowModal() != wxID_OK) return {};
        request.FilterIndex = dialog.GetFilterIndex() + 1;
        if (!request.MultiSelect) return dialog.GetPath().utf8_string();
        wxArrayString paths;
        dialog.GetPaths(paths);
        if (paths.empty()) return {};
        if (paths.size() == 1) return paths[0].utf8_string();
        // Several files come back as the folder followed by the bare names, each preceded by a
        // NUL, for example folder, NUL, a.dat, NUL, b.dat. A single file is a plain full path with
        // no NUL. Callers must use the string's length, since a C string read stops after the
        // folder.
        std::string joined = dialog.GetDirectory().utf8_string();
        for (const wxString& p : paths) {
            joined += '\0';
            joined += wxFileName(p).GetFullName().utf8_string();
        }
        return joined;
    }

    // The pages of the help folder in wx's HTML help viewer, in this
    // process; a topic without its page says so.
    void ShowHelp(const std::string& topic) override {
        const std::string page = HelpPages::PagePath(topic);
        if (page.empty()) {
            HelpPages::ReportMissing(topic);
            return;
        }
        // The viewer is created at the first topic and kept for later ones, until CloseHelp or the
        // destructor releases it.
        if (!help_) {
            // Pages are HTML whatever the system's table of file types says.
            std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("htm"));
            wxString mime;
            if (!type || !type->GetMimeType(&mime) || mime != "text/html")
                type.reset(wxTheMimeTypesManager->Associate(
                    wxFileTypeInfo("text/html", "", "", "HTML page", "htm", "html", wxNullPtr)));
            help_ = std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE | wxHF_FRAME);
            help_->SetTitleFormat(Text(std::string(Version::kProgramTitle) + " Help - %s"));
            help_->AddBook(wxFileName(Text(Brixel::gsHelpFile + HelpPages::kHelpBook)), false);
        }
        help_->Display(Text(topic));
        View::DebugTrace("Help: " + topic);
    }

    // The viewer goes with its window, while the window system is still up.
    void CloseHelp() override { help_.reset(); }

    void Beep() override { wxBell(); }

    void SetBusyCursor(bool busy) override {
        // wx counts nested busy cursors, so a begin is sent only on the change to busy and an end
        // only on the change back. Two calls with true followed by one with false therefore
        // restore the normal cursor.
        if (busy && !busy_) wxBeginBusyCursor();
        if (!busy && busy_) wxEndBusyCursor();
        busy_ = busy;
    }

    bool SetClipboardText(const std::string& text) override {
        if (!wxTheClipboard->Open()) return false;
        // The clipboard takes ownership of the data object, so it must not be deleted here. The
        // text is converted from code page 1252, unlike the UTF-8 used for messages and paths.
        bool ok = wxTheClipboard->SetData(new wxTextDataObject(forms::FromCp1252(text)));
        wxTheClipboard->Close();
        return ok;
    }

    // Ends a busy cursor still showing, so that wx's begin and end calls stay balanced.
    ~WxUi() override {
        if (busy_) wxEndBusyCursor();
    }

private:
    bool busy_ = false;
    std::unique_ptr<wxHtmlHelpController> help_;
};

class WxSystem : public Ports::SystemPort {
public:
    bool IsShiftDown() override { return wxGetKeyState(WXK_SHIFT); }
    bool IsCtrlDown() override { return wxGetKeyState(WXK_CONTROL); }
    int OsMajorVersion() override {
        int major = 0;
        wxGetOsVersion(&major);
        return major;
    }
    int OsMinorVersion() override {
        int major = 0, minor = 0;
        wxGetOsVersion(&major, &minor);
        return minor;
    }
    int TwipsPerPixelX() override { return Twips(wxGetDisplayPPI().GetWidth()); }
    int TwipsPerPixelY() override { return Twips(wxGetDisplayPPI().GetHeight()); }
    // Uses the same whole-number factor as TwipsPerPixelX, so dividing by that factor gives the
    // exact pixel count again. At 96 pixels per inch, 1920 pixels become 1920 * 15 = 28800 twips.
    int ScreenWidth() override { return wxGetDisplaySize().GetWidth() * TwipsPerPixelX(); }
    int ScreenHeight() override { return wxGetDisplaySize().GetHeight() * TwipsPerPixelY(); }
    Area WorkArea() override {
        const wxRect r = wxGetClientDisplayRect();
        const int tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
        return {r.x * tx, r.y * ty, r.width * tx, r.height * ty};
    }

private:
    // An inch has 1440 twips, so 96 pixels per inch give 15. The division drops any remainder, and
    // a display that reports no resolution is treated as 96.
    static int Twips(int ppi) { return ppi > 0 ? 1440 / ppi : 15; }
};

class WxWindows : public Ports::WindowsPort {
public:
    void ShowSplash() override {
        if (!splash_) splash_ = new frmSplash;
        splash_->ShowNow();
    }
    void UnloadSplash() override {
        if (!splash_) return;
        splash_->Raise();
        // Destroy hands the window to wx for deletion, so the pointer is cleared at once and the
        // next ShowSplash makes a new one.
        splash_->Destroy();
        splash_ = nullptr;
    }
    // Creates the window without showing it; ShowMainWindow does nothing until this has run.
    void LoadMainWindow() override {
        if (!main_) main_ = new frmBrixel;
    }
    void ShowMainWindow() override {
        if (!main_) return;
        main_->Show(true);
        main_->Enable(true);
        // From here on, message boxes and file dialogs take this window as their parent.
        wxTheApp->SetTopWindow(main_);
    }
    void UnloadMainWindow() override {
        if (!main_) return;
        main_->Destroy();
        main_ = nullptr;
    }
    intptr_t ImagePaneHandle() override {
        return main_ ? reinterpret_cast<intptr_t>(main_->picImage()->Handle()) : 0;
    }
    void RefreshImagePane() override {
        if (main_) main_->picImage()->Refresh(false);
    }
    // Gives false when there is no main window, and ReleasePainting then does nothing either.
    bool HoldPainting() override { return main_ && main_->HoldPainting(); }
    void ReleasePainting() override {
        if (main_) main_->ReleasePainting();
    }

private:
    frmSplash* splash_ = nullptr;
    // Cleared by wx when the window goes, whoever destroys it.
    wxWeakRef<frmBrixel> main_;
};

class WxDispatcher : public EventPump::Dispatcher {
public:
    // Does nothing when no event loop is running, as during early start.
    void DispatchPending() override {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (!loop) return;
        // Bounded, so that a window that keeps posting events cannot hold
        // the control loop.
        bool any = false;
        for (int i = 0; i < 200 && loop->Pending(); ++i) {
            loop->Dispatch();
            any = true;
        }
        // Events posted with wxPostEvent or CallAfter wait in wx's own queue, apart from the
        // native one that Pending looks at, so they are handled here even when the loop above
        // found nothing.
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
        // Idle time also deletes the windows that were destroyed.
        if (any || !wxPendingDelete.empty()) loop->ProcessIdle();
    }
    // Serves as an identity to compare, null when no loop runs. A modal dialog runs its own loop,
    // so the address differs while one is up.
    const void* ActiveLoop() override { return wxEventLoopBase::GetActive(); }
    // Painting and sizing only: the toolkit keeps the operator's input (and
    // the program's own posted events) for the next full dispatch.
    void DispatchDisplay() override {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
    }
};

// Held by pointer so that Uninstall can destroy the help viewer and end a busy cursor while wx
// still runs; a static object would be destroyed only at program exit.
WxUi* gUi = nullptr;
WxSystem gSystem;
WxWindows gWindows;
WxDispatcher gDispatcher;

}  // namespace

void Install() {
    // No window of the program updates its state from update-UI events
    // (menus, buttons and boxes are set when their state changes): none is
    // sent at idle time, which comes after every pass of the control loop.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    // A repeated Install keeps the existing object, along with its open help viewer and cursor
    // state.
    if (!gUi) gUi = new WxUi;
    Ports::SetUi(gUi);
    Ports::SetSystem(&gSystem);
    Ports::SetWindows(&gWindows);
    WxPicturePorts::Install();
    EventPump::SetDispatcher(&gDispatcher);
    // The top window is looked up when the dialog opens, so this can be set before the main window
    // exists.
    Menus::SetDialogOpener(Menus::Dialog::RemoteSettings,
                           [] { ShowRemoteSettingsDialog(wxTheApp->GetTopWindow(), Remote::Settings()); });
}

// Takes the ports back before deleting the UI object, so that Ports no longer holds its address
// when it goes. The dispatcher goes first, which stops event passes during the rest of the
// teardown.
void Uninstall() {
    EventPump::SetDispatcher(nullptr);
    WxPicturePorts::Uninstall();
    Ports::SetWindows(nullptr);
    Ports::SetSystem(nullptr);
    Ports::SetUi(nullptr);
    delete gUi;
    gUi = nullptr;
}

}  // namespace WxPorts
