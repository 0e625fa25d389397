#include "core/forms/frmToolTip.h"

#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "core/forms/FormHelpers.h"

namespace forms {

frmToolTip::frmToolTip(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
              wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT),
      timer_(this) {
    presenter_.Load();
    // The frame gives its only child the whole client area: that is the
    // panel, on which the label keeps its own size one pixel from the edges.
    auto* panel = new wxPanel(this);
    panel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    lblText_ = new wxStaticText(panel, wxID_ANY, "", wxPoint(1, 1));
    lblText_->SetFont(lblText_->GetFont().Bold());
    lblText_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    const wxString text = FromUtf8(presenter_.Text());
    lblText_->SetLabel(text);
    // Measured in the label's bold font; its best size may still hold the
    // size of the regular one.
    wxSize label = lblText_->GetBestSize();
    label.IncTo(lblText_->GetTextExtent(text));
    lblText_->SetSize(label);
    SetSize(label.GetWidth() + ToolTip::kMargin, label.GetHeight() + ToolTip::kMargin);
    CentreOnParent();
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        presenter_.Tick();
        if (presenter_.Closed()) Destroy();
    });
    timer_.StartOnce(ToolTip::kIntervalMs);
}

frmToolTip* frmToolTip::ShowToolTip(wxWindow* parent) {
    auto* tip = new frmToolTip(parent ? parent : MainWindow());
    tip->Show();
    return tip;
}

}  // namespace forms
