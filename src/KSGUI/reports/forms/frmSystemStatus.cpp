/*
 * Shows a modal window with the status text and three buttons. The constructor takes the text
 * once, builds the controls, fits the window to them and only then places it over the main window.
 * Each repaint lays the kept text out again, line by line and tab by tab. Button clicks go through
 * one handler, which closes the window, prints the report or opens the help.
 */
#include "reports/forms/frmSystemStatus.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "core/EventPump.h"
#include "core/GlobalsWindows.h"
#include "core/PicturePorts.h"
#include "core/Ports.h"
#include "core/forms/FormHelpers.h"
#include "reports/SystemStatus.h"

namespace forms {
namespace {

// Mode 0 of the dialog placement: centred over the main window.
void PlaceOverMainWindow(wxDialog* dialog) {
    // Without a main window, or when this dialog is itself the main window, there is nothing to
    // centre over and the screen is used.
    wxWindow* main = MainWindow();
    if (!main || main == dialog) {
        dialog->CentreOnScreen();
        return;
    }
    // PlaceDialog is given twips, so the pixel rectangles are multiplied on the way in and its
    // answer is divided on the way out.
    const int tx = Ports::System().TwipsPerPixelX();
    const int ty = Ports::System().TwipsPerPixelY();
    const wxRect m = main->GetScreenRect();
    const wxSize d = dialog->GetSize();
    Globals::WindowRect mainRect{m.x * tx, m.y * ty, m.width * tx, m.height * ty};
    Globals::WindowRect rect{0, 0, d.GetWidth() * tx, d.GetHeight() * ty};
    const wxRect screen = wxDisplay(0u).GetGeometry();
    Globals::PlaceDialog(rect, 0, mainRect, 0, tx, screen.width * tx, screen.height * ty);
    dialog->Move(rect.Left / tx, rect.Top / ty);
}

}  // namespace

frmSystemStatus::frmSystemStatus(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FromUtf8(SystemStatus::kCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX) {
    text_ = SystemStatus::GetSystemInfoText();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* info = new wxStaticBoxSizer(wxVERTICAL, this, "Info");
    picStatus_ = new wxWindow(info->GetStaticBox(), wxID_ANY, wxDefaultPosition, FromDIP(wxSize(460, 190)));
    // With this style the system does not erase the background, so OnPaintStatus has to clear the
    // whole box itself.
    picStatus_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    picStatus_->Bind(wxEVT_PAINT, &frmSystemStatus::OnPaintStatus, this);
    info->Add(picStatus_, 1, wxEXPAND | wxALL, FromDIP(4));
    top->Add(info, 1, wxEXPAND | wxALL, FromDIP(8));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const char* const captions[] = {"OK", "&Print", "&Help"};
    for (size_t i = 0; i < cmdCommand_.size(); ++i) {
        cmdCommand_[i] = new wxButton(this, i == 0 ? wxID_OK : wxID_ANY, captions[i]);
        // The index doubles as the Command value, so the captions must stay in the order of that
        // enum.
        const auto c = Command(i);
        cmdCommand_[i]->Bind(wxEVT_BUTTON, [this, c](wxCommandEvent&) { OnCommand(c); });
        buttons->Add(cmdCommand_[i], 0, wxALL, FromDIP(4));
    }
    cmdCommand_[OK]->SetDefault();
    // Escape and the close box now act as a click on OK and so also end in OnCommand.
    SetEscapeId(wxID_OK);
    cmdCommand_[Print]->Enable(Ports::Printer().Installed());
    top->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, FromDIP(4));
    // Fitting comes before the placement, which reads the size of the window.
    SetSizerAndFit(top);
    PlaceOverMainWindow(this);
}

void frmSystemStatus::OnPaintStatus(wxPaintEvent&) {
    wxPaintDC dc(picStatus_);
    dc.SetBackground(wxBrush(picStatus_->GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxBLACK);
    const int tabStop = SystemStatus::kTabStopChars * dc.GetCharWidth();
    const int lineHeight = dc.GetCharHeight();
    int y = 0;
    size_t start = 0;
    while (start < text_.size()) {
        size_t end = text_.find("\r\n", start);
        // The last line may lack a line break; start then passes the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = text_.size();
        const std::string line = text_.substr(start, end - start);
        // Each tab moves to the next stop.
        int x = 0;
        size_t from = 0;
        while (true) {
            const size_t tab = line.find('\t', from);
            const std::string part = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            dc.DrawText(FromCp1252(part), x, y);
            if (tab == std::string::npos) break;
            x += dc.GetTextExtent(FromCp1252(part)).GetWidth();
            // The position is rounded up to the next stop, even when it already lies on one: with
            // stops every 80 pixels, 95 and 80 both go to 160.
            x = (x / tabStop + 1) * tabStop;
            from = tab + 1;
        }
        y += lineHeight;
        start = end + 2;
    }
}

void frmSystemStatus::OnCommand(Command c) {
    cmdCommand_[OK]->SetFocus();
    // Waiting events are handled before the command runs, with the focus already on OK.
    EventPump::Pump();
    switch (c) {
        case OK: EndModal(wxID_OK); break;
        case Print:
            if (std::string error = SystemStatus::PrintStatusReport(); !error.empty())
                Ports::MsgBox("The System Status could not be printed.\r\n" + error, Ports::vbExclamation);
            break;
        case Help: Ports::Ui().ShowHelp(SystemStatus::kHelpTopic); break;
    }
}

void frmSystemStatus::ShowDialog(wxWindow* parent) {
    frmSystemStatus dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

}  // namespace forms
