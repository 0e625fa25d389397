// The report window: a preview of the page made by GenerateReport, with
// Save (PDF), Print and Cancel; the right button on the view picture opens
// the menu "Plot" with "Copy plot".
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>

#include <array>

namespace forms {

class frmReport : public wxDialog {
public:
    enum Command { Save = 0, Print = 1, Cancel = 2 };

    explicit frmReport(wxWindow* parent);

    wxButton* cmdCommand(Command c) { return cmdCommand_[size_t(c)]; }
    wxWindow* Page() { return page_; }
    // Image1 on the page, in pixels.
    wxRect ImageRect() const;
    // The right-button menu over the picture ("Copy plot"); the window
    // builds it when asked.
    static constexpr int kCopyPlotId = wxID_HIGHEST + 301;

    // GenerateReport, then the window modally when it returns true.
    static void ShowReport(wxWindow* parent = nullptr);

private:
    void OnCommand(Command c);
    void OnPaintPage(wxPaintEvent&);
    void OnPageRightDown(wxMouseEvent& event);

    std::array<wxButton*, 3> cmdCommand_{};
    wxScrolledWindow* scroller_ = nullptr;
    wxWindow* page_ = nullptr;
    wxBitmap logo_;
    wxBitmap view_;
};

}  // namespace forms
